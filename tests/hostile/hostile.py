# Hostile calls: every function, type and method of the modules named,
# called with arguments chosen to break native code.
#
# The driver (run_hostile.py) puts four lines in front of this file:
#     SEED = n; ROUNDS = n; MODULES = [names]; VERBOSE = bool
# and runs the result under gorsk or as code.py on the simulated board.
#
# Targets are found by walking dir() of each module and of each type and
# instance in it: module functions, types, a type's methods called with any
# object as self, the bound methods and attributes of instances made along
# the way. Each round calls one target. Its arguments are either fresh
# hostile values (wrong types, None, integers at the edges of every width,
# empty and large buffers, deep and self-referential containers, subclasses
# of native types that lie about their length) or, more often, a call that
# got past the argument checks before (from the table of examples below or
# learnt during the run) with one argument swapped for a hostile one. An
# "evil" argument answers every protocol (__index__, __len__, __iter__,
# __eq__, __hash__, __call__, read/write/readinto...) and first does harm to
# another argument of the same call: clears or grows a bytearray or list,
# closes a stream, deinits an object, collects, or calls another target
# re-entrantly.
#
# A Python exception is a normal outcome. The run must end with the line
# "hostile done"; the driver fails it on a crash, a sanitizer report or a
# hang. VERBOSE prints each call before it is made, to find the one that
# broke a run.
import gc
import sys

# A seeded generator of its own (two Wichmann-Hill lanes): a seed means one
# run, and every step stays a small int, so it needs no memory.
_state = [SEED % 30268 + 1, SEED // 30268 % 30306 + 1]


def rnd(n):
    a = _state[0] * 171 % 30269
    b = _state[1] * 172 % 30307
    _state[0] = a
    _state[1] = b
    return (a * 30307 + b) % n if n > 0 else 0


def pick(seq):
    return seq[rnd(len(seq))]


# Names never called: they wait for input or time, end the run, reset or
# reload the board (an enable_interrupts with none disabled restarts it into
# safe mode on purpose), or change what the next run does.
SKIP = {
    'sleep', 'input', 'getpass', 'exit', 'reset', 'reload', 'erase_filesystem', 'delay_us',
    'on_next_reset', 'set_next_code_file', 'disable', 'enable', 'enter_bootloader', 'wait',
    'disable_usb_drive', 'remount', 'run_forever', 'collect',
    'set_next_stack_limit', 'set_rgb_status_brightness', 'mount', 'umount', 'globals', 'locals',
    'watchdog', 'disable_interrupts', 'enable_interrupts', 'mkfs', 'set_usb_identification',
}
# Calls that would wait: the argument that is their timeout is made 0.
TIMEOUT_AT = {'poll': 0, 'ipoll': 0, 'select': 3}
# Attributes set and read besides those dir() shows.
ATTRS = ['state', 'data', 'coro', 'ph_key', 'value', 'baudrate', 'timeout', 'threshold', 'direction', 'pull',
         'drive_mode', 'datetime', 'calibration', 'code', 'frequency', 'mode', 'next_stack_limit', 'args']

# Objects kept out of the pool: changing them breaks the harness itself.
KEEP_OUT = {'modules', 'path', 'stdin', 'argv', 'stdout', 'stderr', 'console'}

INTS = [0, 1, -1, 2, 3, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128, 255, 256, 1000, 4096, 65535, 65536,
        2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**63 - 1, 2**63, 2**64, -2**64,
        10**30, -10**30, 2**24, 2**24 - 1, 2**30, 2**30 - 1, -2**30, 2**29, 0x7fffff]
FLOATS = [0.0, -0.0, 0.5, -1.5, 1e30, -1e30, 1e-30, float('inf'), float('-inf'), float('nan'), 3.0e38]
STRS = ['', 'a', 'abc', '\x00', 'é', '\u20ac' * 3, 'x' * 300, '%s%d', '{}{0}{:>99999}', '(a|b)*c', '\\',
        '[', '(?:', 'a' * 4096, '0', '-1', '1e999', 'utf-8', 'r', 'w', 'rb', 'wb', 'a+', '/', '/x',
        '/code.py', '..', '<I', '>3sHq', '@P', '99999999s', '{"a": [1, 2.5, null]}', '[' * 500, 'YWJj',
        'ff00', 'a(b)?c|d*', '^$', '.*.*.*=.*', '\\1', '(' * 100 + ')' * 100, 'single', 'exec', 'eval']
BYTES = [b'', b'\x00', b'abc', b'\xff' * 17, bytes(1000), b'\x80\x81', b'{"a":[1,2]}',
         b'x\x9c\x03\x00\x00\x00\x00\x01', b'x\x9cK\xcb\xcf\x07\x00\x02\x82\x01E', b'\x92\x01\xc0',
         b'\x00' * 16, b'\xdd\xff\xff\xff\xff', b'\xc6\x7f\xff\xff\xff', b'\x91' * 300, bytes(range(256))]
KWNAMES = ['timeout', 'baudrate', 'start', 'end', 'key', 'default', 'value', 'length', 'mode', 'size',
           'bits', 'parity', 'stop', 'polarity', 'phase', 'frequency', 'data', 'iv', 'counter',
           'out_start', 'out_end', 'in_start', 'in_end', 'write_value', 'drive_mode', 'pull', 'flags',
           'separators', 'indent', 'buffer', 'offset', 'count', 'reverse', 'sep', 'file', 'limit',
           'chain', 'maxsplit', 'ext_handler', 'use_list', 'encoding', 'errors', 'x', 'y', 'z',
           'timeout_ms', 'receiver_buffer_size', 'threshold', 'report_id', 'channel', 'byteorder',
           'signed', 'end', 'flush', 'maxlen', 'wbits', 'newline', 'sort_keys', 'address', 'skip_rom']

VICTIMS = []
POOL = []
TARGETS = {}  # group (a module, or an instance's type) -> [(key, target, attribute, self)]
GROUPS = []
GOOD = {}
DEPTH = [0]
CURRENT = []  # (target, args, kwargs) of the calls under way


def say(*parts):
    if VERBOSE:
        print(*parts)


def make_deep(n, kind):
    v = 0
    for _ in range(n):
        v = [v] if kind == 0 else ({'k': v} if kind == 1 else (v,))
    return v


class Evil:
    """Answers every protocol, first doing harm to its victim."""

    def __init__(self, value, mode):
        self.v = value
        self.mode = mode
        self.victim = None
        self.hits = 0

    def __repr__(self):
        return '<evil %s %s>' % (self.mode, type(self.v).__name__)

    def _hit(self):
        self.hits += 1
        if self.hits > 20:
            return
        if self.mode == 'raise' and rnd(3) == 0:
            raise ValueError('evil')
        if self.mode == 'recurse' and CURRENT:
            # The call under way again, from inside itself, until the
            # interpreter refuses to go deeper.
            self.hits = 0
            fn, args, kwargs = CURRENT[-1]
            fn(*args, **kwargs)
        harm(self.victim)

    def __index__(self):
        self._hit()
        return self.v if isinstance(self.v, int) else 1

    def __int__(self):
        return self.__index__()

    def __float__(self):
        self._hit()
        return 0.5

    def __len__(self):
        self._hit()
        return self.v if isinstance(self.v, int) else 3

    def __iter__(self):
        self._hit()
        for i in range(3):
            self._hit()
            yield self.v if i == 1 else i

    def __next__(self):
        self._hit()
        if self.hits > 6:
            raise StopIteration
        return self.v

    def __getitem__(self, i):
        self._hit()
        if isinstance(i, int) and i > 4:
            raise IndexError
        return self.v

    def __setitem__(self, i, v):
        self._hit()

    def __eq__(self, other):
        self._hit()
        return rnd(2) == 0

    def __lt__(self, other):
        self._hit()
        return rnd(2) == 0

    def __hash__(self):
        self._hit()
        return self.v if isinstance(self.v, int) else 7

    def __bool__(self):
        self._hit()
        return True

    def __str__(self):
        self._hit()
        return 'evil'

    def __call__(self, *args, **kwargs):
        self._hit()
        return self.v

    def __enter__(self):
        self._hit()
        return self

    def __exit__(self, *a):
        self._hit()

    def __contains__(self, x):
        self._hit()
        return False

    def __getattr__(self, name):
        self._hit()
        raise AttributeError(name)

    def read(self, n=-1):
        self._hit()
        return b'\x93\x01\x02' if self.mode == 'ret' else self.v

    def readinto(self, buf, n=-1):
        self._hit()
        return self.v if isinstance(self.v, int) else 0

    def write(self, data):
        self._hit()
        return self.v if isinstance(self.v, int) else len(data)

    def readline(self, *a):
        self._hit()
        return '' if self.mode == 'ret' else self.v

    def ioctl(self, *a):
        self._hit()
        return self.v

    def send(self, v):
        self._hit()
        raise StopIteration

    def throw(self, *a):
        self._hit()
        raise StopIteration

    def close(self):
        self._hit()

    # The DigitalInOut protocol, for the buses driven pin by pin.
    deinited = False
    direction = None
    drive_mode = None
    pull = None

    def deinit(self):
        self._hit()

    def switch_to_input(self, pull=None):
        self._hit()

    def switch_to_output(self, value=False, drive_mode=None):
        self._hit()

    @property
    def value(self):
        self._hit()
        return rnd(2) == 0

    @value.setter
    def value(self, level):
        self._hit()


def harm(v):
    """One random mutation of v (or of a random victim)."""
    if v is None and VICTIMS:
        v = pick(VICTIMS)
    k = rnd(12)
    try:
        if k == 0:
            gc.collect()
        elif k == 1 and DEPTH[0] < 3:
            call_one(False)
        elif isinstance(v, bytearray):
            if k < 6:
                del v[:]
            elif k < 8:
                v.extend(bytes(pick([1, 100, 5000])))
            else:
                v[:] = b'x'
        elif isinstance(v, list):
            if k < 6:
                v.clear()
            else:
                v.extend(range(pick([1, 100, 1000])))
        elif isinstance(v, dict):
            if k < 6:
                v.clear()
            else:
                for i in range(50):
                    v[i] = i
        elif hasattr(v, 'deinit') and k < 8:
            v.deinit()
        elif hasattr(v, 'close') and k < 8:
            v.close()
        elif hasattr(v, 'extend'):
            v.extend(pick([b'\x00' * 64, [1] * 64, 'ab' * 30]))
        elif hasattr(v, 'cancel'):
            v.cancel()
        elif hasattr(v, 'clear'):
            v.clear()
    except Exception:
        pass


def liar_types():
    """Subclasses of native types that lie about their length and items."""
    out = []
    bases = [bytearray, bytes, str, list, tuple, dict, int, Exception]
    for name in ('io', 'collections', 'array'):
        if name in MODULES:
            m = __import__(name)
            bases += [getattr(m, n) for n in ('BytesIO', 'StringIO', 'deque', 'OrderedDict', 'array')
                      if hasattr(m, n)]
    for base in bases:
        try:
            class Liar(base):
                def __len__(self):
                    harm(self)
                    return pick([0, 2**31 - 1, 100000, 5])

                def __iter__(self):
                    harm(self)
                    return iter([1, 2, 3])

                def __getitem__(self, i):
                    harm(self)
                    return 0

                def __index__(self):
                    return -1
            out.append(Liar)
        except Exception:
            pass
    return out


def fresh_value():
    """One hostile argument."""
    k = rnd(30)
    if k < 4:
        return pick(INTS)
    if k == 4:
        return pick(FLOATS)
    if k < 7:
        return pick(STRS)
    if k < 9:
        return pick(BYTES)
    if k < 12:
        b = bytearray(pick([0, 1, 4, 16, 17, 32, 64, 300]))
        VICTIMS.append(b)
        return b
    if k == 12:
        b = bytearray(pick([0, 8, 64]))
        VICTIMS.append(b)
        return memoryview(b)[pick([0, 1]):] if rnd(2) else memoryview(b)
    if k == 13 and 'array' in MODULES:
        import array
        a = array.array(pick('bBhHiIlLqQfd'), [1, 2, 3])
        VICTIMS.append(a)
        return a
    if k == 14:
        v = list(pick([[], [1, 2, 3], [None], ['a', b'b'], list(range(100)), [1.5, 'x', (1,)]]))
        VICTIMS.append(v)
        return v
    if k == 15:
        return pick([(), (1,), (1, 2, 3), (None, None), ('a', 1), (0, 0, 0, 0, 0, 0, 0, 0, 0),
                     (2000, 1, 1, 0, 0, 0, 0, 0, -1)])
    if k == 16:
        d = dict(pick([{}, {'a': 1}, {1: 2, 'x': None}]))
        VICTIMS.append(d)
        return d
    if k == 17:
        return pick([None, True, False, object(), Ellipsis, NotImplemented, set(), frozenset([1]),
                     range(5), range(-2**31, 2**31, 7), slice(1, 2), slice(None, None, -1), 1j, print,
                     len, lambda *a: None, type, object, ValueError('x'), OSError(2, 'no'), iter([1, 2])])
    if k < 22:
        return Evil(pick(INTS + [None, 'x', b'x', -1, 0, 2**31]), pick(['ret', 'ret', 'ret', 'raise', 'recurse']))
    if k == 22:
        return make_deep(pick([10, 200, 1000, 3000]), rnd(3))
    if k == 23:
        l = [1]
        l.append(l)
        d = {}
        d['self'] = d
        return pick([l, d])
    if k == 24 and LIARS:
        cls = pick(LIARS)
        for init in ((pick([b'abc', 'abc', [1, 2], (1, 2), 5, 0]),), ()):
            try:
                o = cls(*init)
                VICTIMS.append(o)
                return o
            except Exception:
                pass
        return None
    if POOL:
        return pick(POOL)
    return None


def hostile_like(v):
    """v swapped for a value of a nearby kind, or a fresh hostile one."""
    k = rnd(6)
    if k == 0 and isinstance(v, int) and not isinstance(v, bool):
        return pick(INTS) + pick([0, 0, 1, -1])
    if k == 0 and isinstance(v, (bytes, bytearray)):
        b = bytearray(pick([0, 1, 3, 15, 16, 17, 33, 1000]))
        VICTIMS.append(b)
        return b
    if k == 1:
        e = Evil(v if rnd(2) else pick(INTS), pick(['ret', 'ret', 'raise']))
        return e
    if k == 2 and isinstance(v, str):
        return pick(STRS)
    return fresh_value()


def aim(args, kwargs, self_obj):
    """Points each evil argument at another argument of the call (or self)."""
    every = list(args) + list(kwargs.values())
    if self_obj is not None:
        every.append(self_obj)
    for a in every:
        if isinstance(a, Evil):
            a.victim = pick(every)
            if isinstance(a.v, Evil):
                a.v.victim = pick(every)


def arguments(key):
    good = GOOD.get(key)
    if good and rnd(4) != 0:
        args, kwargs = pick(good)
        args = list(args)
        kwargs = dict(kwargs)
        for _ in range(1 + rnd(2)):
            k = rnd(10)
            if args and k < 7:
                i = rnd(len(args))
                args[i] = hostile_like(args[i])
            elif kwargs and k < 9:
                name = pick(list(kwargs))
                kwargs[name] = hostile_like(kwargs[name])
            elif k == 9 and args:
                args.pop()
            else:
                args.append(fresh_value())
        return args, kwargs
    args = [fresh_value() for _ in range(rnd(5))]
    kwargs = {}
    if rnd(4) == 0:
        for _ in range(1 + rnd(2)):
            kwargs[pick(KWNAMES)] = fresh_value()
    return args, kwargs


def short(v):
    try:
        if isinstance(v, Evil):
            return repr(v)
        t = type(v).__name__
        if isinstance(v, (int, float, bool)) or v is None:
            return repr(v)[:40]
        if isinstance(v, (str, bytes)):
            return t + repr(v[:12])[:30] + '/' + str(len(v))
        if type(v) in (bytearray, list, tuple, dict):
            return t + '/' + str(len(v))
        return t
    except Exception:
        return '?'


def learn(key, args, kwargs):
    good = GOOD.setdefault(key, [])
    if len(good) < 4:
        good.append((args, kwargs))
    else:
        good[rnd(4)] = (args, kwargs)


def add_target(group, entry):
    targets = TARGETS.get(group)
    if targets is None:
        targets = TARGETS[group] = []
        GROUPS.append(group)
    if len(targets) < 150:
        targets.append(entry)
    else:
        targets[rnd(len(targets))] = entry


def add_instance(o):
    if o is None or isinstance(o, (int, float, str, bytes, bool, BaseException)):
        return
    if len(POOL) < 80:
        POOL.append(o)
    else:
        POOL[rnd(len(POOL))] = o
    add_methods(o)


def add_methods(o):
    try:
        names = dir(o)
        tname = type(o).__name__
    except Exception:
        return
    for name in names:
        if name in SKIP or name in KEEP_OUT or name.startswith('__') and name not in (
                '__enter__', '__exit__', '__next__', '__iter__'):
            continue
        try:
            a = getattr(o, name)
        except Exception:
            continue
        if callable(a):
            add_target(tname, (tname + '.' + name, a, None, o))
        else:
            add_target(tname, (tname + '=' + name, o, name, o))


def use_result(r):
    """Touch what a call returned: its repr, length, items, buffer."""
    if r is None or rnd(3) != 0:
        return
    k = rnd(6)
    if k == 0:
        repr(r)
    elif k == 1:
        len(r)
    elif k == 2:
        for i, x in enumerate(r):
            if i > 50:
                break
    elif k == 3:
        bytes(r)
    elif k == 4:
        r[0]
    else:
        str(r)


def call_one(top):
    key, fn, attr, self_obj = pick(TARGETS[pick(GROUPS)])
    DEPTH[0] += 1
    args = None
    try:
        args, kwargs = arguments(key)
        name = key.split('.')[-1]
        at = TIMEOUT_AT.get(name)
        if at is not None:
            if attr == '':
                at += 1
            while len(args) <= at:
                args.append(None)
            args[at] = 0
            kwargs.pop('timeout', None)
        if attr is not None and attr != '' and rnd(4) == 0:
            attr = pick(ATTRS)
        aim(args, kwargs, self_obj)
        CURRENT.append((fn, args, kwargs))
        if attr == '':
            # A method of a type, with any object as self.
            say(key, 'self=', [short(a) for a in args])
            r = fn(*args, **kwargs)
        elif attr is not None:
            if args and rnd(2):
                say(key, '<-', short(args[0]))
                setattr(fn, attr, args[0])
                r = None
            else:
                say(key, '->')
                r = getattr(fn, attr)
        else:
            say(key, [short(a) for a in args], {k: short(v) for k, v in kwargs.items()})
            r = fn(*args, **kwargs)
        if attr is None or attr == '':
            learn(key, args, kwargs)
        if top and (isinstance(fn, type) or rnd(4) == 0):
            add_instance(r)
        if top:
            use_result(r)
    except Exception as e:
        if VERBOSE:
            print('  !', type(e).__name__)
        if attr is None and not isinstance(e, (TypeError, AttributeError, NameError)):
            learn(key, args, kwargs)
    finally:
        DEPTH[0] -= 1
        if CURRENT and CURRENT[-1][1] is args:
            CURRENT.pop()


def add_subclasses(group, key, base):
    """Targets making instances of two subclasses of `base`: one built as
    the base is, one whose __init__ never builds the native part."""
    if issubclass(base, BaseException):
        return
    try:
        class Sub(base):
            pass

        class Hollow(base):
            def __init__(self, *args, **kwargs):
                pass
    except Exception:
        return
    add_target(group, (key, Sub, None, None))
    add_target(group, ('hollow ' + key, Hollow, None, None))


def collect_targets():
    for name in MODULES:
        try:
            m = __import__(name)
        except Exception as e:
            print('no module', name, type(e).__name__)
            continue
        for attr in dir(m):
            if attr in SKIP or attr in KEEP_OUT or attr.startswith('__'):
                continue
            try:
                o = getattr(m, attr)
            except Exception:
                continue
            key = name + '.' + attr
            if callable(o):
                add_target(name, (key, o, None, None))
            if isinstance(o, type):
                add_subclasses(name, key, o)
                for meth in dir(o):
                    if meth in SKIP or meth.startswith('__') and meth not in ('__enter__', '__exit__'):
                        continue
                    try:
                        f = getattr(o, meth)
                    except Exception:
                        continue
                    if callable(f):
                        add_target(name, (key + '.' + meth, f, '', None))
            elif not callable(o) and not isinstance(o, (int, str, bytes, float, tuple)):
                add_instance(o)


def learn_examples():
    for name, calls in EXAMPLES.items():
        if name not in MODULES:
            continue
        for key, make in calls:
            try:
                made = make()
            except Exception as e:
                print('example', key, type(e).__name__, e)
                continue
            if key == 'new':
                add_instance(made)
                continue
            args = list(made) if isinstance(made, tuple) else [made]
            kwargs = dict(args.pop()) if args and isinstance(args[-1], KW) else {}
            learn(key, args, kwargs)


def main():
    collect_targets()
    learn_examples()
    print('targets', len(TARGETS) > 0)
    for i in range(ROUNDS):
        try:
            if VERBOSE:
                print('#', i)
            call_one(True)
            if len(VICTIMS) > 60:
                del VICTIMS[:30]
        except Exception:
            pass
    gc.enable()
    print('hostile done')


class KW(dict):
    """The keywords of an example call."""


def _coro():
    yield


def _m(name):
    return __import__(name)


def _pin(name):
    return getattr(__import__('board'), name)


# Calls that pass the argument checks, as (target key, maker): a maker gives
# the arguments (a final dict holds keywords), or with the key 'new' an
# object whose methods join the targets. Keys of instance methods are the
# type's name and the method's.
EXAMPLES = {
    'builtins': [
        ('new', lambda: bytearray(b'xyz')), ('new', lambda: memoryview(bytearray(b'abcd'))),
        ('new', lambda: [1, 2]), ('new', lambda: {1: 2}), ('new', lambda: iter([1])),
        ('new', lambda: range(3)), ('new', lambda: slice(1, 5, 2)), ('new', lambda: {1, 2}),
        ('builtins.bytearray', lambda: (16,)), ('builtins.bytearray', lambda: (b'abc',)),
        ('builtins.memoryview', lambda: (bytearray(8),)), ('builtins.bytes', lambda: ([1, 2],)),
        ('builtins.sorted', lambda: ([3, 1, 2], KW(key=abs))), ('builtins.max', lambda: ([1, 2], KW(key=abs))),
        ('builtins.min', lambda: (1, 2)), ('builtins.sum', lambda: ([1, 2], 3)),
        ('builtins.int', lambda: ('12', 16)), ('builtins.str', lambda: (b'ab', 'utf-8')),
        ('builtins.print', lambda: (1, 2, KW(sep='-', end='\n'))), ('builtins.repr', lambda: ([1],)),
        ('builtins.eval', lambda: ('1+2',)), ('builtins.exec', lambda: ('x = 1', {})),
        ('builtins.compile', lambda: ('x', 'f', 'eval')), ('builtins.hash', lambda: ((1, 'a'),)),
        ('builtins.pow', lambda: (3, 4, 5)), ('builtins.divmod', lambda: (7, 2)), ('builtins.round', lambda: (1.25, 1)),
        ('builtins.chr', lambda: (65,)), ('builtins.ord', lambda: ('a',)), ('builtins.hex', lambda: (255,)),
        ('builtins.range', lambda: (0, 10, 3)), ('builtins.zip', lambda: ([1], [2])),
        ('builtins.map', lambda: (abs, [1, -2])), ('builtins.enumerate', lambda: ([1], 5)),
        ('builtins.isinstance', lambda: (1, int)), ('builtins.getattr', lambda: ([], 'append')),
        ('builtins.setattr', lambda: (Evil(1, 'ret'), 'x', 1)), ('builtins.dir', lambda: ([],)),
        ('builtins.bytes.fromhex', lambda: ('0a0b',)), ('builtins.int.from_bytes', lambda: (b'\x01\x02', 'big')),
        ('builtins.int.to_bytes', lambda: (258, 2, 'little')), ('builtins.str.format', lambda: ('{} {:>5}', 1, 2)),
        ('builtins.bytearray.extend', lambda: (bytearray(b'a'), b'bc')),
        ('builtins.bytearray.append', lambda: (bytearray(b'a'), 5)),
        ('builtins.str.join', lambda: (',', ['a', 'b'])), ('builtins.bytes.join', lambda: (b',', [b'a', b'b'])),
        ('builtins.bytearray.replace', lambda: (bytearray(b'aba'), b'a', b'xyz')),
        ('builtins.bytes.split', lambda: (b'a b', None, 1)), ('builtins.bytes.decode', lambda: (b'ab', 'utf-8')),
        ('builtins.str.encode', lambda: ('ab', 'utf-8')), ('builtins.list.sort', lambda: ([3, 1], KW(key=abs))),
        ('builtins.memoryview.cast', lambda: (memoryview(bytearray(8)), 'I')),
        ('builtins.dict.fromkeys', lambda: ([1, 2], 0)), ('builtins.slice.indices', lambda: (slice(1, 9, 2), 5)),
        ('bytearray.extend', lambda: (b'abc',)), ('bytearray.find', lambda: (b'b', 1)),
        ('memoryview.cast', lambda: ('H',)), ('list.insert', lambda: (0, 5)), ('list.sort', lambda: (KW(key=abs),)),
    ],
    'struct': [
        ('struct.calcsize', lambda: ('<hI3s',)), ('struct.pack', lambda: ('<hI3s', 1, 2, b'abc')),
        ('struct.pack_into', lambda: ('<I', bytearray(8), 2, 5)), ('struct.unpack', lambda: ('<h', b'\x01\x02')),
        ('struct.unpack_from', lambda: ('<I', b'12345678', 2)), ('struct.pack', lambda: ('2s3x?f', b'ab', True, 1.5)),
        ('struct.unpack_from', lambda: ('>q', bytearray(16), KW(offset=-8))),
    ],
    'json': [
        ('json.dumps', lambda: ([1, {'a': 2.5}],)), ('json.loads', lambda: ('[1, 2, {"a": null}]',)),
        ('json.dump', lambda: ({'a': [1]}, _m('io').StringIO())), ('json.load', lambda: (_m('io').StringIO('[1]'),)),
        ('json.dumps', lambda: ([1], KW(separators=(',', ':')))), ('json.loads', lambda: (b'{"x": "\\u00e9"}',)),
    ],
    'msgpack': [
        ('msgpack.pack', lambda: ([1, 'a', b'b', {1: 2.5}], _m('io').BytesIO())),
        ('msgpack.unpack', lambda: (_m('io').BytesIO(b'\x93\x01\xa1a\xc4\x01b'),)),
        ('msgpack.pack', lambda: (Evil(1, 'ret'), _m('io').BytesIO(), KW(default=lambda o: 5))),
        ('msgpack.unpack', lambda: (_m('io').BytesIO(b'\xd4\x05A'), KW(ext_hook=lambda c, d: d))),
        ('msgpack.ExtType', lambda: (5, b'abc')),
    ],
    'binascii': [
        ('binascii.hexlify', lambda: (b'abc',)), ('binascii.hexlify', lambda: (b'abc', b':')),
        ('binascii.unhexlify', lambda: ('6162',)), ('binascii.a2b_base64', lambda: ('YWJj',)),
        ('binascii.b2a_base64', lambda: (b'abc', KW(newline=False))), ('binascii.crc32', lambda: (b'abc', 7)),
    ],
    'zlib': [
        ('zlib.decompress', lambda: (b'x\x9cK\xcb\xcf\x07\x00\x02\x82\x01E',)),
        ('zlib.decompress', lambda: (b'K\xcb\xcf\x07\x00', -15)), ('zlib.decompress', lambda: (b'x\x9c\x03\x00\x00\x00\x00\x01', 31)),
    ],
    're': [
        ('new', lambda: _m('re').compile('(a)(b*)?c')), ('new', lambda: _m('re').match('(a)(b)', 'abx')),
        ('new', lambda: _m('re').compile(b'[a-c]+')),
        ('re.compile', lambda: ('a(b|c)*d',)), ('re.match', lambda: ('a(b)', 'abc')), ('re.search', lambda: ('b+', 'abbc')),
        ('re.sub', lambda: ('a', 'x\\0', 'banana', 2)), ('re.sub', lambda: ('(a)', lambda m: m.group(1), 'aa')),
        ('match.group', lambda: (1,)), ('match.span', lambda: (0,)), ('match.start', lambda: (2,)),
        ('re.sub', lambda: ('x', 'aabc')), ('re.split', lambda: ('aabcd', 1)), ('re.search', lambda: ('xac', 1)),
    ],
    'io': [
        ('new', lambda: _m('io').BytesIO(b'abcdef')), ('new', lambda: _m('io').StringIO('abc\ndef')),
        ('io.BytesIO', lambda: (b'abc',)), ('io.StringIO', lambda: ('x\ny',)), ('io.BytesIO', lambda: (10,)),
        ('BytesIO.read', lambda: (3,)), ('BytesIO.readinto', lambda: (bytearray(4),)), ('BytesIO.write', lambda: (b'xy',)),
        ('BytesIO.seek', lambda: (2, 1)), ('BytesIO.readline', lambda: (2,)), ('StringIO.write', lambda: ('é',)),
        ('StringIO.read', lambda: (2,)), ('StringIO.seek', lambda: (1,)), ('io.open', lambda: ('/x.txt', 'w')),
    ],
    'array': [
        ('new', lambda: _m('array').array('h', [1, 2, 3])), ('new', lambda: _m('array').array('d')),
        ('array.array', lambda: ('i', [1, 2])), ('array.array', lambda: ('B', b'abc')), ('array.array', lambda: ('q', range(5))),
        ('array.append', lambda: (5,)), ('array.extend', lambda: ([1, 2],)),
    ],
    'collections': [
        ('new', lambda: _m('collections').deque((1, 2), 5)), ('new', lambda: _m('collections').OrderedDict(a=1)),
        ('collections.deque', lambda: ([1, 2, 3], 2)), ('collections.namedtuple', lambda: ('P', 'a b')),
        ('collections.namedtuple', lambda: ('Q', ['x', 'y'])), ('deque.append', lambda: (1,)), ('deque.extend', lambda: ([1, 2],)),
        ('OrderedDict.move_to_end', lambda: ('a', False)), ('OrderedDict.update', lambda: ({'b': 2},)),
    ],
    'aesio': [
        ('new', lambda: _m('aesio').AES(b'k' * 16, 1)), ('new', lambda: _m('aesio').AES(b'k' * 32, 2, b'i' * 16)),
        ('new', lambda: _m('aesio').AES(b'k' * 24, 6, b'i' * 16)),
        ('aesio.AES', lambda: (b'k' * 16, 2, b'v' * 16)), ('AES.encrypt_into', lambda: (b'p' * 16, bytearray(16))),
        ('AES.decrypt_into', lambda: (b'p' * 32, bytearray(32))), ('AES.rekey', lambda: (b'q' * 16, b'w' * 16)),
    ],
    '_asyncio': [
        ('new', lambda: _m('_asyncio').TaskQueue()), ('new', lambda: _m('_asyncio').Task(_coro())),
        ('new', lambda: _m('_asyncio').Task(_coro(), {})),
        ('_asyncio.Task', lambda: (_coro(),)), ('TaskQueue.push', lambda: (_m('_asyncio').Task(_coro()), 5)),
        ('TaskQueue.remove', lambda: (_m('_asyncio').Task(_coro()),)),
    ],
    'select': [
        ('new', lambda: _m('select').poll()), ('poll.register', lambda: (_m('io').BytesIO(), 1)),
        ('poll.modify', lambda: (_m('io').BytesIO(), 4)), ('poll.unregister', lambda: (_m('io').BytesIO(),)),
    ],
    'time': [
        ('new', lambda: _m('time').localtime()), ('time.localtime', lambda: (2**30,)),
        ('time.mktime', lambda: ((2024, 2, 29, 12, 0, 0, 0, 0, -1),)), ('time.struct_time', lambda: ((2000, 1, 1, 0, 0, 0, 0, 1, 0),)),
    ],
    'rtc': [('new', lambda: _m('rtc').RTC())],
    'random': [
        ('random.getrandbits', lambda: (32,)), ('random.randrange', lambda: (0, 100, 7)), ('random.randint', lambda: (1, 6)),
        ('random.choice', lambda: ([1, 2],)), ('random.uniform', lambda: (1.0, 2.0)), ('random.seed', lambda: (5,)),
    ],
    'math': [('math.frexp', lambda: (1.5,)), ('math.ldexp', lambda: (1.5, 3)), ('math.log', lambda: (8, 2)),
             ('math.pow', lambda: (2, 0.5)), ('math.atan2', lambda: (1, 2))],
    'traceback': [
        ('traceback.format_exception', lambda: (ValueError('x'),)),
        ('traceback.print_exception', lambda: (ValueError('y'), KW(file=_m('io').StringIO(), limit=1))),
    ],
    'warnings': [('warnings.warn', lambda: ('careful', Warning)), ('warnings.simplefilter', lambda: ('ignore',))],
    'codeop': [('codeop.compile_command', lambda: ('x = 1', '<input>', 'single'))],
    'rainbowio': [('rainbowio.colorwheel', lambda: (100,))],
    'atexit': [('atexit.register', lambda: (len, 'ab')), ('atexit.unregister', lambda: (len,))],
    'os': [('os.stat', lambda: ('/',)), ('os.listdir', lambda: ('/',)), ('os.urandom', lambda: (8,)),
           ('os.getenv', lambda: ('X', 'd')), ('os.statvfs', lambda: ('/',))],
    'locale': [('locale.getlocale', lambda: ())],
    # The board's modules, on the parts of PARTS in run_hostile.py.
    'digitalio': [
        ('new', lambda: _m('digitalio').DigitalInOut(_pin('P0_5'))),
        ('new', lambda: _m('digitalio').DigitalInOut(_pin('LED0'))),
        ('digitalio.DigitalInOut', lambda: (_pin('P0_6'),)),
        ('DigitalInOut.switch_to_output', lambda: (True, _m('digitalio').DriveMode.OPEN_DRAIN)),
        ('DigitalInOut.switch_to_input', lambda: (_m('digitalio').Pull.UP,)),
    ],
    'busio': [
        ('new', lambda: _m('busio').I2C(_pin('P2_8'), _pin('P2_7'))),
        ('new', lambda: _m('busio').SPI(_pin('P1_26'), MOSI=_pin('P1_29'), MISO=_pin('P1_28'))),
        ('new', lambda: _m('busio').UART(_pin('P2_14'), _pin('P2_16'), baudrate=115200, timeout=0.01)),
        ('busio.UART', lambda: (_pin('P1_9'), _pin('P1_10'), KW(baudrate=9600, timeout=0))),
        ('busio.I2C', lambda: (_pin('P0_31'), _pin('P0_30'), KW(frequency=400000, timeout=300))),
        ('I2C.writeto', lambda: (0x50, b'\x00abc')), ('I2C.readfrom_into', lambda: (0x48, bytearray(4))),
        ('I2C.writeto_then_readfrom', lambda: (0x48, b'\x00', bytearray(2), KW(in_start=1))),
        ('I2C.writeto', lambda: (0x50, bytearray(b'\x10xyz'), KW(start=1, end=3))), ('I2C.probe', lambda: (0x50,)),
        ('SPI.configure', lambda: (KW(baudrate=1000000, polarity=0, phase=0, bits=8),)),
        ('SPI.write', lambda: (b'\x9f\x00\x00',)), ('SPI.readinto', lambda: (bytearray(4), KW(write_value=3))),
        ('SPI.write_readinto', lambda: (b'\x9f\x00\x00\x00', bytearray(4))),
        ('UART.write', lambda: (b'hello',)), ('UART.read', lambda: (3,)), ('UART.readinto', lambda: (bytearray(8),)),
        ('UART.readline', lambda: ()),
    ],
    'bitbangio': [
        ('new', lambda: _m('bitbangio').I2C(_pin('P1_12'), _pin('P1_13'))),
        ('new', lambda: _m('bitbangio').SPI(_pin('P1_4'), _pin('P1_5'), _pin('P1_6'))),
        ('I2C.writeto', lambda: (0x50, b'\x00ab')), ('I2C.scan', lambda: ()),
        ('SPI.write_readinto', lambda: (b'\x01\x02', bytearray(2))),
    ],
    'onewireio': [('new', lambda: _m('onewireio').OneWire(_pin('P1_2'))), ('OneWire.write_bit', lambda: (1,))],
    'touchio': [('new', lambda: _m('touchio').TouchIn(_pin('P1_3'))), ('touchio.TouchIn', lambda: (_pin('P1_3'),))],
    'supervisor': [('supervisor.get_setting', lambda: ('KORVANE_X', 5)), ('supervisor.ticks_ms', lambda: ())],
    'storage': [('new', lambda: _m('storage').getmount('/')), ('VfsFat.open', lambda: ('/h.txt', 'w')),
                ('VfsFat.stat', lambda: ('/',)), ('VfsFat.ilistdir', lambda: ('/',)), ('VfsFat.mkdir', lambda: ('/d',))],
    'usb_hid': [('Device.send_report', lambda: (bytes(8),)), ('Device.get_last_received_report', lambda: (0,))],
    'usb_midi': [('PortOut.write', lambda: (b'\x90\x3c\x64',)), ('PortIn.read', lambda: (3,)),
                 ('PortIn.readinto', lambda: (bytearray(3),))],
    'usb_cdc': [('Serial.write', lambda: (b'x',)), ('Serial.read', lambda: (1,))],
    'microcontroller': [('new', lambda: _m('microcontroller').nvm), ('bytearray.__getitem__', lambda: (slice(0, 4),))],
}

LIARS = liar_types()
main()
