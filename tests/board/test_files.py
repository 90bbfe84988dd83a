"""Python's files on the drive: boot.py (which may write) creates, appends,
renames and removes, code.py (which by default may only read, the USB host
holding the drive) reads what was written and has every write refused with
EROFS. What Python wrote is checked with mtools; errors carry their errno."""
import os
import unittest

from board import prepared_drive
from test_drive import Image

EROFS, ENOENT, EEXIST, EISDIR, ENOTDIR, EACCES = 30, 2, 17, 21, 20, 13


def put(image, name, text):
    source = os.path.join(image.folder, name)
    with open(source, 'w') as f:
        f.write(text)
    image.mtools('mcopy', '-o', source, '::/' + name)


def program_output(console):
    """The text between "code.py output:" and "Code done running."."""
    start = console.index(b'code.py output:\r\n') + len(b'code.py output:\r\n')
    end = console.index(b'\r\nCode done running.', start)
    return console[start:end].decode().removesuffix('\r\n')


def boot_lines(image):
    """What boot.py printed, from /boot_out.txt (after the three id lines)."""
    return image.mtools('mtype', '::/boot_out.txt').decode().split('\r\n')[3:]


class BootWritesCodeReads(unittest.TestCase):
    BOOT = '''
import os
def errno(f, *a):
    try:
        f(*a)
        return 'ok'
    except OSError as e:
        return e.errno
with open("/notes.txt", "w") as f:
    print(f.write("one\\ntwo\\n"))
f = open("/notes.txt", "a")
f.write("thr\\u00e9e\\n")
f.close()
with open("/bin.dat", "wb") as f:
    f.write(bytes(range(256)) * 3)
with open("/bin.dat", "r+b") as f:
    f.seek(-2, 2)
    f.write(b"ZZZ")
os.mkdir("/box")
os.rename("/notes.txt", "/box/notes.txt")
with open("/gone.txt", "w") as f:
    pass
with open("/old.txt", "w") as f:
    f.write("old")
with open("/new.txt", "w") as f:
    f.write("new")
os.rename("/new.txt", "/old.txt")
os.remove("/gone.txt")
print(sorted(os.listdir("/box")), "gone.txt" in os.listdir("/"))
print(errno(open, "/missing.txt"), errno(os.remove, "/missing.txt"), errno(os.remove, "/box"),
      errno(os.rmdir, "/old.txt"), errno(os.mkdir, "/box"), errno(open, "/old.txt", "x"),
      errno(os.rmdir, "/box"), errno(open, "/nodir/a.txt", "w"))
os.mkdir("/empty/")
os.rmdir("/empty")
print("empty" in os.listdir("/"))
'''
    CODE = '''
import os
f = open("/box/notes.txt")
print(f.read(5), f.tell(), repr(f.readline()))
print(f.seek(0), list(f))
print(f.seek(10), f.read(2), f.read())
f.close()
with open("/box/notes.txt", "rb") as b:
    print(b.read(4), b.seek(-3, 2), b.read(), b.read(), b.tell())
with open("/bin.dat", "rb") as b:
    data = b.read()
print(len(data), data[:3], data[-4:])
print(os.stat("/box/notes.txt")[:7], os.stat("/box")[0], os.stat("/"))
print(open("/old.txt").read(), open("/box/notes.txt").readlines())
'''

    def test_boot_writes_and_code_reads_back(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', self.BOOT)
        put(image, 'code.py', self.CODE)
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(boot_lines(image), [
            'boot.py output:', '8',
            "['notes.txt'] False",
            '%d %d %d %d %d %d %d %d' % (ENOENT, ENOENT, EISDIR, ENOTDIR, EEXIST, EEXIST, EACCES, ENOENT),
            'False', ''])
        self.assertEqual(program_output(run.console).split('\r\n'), [
            'one', "t 5 'wo\\n'",
            "0 ['one\\n', 'two\\n', 'thrée\\n']",
            # Text reads count characters: "é" is two bytes.
            '10 ré e', '',
            # Binary reads count bytes, so one may end inside a character.
            "b'one\\n' 12 b'\\xa9e\\n' b'' 15",
            "769 b'\\x00\\x01\\x02' b'\\xfdZZZ'",
            # The root of the file system itself is a directory and nothing more
            # (the drive's own root, the VfsFat's stat("/"), carries 2000-01-01).
            '(32768, 0, 0, 0, 0, 0, 15) 16384 (16384, 0, 0, 0, 0, 0, 0, 0, 0, 0)',
            "new ['one\\n', 'two\\n', 'thrée\\n']"])
        self.assertEqual(image.mtools('mtype', '::/box/notes.txt'), 'one\ntwo\nthrée\n'.encode())
        self.assertEqual(image.mtools('mtype', '::/old.txt'), b'new')
        self.assertEqual(image.mtools('mdir', '-b', '::/gone.txt', check=False).strip(), b'')
        status, report = image.fsck()
        self.assertEqual(status, 0, report)


class CodeMayNotWrite(unittest.TestCase):
    def test_every_write_from_code_is_refused_and_nothing_changes(self):
        image = Image(self, prepared_drive())
        put(image, 'keep.txt', 'kept')
        put(image, 'code.py', '''
import os
def errno(f, *a):
    try:
        f(*a)
        return 'ok'
    except OSError as e:
        return e.errno
print([errno(open, "/keep.txt", m) for m in ("w", "a", "x", "r+", "wb")],
      errno(open, "/fresh.txt", "w"), errno(os.remove, "/keep.txt"),
      errno(os.rename, "/keep.txt", "/moved.txt"), errno(os.mkdir, "/dir"), errno(os.rmdir, "/lib"))
print(open("/keep.txt").read(), errno(open, "/keep.txt", "r"), errno(open, "/keep.txt", "rb"))
''')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(program_output(run.console).split('\r\n'), [
            '[%d, %d, %d, %d, %d] %d %d %d %d %d' % ((EROFS,) * 10), 'kept ok ok'])
        self.assertEqual(image.mtools('mtype', '::/keep.txt'), b'kept')
        listing = image.mtools('mdir', '-b', '::/')
        self.assertIn(b'lib', listing)
        self.assertNotIn(b'fresh.txt', listing)
        self.assertNotIn(b'moved.txt', listing)


class FileObjects(unittest.TestCase):
    def test_modes_closed_files_and_printing(self):
        image = Image(self, prepared_drive())
        put(image, 'code.py', '''
import os
for m in ("rw", "", "r++", "rq", "rbt", "ra"):
    try:
        open("/code.py", m)
    except ValueError as e:
        print(repr(m), e)
f = open("/code.py")
b = open("/code.py", "rb")
print(repr(f)[:20], repr(b)[:13])
f.close()
f.close()
for call in (f.read, f.readline, f.tell, lambda: f.seek(0), lambda: f.write("x")):
    try:
        call()
    except ValueError as e:
        print(e)
try:
    b.seek(-1)
except OSError as e:
    print(e.errno)
try:
    open("/nothing/here.txt")
except OSError as e:
    print(e.args)
''')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        bad = ["'%s' Invalid mode" % m for m in ('rw', '', 'r++', 'rq', 'rbt', 'ra')]
        self.assertEqual(program_output(run.console).split('\r\n'),
                         bad + ['<io.TextIOWrapper 0x <io.FileIO 0x'] +
                         ['I/O operation on closed file'] * 5 + ['22', "(2, '/nothing/here.txt')"])

    def test_files_share_the_generic_stream_methods(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', '''
with open("/data.bin", "wb") as f:
    print(f.write(b"0123456789", 2, 5), f.write(memoryview(b"abcdef")[4:]), f.write(bytearray(b"\\nxy"), 0, 2))
    print(f.write(b"tail", 10, 3), f.write(b"!", 0, 1))
with open("/text.txt", "w") as f:
    print("h\\u00e9", 1, sep="|", file=f)
    print("second", file=f, end="")
''')
        put(image, 'code.py', '''
with open("/data.bin", "rb") as f:
    buf = bytearray(4)
    print(f.readinto(buf), bytes(buf), f.readinto(memoryview(buf)[2:]), bytes(buf), f.readinto(buf, 1), buf)
    print(f.seek(0), f.readline(3), f.readline(), f.readline(), f.readline(), f.tell())
    print(f.seek(0), list(f), f.readinto(buf))
with open("/text.txt") as f:
    print(f.read(2), f.tell(), repr(f.readline()), f.readlines())
    print(f.seek(0), [line for line in f])
''')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(boot_lines(image), ['boot.py output:', '5 2 2', '0 1', ''])
        self.assertEqual(image.mtools('mtype', '::/data.bin'), b'23456ef\nx!')
        self.assertEqual(image.mtools('mtype', '::/text.txt'), 'hé|1\nsecond'.encode())
        self.assertEqual(program_output(run.console).split('\r\n'), [
            "4 b'2345' 2 b'236e' 1 bytearray(b'f36e')",
            "0 b'234' b'56ef\\n' b'x!' b'' 10",
            "0 [b'23456ef\\n', b'x!'] 0",
            "hé 3 '|1\\n' ['second']",
            "0 ['hé|1\\n', 'second']"])

    def test_a_file_left_open_is_written_back_at_the_end_of_boot(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'f = open("/left.txt", "w")\nf.write("still here")\n')
        put(image, 'code.py', 'print(open("/left.txt").read())\n')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(program_output(run.console), 'still here')
        self.assertEqual(image.mtools('mtype', '::/left.txt'), b'still here')


class OSErrorReports(unittest.TestCase):
    def test_errors_of_the_drive_print_their_number_text_and_path(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', '''
import os, sys
try:
    os.rmdir("/missing")
except OSError as e:
    print(e)
sys.path = []
''')
        put(image, 'code.py', '''
import os, sys
for call in (lambda: open("/nope.txt"), lambda: open("/code.py", "w"), lambda: os.mkdir("/new")):
    try:
        call()
    except OSError as e:
        print(e)
print(sys.path)
help("modules")
open("/nope.txt", "rb")
''')
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(boot_lines(image), ['boot.py output:', '[Errno 2] No such file/directory', ''])
        output = program_output(run.console).split('\r\n')
        self.assertEqual(output[:4], [
            '[Errno 2] No such file/directory: /nope.txt',
            '[Errno 30] Read-only filesystem',
            '[Errno 30] Read-only filesystem',
            # boot.py emptied sys.path; every run starts with it anew.
            "['', '/', '/lib']"])
        listed = ' '.join(output[4:]).split()
        for name in ('__main__', 'array', 'errno', 'gc', 'gorsk', 'io', 'sys'):
            self.assertIn(name, listed)
        self.assertEqual(output[-1], 'OSError: [Errno 2] No such file/directory: /nope.txt')


class BootOutput(unittest.TestCase):
    def test_long_boot_output_is_cut_at_512_bytes_with_the_marker(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'for i in range(100):\n    print("line", i)\n')
        image.boot([(4000, 'quit')])
        text = image.mtools('mtype', '::/boot_out.txt')
        self.assertEqual(len(text), 512)
        self.assertTrue(text.endswith(b'[truncated due to length]\r\n'), text[-60:])
        self.assertIn(b'boot.py output:\r\nline 0\r\nline 1\r\n', text)


if __name__ == '__main__':
    unittest.main()
