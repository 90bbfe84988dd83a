"""os on the board's drive: the current directory (its rules at the root and
for a change that fails), the root's own answers, statvfs against what
mtools reads from the image, utime's dates as mtools lists them (times
outside FAT's years stamped with the nearer end), urandom from the simulated
random source, and uname."""
import re
import unittest

from board import Board, prepared_drive
from test_code import DONE, HEADER, program
from test_drive import Image
from test_files import boot_lines, program_output, put
from test_storage import ERROR_OF, RAM_DEVICE

ENOENT, EPERM, EEXIST = 2, 1, 17


def output(run):
    return program_output(run.console).split('\r\n')


class CurrentDirectory(unittest.TestCase):
    CODE = b'import os' + ERROR_OF.encode() + b'''print(os.getcwd())
os.chdir("lib")
print(os.getcwd(), os.listdir())
os.chdir("..")
print(os.getcwd())
os.chdir("..")
print(os.getcwd(), "lib" in os.listdir("/lib/../.."))
os.chdir("/lib/")
print(os.getcwd(), error(os.chdir, "/missing"), os.getcwd(), error(os.chdir, "/code.py"), os.getcwd())
print(os.stat("inner.py")[0], open("inner.py").read())
'''

    def test_changes_and_a_failed_change_that_keeps_the_old_directory(self):
        run = program(self, self.CODE, **{'/lib/inner.py': b'x = 1\n'}).run([(1500, 'bytes', b'\x04'),
                                                                             (3000, 'quit')])
        first, second = [part.split(DONE)[0] for part in run.console.split(HEADER)[1:]]
        self.assertEqual(first, second)  # every run starts again at "/"
        self.assertEqual(first.decode().split('\r\n'), [
            '/', "/lib ['inner.py']", '/', '/ True',
            '/lib %d /lib %d /lib' % (ENOENT, ENOENT), '32768 x = 1', '', ''])


class Root(unittest.TestCase):
    def test_the_root_is_a_directory_nothing_may_be_done_to(self):
        code = b'import os' + ERROR_OF.encode() + b'''print(os.stat("/"), os.listdir("/") == os.listdir(""), "lib" in os.listdir("/"))
print(error(os.mkdir, "/"), error(os.mkdir, "//"), error(os.remove, "/"), error(os.rmdir, "/"),
      error(os.rename, "/", "/x"), error(os.utime, "/", (0, 0)))
print(os.statvfs("/") == os.statvfs("/lib"), os.sync())
'''
        run = program(self, code).run([(1500, 'quit')])
        self.assertEqual(output(run), [
            '(16384, 0, 0, 0, 0, 0, 0, 0, 0, 0) True True',
            '%d %d %d %d %d %d' % (EEXIST, EEXIST, EPERM, EPERM, EPERM, EPERM),
            'True None'])


class Mounts(unittest.TestCase):
    def test_a_second_volume_keeps_its_own_records(self):
        image = Image(self, prepared_drive())
        image.mtools('mmd', '::/ram')
        put(image, 'code.py', RAM_DEVICE + '''
class Logged(RAM):
    syncs = 0
    def ioctl(self, op, arg):
        self.syncs += op == 3
        return RAM.ioctl(self, op, arg)
dev = Logged(128)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/ram")
with open("/ram/code.py", "w") as f:
    f.write("the ram disk's")
print(os.stat("/ram/../code.py")[6] == os.stat("/code.py")[6], os.stat("/ram/code.py")[6])
print(open("/ram/../ram/./code.py").read(), os.listdir("/ram/.."), os.listdir("/ram/../..") == os.listdir("/"))
print(error(os.mkdir, "/ram"), error(os.mkdir, "/ram/"), error(os.rename, "/ram/code.py", "/moved.py"),
      error(os.rename, "/code.py", "/ram/x.py"), error(os.remove, "/ram/.."))
print(os.statvfs("/ram")[2], os.statvfs("/")[2], os.statvfs("/ram/..") == os.statvfs("/"))
os.chdir("/ram")
print(os.getcwd(), os.listdir(), error(os.chdir, "missing"), os.getcwd(), error(os.chdir, "../nothing"), os.getcwd())
os.chdir("..")
print(os.getcwd())
before = dev.syncs
os.sync()
print(dev.syncs - before)
''')
        run = image.boot([(3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(output(run), [
            # ".." leaves the mounted volume for the one it is mounted on.
            'True 14',
            "the ram disk's ['.fseventsd', '.metadata_never_index', '.Trashes', '.Trash-1000', 'settings.toml', "
            "'code.py', 'lib', 'boot_out.txt', 'ram'] True",
            '%d %d %d %d %d' % (EEXIST, EEXIST, EPERM, EPERM, EPERM),
            '93 221 True',
            "/ram ['code.py'] %d /ram %d /ram" % (ENOENT, ENOENT),
            '/',
            '1'])


class StatVfs(unittest.TestCase):
    def test_the_figures_are_the_volume_mtools_reads(self):
        image = program(self, b'import os\nprint(os.statvfs("/"))\n').image
        run = image.boot([(1500, 'quit')])
        info = image.mtools('minfo', '::').decode()

        def field(name):
            return int(re.search(r'^%s: (\d+)' % name, info, re.M).group(1))
        sector = field('sector size')
        cluster = field('cluster size') * sector
        root_sectors = field('max available root directory slots') * 32 // sector
        data_sectors = (field('small size') - field('reserved \\(boot\\) sectors') -
                        field('fats') * field('sectors per fat') - root_sectors)
        clusters = data_sectors // field('cluster size')
        free = int(re.search(rb'([\d ]+) bytes free', image.mtools('mdir', '::')).group(1).replace(b' ', b''))
        self.assertEqual(output(run), [str((cluster, cluster, clusters, free // cluster, free // cluster,
                                             0, 0, 0, 0, 255))])


class UTime(unittest.TestCase):
    def test_dates_set_by_boot_py_are_the_ones_mtools_lists(self):
        image = Image(self, prepared_drive())
        for name in ('a.txt', 'b.txt', 'c.txt', 'd.txt'):
            put(image, name, name)
        put(image, 'boot.py', 'import os, time' + ERROR_OF + '''
os.utime("/a.txt", (time.mktime((2024, 5, 17, 13, 45, 31, 0, 0, -1)), 0))
os.utime("/b.txt", (0, 0))            # before 1980: FAT's first second
os.utime("/c.txt", (2 ** 40, 0))      # past 2107: FAT's last
os.utime("/d.txt", (-2 ** 70, 5))
print(os.stat("/a.txt")[8] == time.mktime((2024, 5, 17, 13, 45, 30, 0, 0, -1)))
print(error(os.utime, "/a.txt", (1, 2, 3)), error(os.utime, "/a.txt", [1, 2]), error(os.utime, "/a.txt", (1.5, 2)))
print(error(os.utime, "/missing.txt", (0, 0)))
''')
        run = image.boot([(3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(boot_lines(image)[1:], ['True', ' '.join(['TypeError: times must be a tuple of two ints'] * 3),
                                                 str(ENOENT), ''])
        listing = image.mtools('mdir', '::').decode()
        # Short names list as "a        txt         5 2024-05-17  13:45".
        dates = {m.group(1) + '.txt': (m.group(2), m.group(3))
                 for m in re.finditer(r'^([a-d])\s+txt\s+\d+ (\d{4}-\d\d-\d\d)\s+(\d?\d:\d\d)', listing, re.M)}
        self.assertEqual(dates, {'a.txt': ('2024-05-17', '13:45'), 'b.txt': ('1980-01-01', '0:00'),
                                 'c.txt': ('2107-12-31', '23:59'), 'd.txt': ('1980-01-01', '0:00')}, listing)


def xorshift_bytes(seed, count):
    """The simulated random source: a 64-bit xorshift, one byte per step."""
    state, out = seed, []
    for _ in range(count):
        state ^= (state << 13) & 0xFFFFFFFFFFFFFFFF
        state ^= state >> 7
        state ^= (state << 17) & 0xFFFFFFFFFFFFFFFF
        out.append((state >> 32) & 0xFF)
    return bytes(out)


class URandom(unittest.TestCase):
    def test_bytes_come_from_the_simulated_generator(self):
        code = b'import os\nprint(os.urandom(12).hex(), os.urandom(0), len(os.urandom(1000)))\n'
        for seed in (1, 12345):
            with self.subTest(seed=seed):
                image = program(self, code).image
                run = Board(flash=image.path, extra_args=['--seed', str(seed)]).run([(1500, 'quit')])
                self.assertEqual(output(run), ["%s b'' 1000" % xorshift_bytes(seed, 12).hex()])

    def test_a_negative_or_huge_size_is_refused_before_anything_is_allocated(self):
        code = b'''import os
for n in (-1, 2 ** 40, 10 ** 6):
    try:
        os.urandom(n)
    except Exception as e:
        print(type(e).__name__, e)
'''
        run = program(self, code).run([(1500, 'quit')])
        self.assertEqual(output(run), ['ValueError size must be >= 0',
                                       'OverflowError overflow converting long int to machine word',
                                       'MemoryError memory allocation failed, allocating 1000001 bytes'])


class UName(unittest.TestCase):
    def test_names(self):
        code = b'import os\nu = os.uname()\nprint(u[0], u.nodename, u.machine, u.version.startswith(u.release + " on "))\n'
        run = program(self, code).run([(1500, 'quit')])
        self.assertEqual(output(run), ['max32690 max32690 MAX32690 EvKit with max32690 True'])


if __name__ == '__main__':
    unittest.main()
