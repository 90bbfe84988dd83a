"""The drive shared by Python and the computer on the USB cable: a data
logger that boot.py gives the drive to Python, whose log the computer reads
back whole; each side refused while the other holds the drive; open files
renamed and removed under them; a power cut in the middle of a
Python write; and a drive that no longer mounts, recovered from the safe
mode's prompt with storage.erase_filesystem()."""
import os
import subprocess
import unittest

from board import prepared_drive
from test_drive import DRIVE_OFFSET, ENV, Image
from test_files import program_output, put

EIO, EINVAL, EPERM, EROFS, ENOENT, EACCES = 5, 22, 1, 30, 2, 13


# What the board scripts share: an error's number (or 'ok'), and waiting
# until the computer lets go of the drive to take it for Python.
ERROR_OF = '''
def error(f, *a, **k):
    try:
        f(*a, **k)
        return 'ok'
    except OSError as e:
        return e.errno
    except (RuntimeError, TypeError, ValueError, NotImplementedError) as e:
        return '%s: %s' % (type(e).__name__, e)
'''
TAKE_THE_DRIVE = '''
def take_the_drive():
    while True:
        try:
            storage.remount("/", False)
            return
        except RuntimeError:
            time.sleep(0.1)
'''


def traced(run, kind):
    return [(t, detail) for t, event, detail in run.events if event == kind]


def mtools_on_disk(image_path, *command):
    """An mtools command on a disk image the computer read over USB (its
    first block is the partition table)."""
    args = [command[0], '-i', image_path + '@@512'] + list(command[1:])
    return subprocess.run(args, capture_output=True, env=ENV).stdout


class DataLogger(unittest.TestCase):
    CODE = '''
import storage
m = storage.getmount("/")
print(m.readonly, m.label)
with open("/log.csv", "a") as log:
    for i in range(400):
        log.write("%d,%d\\n" % (i, i * i))
        if i % 50 == 0:
            log.flush()
print("logged")
'''
    EXPECTED = ''.join('%d,%d\n' % (i, i * i) for i in range(400)).encode()

    def test_python_logs_the_computer_reads_it_back_and_may_not_write(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'import storage\nstorage.remount("/", False)\n')
        put(image, 'code.py', self.CODE)
        source = os.path.join(image.folder, 'from_host.txt')
        with open(source, 'w') as f:
            f.write('host text')
        saved = os.path.join(image.folder, 'saved.img')
        run = image.boot([(2500, 'host-copy', '"%s" "/from_host.txt"' % source),
                          (3500, 'host-save-drive', '"%s"' % saved), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(program_output(run.console), 'False KORVANE\r\nlogged')
        # The computer saw the drive write-protected and its copy was refused,
        # so nothing restarted the program.
        self.assertEqual([d for _, d in traced(run, 'usb-drive-attached')], ['read-only'])
        self.assertEqual([d for _, d in traced(run, 'usb-drive-failed')], ['/from_host.txt'])
        self.assertNotIn(b'soft reboot', run.console)
        # What the computer read over USB: the log byte for byte.
        self.assertEqual(mtools_on_disk(saved, 'mtype', '::/log.csv'), self.EXPECTED)
        self.assertNotIn(b'from_host', mtools_on_disk(saved, 'mdir', '-b', '::'))
        status, report = image.fsck()
        self.assertEqual(status, 0, report)

    def test_the_computer_holds_the_drive_until_it_ejects_it(self):
        image = Image(self, prepared_drive())
        put(image, 'code.py', 'import storage, time' + ERROR_OF + TAKE_THE_DRIVE + '''
print("write", error(open, "/log.csv", "w"))
print(error(storage.remount, "/", False))
take_the_drive()
with open("/log.csv", "w") as f:
    f.write("after eject\\n")
print(storage.getmount("/").readonly)
storage.remount("/", True)
print(storage.getmount("/").readonly)
''')
        run = image.boot([(2500, 'host-eject'), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(program_output(run.console).split('\r\n'), [
            'write %d' % EROFS, 'RuntimeError: Cannot remount path when visible via USB.', 'False', 'True'])
        self.assertEqual([d for _, d in traced(run, 'usb-drive-attached')], ['writable'])
        self.assertEqual(len(traced(run, 'usb-drive-ejected')), 1)
        self.assertEqual(image.mtools('mtype', '::/log.csv'), b'after eject\n')


class OwnershipChanges(unittest.TestCase):
    def test_python_sees_the_space_the_computer_freed(self):
        # Python fills the drive, gives it to the computer, which replaces the
        # big file with a small one and ejects; Python takes the drive back
        # and must not still count it as full.
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'import storage\nstorage.remount("/", False)\n')
        put(image, 'code.py', 'import storage, supervisor, time' + TAKE_THE_DRIVE + '''
supervisor.disable_autoreload()
with open("/big.bin", "wb") as f:
    try:
        while True:
            f.write(bytes(512))
    except OSError as e:
        print("full", e.errno)
storage.remount("/", True)
time.sleep(1)
take_the_drive()
with open("/after.txt", "w") as f:
    f.write("x" * 20000)
print("written")
''')
        small = os.path.join(image.folder, 'small.bin')
        with open(small, 'wb') as f:
            f.write(b'small')
        run = image.boot([(2000, 'host-copy', '"%s" "/big.bin"' % small), (2500, 'host-eject'), (5000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(program_output(run.console), 'full 28\r\nwritten')
        self.assertEqual([d for _, d in traced(run, 'usb-drive-copied')], ['/big.bin'])
        self.assertEqual(image.mtools('mtype', '::/big.bin'), b'small')
        self.assertEqual(image.mtools('mtype', '::/after.txt'), b'x' * 20000)
        status, report = image.fsck()
        self.assertEqual(status, 0, report)


class MountsAndRemounts(unittest.TestCase):
    def test_what_storage_refuses(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'import storage, os' + ERROR_OF + '''
root = storage.getmount("/")
print(error(storage.remount, "/lib"), error(storage.getmount, "/lib"), error(storage.umount, "/lib"))
print(error(storage.mount, root, "/"), error(storage.mount, root, "/nowhere"), error(storage.mount, "x", "/lib"))
print(error(storage.mount, root, "/lib"), sorted(os.listdir("/lib")) == sorted(os.listdir("/")))
print(error(storage.mount, root, "/lib/lib"), storage.getmount("/lib/") is root)
storage.umount("/lib")
print(error(storage.umount, root), error(storage.umount, root))
storage.mount(root, "/")
print(os.listdir("/lib"), error(storage.erase_filesystem, extended=True))
print(error(storage.enable_usb_drive), error(storage.remount, "/", readonly=False,
      disable_concurrent_write_protection=True))
''')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        lines = image.mtools('mtype', '::/boot_out.txt').decode().split('\r\n')[3:]
        self.assertEqual(lines, [
            'boot.py output:',
            '%d %d %d' % (EINVAL, EINVAL, EINVAL),
            "%d RuntimeError: Mount point directory missing TypeError: filesystem must be of type VfsFat, not str"
            % EPERM,
            'ok True',
            '%d True' % EPERM,
            'ok %d' % EINVAL,
            "[] NotImplementedError: extended=True",
            'ok ok',
            ''])


RAM_DEVICE = '''
import storage, os
class RAM:
    def __init__(self, blocks, block_size=512):
        self.data = bytearray(blocks * 512)
        self.block_size = block_size
        self.log = False
    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]
    def writeblocks(self, block, buf):
        if self.log:
            print("write", block)
        self.data[block * 512:block * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return self.block_size
''' + ERROR_OF


class PythonBlockDevices(unittest.TestCase):
    def run_code(self, code):
        image = Image(self, prepared_drive())
        image.mtools('mmd', '::/ram')
        put(image, 'code.py', RAM_DEVICE + code)
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        return run

    def test_a_volume_on_a_python_device_mounted_into_the_tree(self):
        run = self.run_code('''
dev = RAM(128)
storage.VfsFat.mkfs(dev)
v = storage.VfsFat(dev)
v.label = "RAMDISK"
print(v.label, v.readonly, v.statvfs("/")[:5])
storage.mount(v, "/ram/")
with open("/ram/a.txt", "w") as f:
    f.write("on the ram disk")
os.mkdir("/ram/d")
os.rename("/ram/a.txt", "/ram/d/b.txt")
print(sorted(os.listdir("/ram")), os.stat("/ram/d/b.txt")[:7], os.stat("/ram")[0], storage.getmount("/ram") is v)
print(list(v.ilistdir(b"/d")), v.stat("/d")[0], v.getcwd())
os.chdir("/ram/d")
print(os.getcwd(), open("b.txt").read(), "class RAM" in open("../../code.py").read(), sorted(os.listdir("..")))
os.chdir("/")
print(sorted(os.listdir("ram")), open("/ram/../ram/d/./b.txt").read(4), error(open, "/ram/d/b.txt\x00x"))
v.utime("/d/b.txt", (0, 0))
t0 = os.stat("/ram/d/b.txt")[8]
v.utime("/d/b.txt", (2 ** 40, 0))
t1 = os.stat("/ram/d/b.txt")[8]
v.utime("/d/b.txt", (1715941844, 0))
print(t0, t1, os.stat("/ram/d/b.txt")[8], error(v.utime, "/d/b.txt", "x"), error(v.utime, "/d/b.txt", (1.5, 0)))
os.remove("/ram/d/b.txt")
os.rmdir("/ram/d")
storage.umount(v)
print(error(os.stat, "/ram/d"), os.listdir("/ram"))
storage.mount(v, "/ram", readonly=True)
print(v.readonly, error(open, "/ram/x.txt", "w"), error(os.mkdir, "/ram/x"), sorted(os.listdir("/ram")))
''')
        self.assertEqual(program_output(run.console).split('\r\n'), [
            'RAMDISK False (512, 512, 93, 93, 93)',
            "['d'] (32768, 0, 0, 0, 0, 0, 15) 16384 True",
            "[(b'b.txt', 32768, 0, 15)] 16384 /",
            "/ram/d on the ram disk True ['d']",
            "['d'] on t ValueError: embedded null byte",
            # FAT keeps 1980..2107: earlier times are its first second, later ones its last.
            '315532800 4354819198 1715941844 TypeError: times must be a tuple of two ints '
            'TypeError: times must be a tuple of two ints',
            "2 []",
            'True %d %d []' % (EROFS, EROFS)])

    def test_devices_that_cannot_give_a_volume(self):
        run = self.run_code('''
class CountOnly:
    def __init__(self, ram):
        self.ram = ram
    def readblocks(self, block, buf):
        return self.ram.readblocks(block, buf)
    def count(self):
        return 128
class Failing(RAM):
    def readblocks(self, block, buf):
        raise RuntimeError("no card")
class Refusing(RAM):
    def readblocks(self, block, buf):
        return False
ram = RAM(128)
storage.VfsFat.mkfs(ram)
ro = storage.VfsFat(CountOnly(ram))
print(ro.statvfs("/")[2], ro.readonly, error(ro.open, "/x", "w"), error(storage.VfsFat.mkfs, CountOnly(RAM(64))))
blank = storage.VfsFat(RAM(64))
print(error(storage.mount, blank, "/ram"))
blank.mount(False, True)
storage.mount(blank, "/ram")
print(os.listdir("/ram"))
print(error(storage.VfsFat, Failing(64)))
print(error(storage.VfsFat, Refusing(64)), error(storage.VfsFat, RAM(64, 4096)))
try:
    storage.VfsFat(object())
except AttributeError as e:
    print(e)
kept = RAM(64)
storage.VfsFat.mkfs(kept)
disk = storage.VfsFat(kept)
storage.umount("/ram")
storage.mount(disk, "/ram")
left_open = open("/ram/left.txt", "w")
left_open.write("written when the run ends")
kept.log = True
''')
        output = program_output(run.console).split('\r\n')
        self.assertEqual(output[:4], ['93 True %d %d' % (EROFS, EROFS), '19', '[]',
                                      'Traceback (most recent call last):'])
        self.assertIn('RuntimeError: no card', output)
        self.assertEqual(output[output.index('RuntimeError: no card') + 1:], [
            str(EIO), '%d %d' % (EIO, EIO), "'object' object has no attribute 'readblocks'"])
        # The file left open is written back at the end of the run, while
        # its device still works.
        after = run.console[run.console.index(b'Code done running.'):]
        self.assertRegex(after.split(b'Auto-reload')[0], rb'write \d+\r\n')


    def test_ctrl_c_in_a_devices_method_interrupts_the_program(self):
        image = Image(self, prepared_drive())
        put(image, 'code.py', RAM_DEVICE + '''
class Stuck(RAM):
    def readblocks(self, block, buf):
        while True:
            pass
storage.VfsFat(Stuck(64))
''')
        run = image.boot([(2000, 'bytes', b'\x03'), (3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        # The interrupt, not the failed read it caused.
        output = program_output(run.console)
        self.assertNotIn('OSError', output)
        self.assertEqual(output.split('\r\n')[-1], 'KeyboardInterrupt: ')


class OpenFiles(unittest.TestCase):
    def test_an_open_file_renamed_or_removed_never_writes_elsewhere(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'import storage, os' + ERROR_OF + '''
root = storage.getmount("/")
log = open("/log.txt", "w")
log.write("first ")
os.rename("/log.txt", "/moved.txt")
root.rename("/moved.txt", "/MOVED.TXT")
# A file made now takes the free directory slot the rename left.
with open("/new.txt", "w") as f:
    f.write("new")
log.write("second")
log.close()
gone = open("/gone.txt", "w")
gone.write("written before the removal")
os.remove("/gone.txt")
with open("/after.txt", "w") as f:
    f.write("after")
print(error(gone.write, "more"), error(gone.flush), error(gone.close))
# One writer at a time: a second opening takes over from the first.
first = open("/w.txt", "w")
first.write("one ")
second = open("/w.txt", "a")
print(error(first.write, "lost"), second.write("two"))
second.close()
first.close()
# A file object dropped without a close does not hold its file.
dropped = open("/dropped.txt", "w")
dropped.write("x")
dropped = None
os.remove("/dropped.txt")
print([name in os.listdir("/") for name in ("gone.txt", "dropped.txt", "log.txt", "MOVED.TXT")])
''')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        lines = image.mtools('mtype', '::/boot_out.txt').decode().split('\r\n')[3:]
        self.assertEqual(lines[1:3], ['%d %d ok' % (ENOENT, ENOENT), '%d 3' % EACCES])
        self.assertEqual(lines[3], '[False, False, False, True]')
        self.assertEqual(image.mtools('mtype', '::/MOVED.TXT'), b'first second')
        self.assertEqual(image.mtools('mtype', '::/new.txt'), b'new')
        self.assertEqual(image.mtools('mtype', '::/after.txt'), b'after')
        self.assertEqual(image.mtools('mtype', '::/w.txt'), b'one two')
        status, report = image.fsck()
        self.assertEqual(status, 0, report)


class PowerCutWhilePythonWrites(unittest.TestCase):
    CODE = '''
import os
if "started" not in os.listdir("/"):
    open("/started", "w").close()
    with open("/data.bin", "wb") as f:
        for i in range(48):
            f.write(bytes([i]) * 1024)
            f.flush()
print("done")
'''

    def test_the_rest_of_the_drive_stays_whole(self):
        keep = bytes(range(256)) * 40
        for cut in (20000, 300000, 1000000, 2500000):
            with self.subTest(cut=cut):
                image = Image(self, prepared_drive())
                put(image, 'boot.py', 'import storage\nstorage.remount("/", False)\n')
                image.boot([(3000, 'quit')])  # boot_out.txt gets boot.py's output once
                put(image, 'code.py', self.CODE)
                source = os.path.join(image.folder, 'keep.bin')
                with open(source, 'wb') as f:
                    f.write(keep)
                image.mtools('mcopy', '-o', source, '::/keep.bin')
                # The program's writes are the first the board makes.
                run = image.boot([(0, 'power-cut', cut), (6000, 'quit')])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'power-on'])
                self.assertEqual(image.mtools('mtype', '::/keep.bin'), keep)
                self.assertEqual(image.mtools('mtype', '::/code.py').decode().replace('\r\n', '\n'),
                                 self.CODE)
                status, report = image.fsck()
                # fsck may find the file being written shorter than its
                # clusters, or clusters nothing holds yet; nothing else.
                problems = [line for line in report.splitlines()
                            if line and not line.startswith((' ', 'fsck.fat', 'Leaving', '/DATA.BIN',
                                                             'Reclaimed ', 'FATs differ'))
                            and ' files, ' not in line]
                self.assertEqual(problems, [], report)


class EraseFilesystem(unittest.TestCase):
    def test_a_drive_that_no_longer_mounts_is_erased_from_the_safe_mode_prompt(self):
        image = Image(self, prepared_drive())
        put(image, 'keep.txt', 'gone after the erase')
        with open(image.path, 'r+b') as f:
            f.seek(DRIVE_OFFSET + 11)  # the boot sector's bytes per sector
            f.write(b'\x00\x00')
        run = image.boot([(2000, 'bytes', b'x'),
                          (2500, 'bytes', b'import storage\r'),
                          (2700, 'bytes', b'storage.erase_filesystem()\r'),
                          (9000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'KORVANE drive could not be found or created.', run.console)
        self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'software'])
        # The erase waits a second with USB off before it resets.
        self.assertGreater(run.boots()[1][0], 3650)
        self.assertIn(b'code.py output:\r\nHello World!\r\n', run.console)
        listing = image.mtools('mdir', '-b', '::/')
        self.assertNotIn(b'keep.txt', listing)
        self.assertIn(b'boot_out.txt', listing)
        self.assertIn(b'Volume label is KORVANE', image.mtools('mlabel', '-s', '::'))
        status, report = image.fsck()
        self.assertEqual(status, 0, report)


if __name__ == '__main__':
    unittest.main()
