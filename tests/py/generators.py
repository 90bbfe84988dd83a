# Generator protocol: values, return, send, throw, close, yield from,
# generator expressions, re-entry and exhaustion.


def counter(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("got", got)
    return "done"


print(list(counter(4)))

# send: the first resumption must send None; later ones deliver the value.
it = counter(3)
try:
    it.send(1)
except TypeError:
    print("TypeError on first non-None send")
print(it.send(None), it.send("a"), next(it))
try:
    it.send("b")
except StopIteration as e:
    print("stop value", e.value, e.args)
# A finished generator stops at once, every time.
print(list(it), list(it))


# Return values: None gives a StopIteration without arguments.
def returns(v):
    yield 1
    return v


for v in (None, 5, (1, 2)):
    g = returns(v)
    next(g)
    try:
        next(g)
    except StopIteration as e:
        print("returned", repr(e.value), e.args)


# Arguments are bound (and checked) at call time, before the body runs.
def needs(a, b=2, *rest, k):
    print("body runs")
    yield a + b + k + len(rest)


try:
    needs(1)
except TypeError:
    print("TypeError at call")
g = needs(1, k=3)
print("created")
print(next(g))


# throw: caught inside and the generator goes on; uncaught it propagates and
# finishes the generator; a finally block runs.
def catcher():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            print("caught", e)
            yield "recovered"
        finally:
            print("finally")


g = catcher()
print(next(g))
print(g.throw(ValueError("x")))
print(next(g))
try:
    g.throw(KeyError("k"))
except KeyError as e:
    print("propagated", e.args)
print(list(g))

g = catcher()
next(g)
print(g.throw(ValueError, ValueError("two-arg")))
g.close()

# A bad throw argument is the caller's error: the generator stays suspended
# where it was.
class BadInit(Exception):
    def __init__(self):
        raise KeyError("in constructor")


g = counter(3)
next(g)
for bad in (5, "text", int):
    try:
        g.throw(bad)
    except TypeError:
        print("TypeError for", type(bad).__name__)
print(next(g))
try:
    g.throw(BadInit)
except KeyError as e:
    print("constructor raised", e.args)

# throw into a generator that has not started raises at its first line.
g = counter(2)
try:
    g.throw(IndexError("early"))
except IndexError as e:
    print("early throw", e)
print(list(g))


# close: runs finally blocks; a finished or fresh generator closes quietly;
# yielding again is an error; another exception escapes.
def cleanup():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup ran")


g = cleanup()
next(g)
print(g.close())
print(g.close(), list(g))
print(cleanup().close())


def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2


g = stubborn()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError", e)


def raises_on_close():
    try:
        yield 1
    except GeneratorExit:
        raise OSError("while closing")


g = raises_on_close()
next(g)
try:
    g.close()
except OSError as e:
    print("close raised", e)


def swallow_exit():
    try:
        yield 1
    except GeneratorExit:
        print("saw GeneratorExit")
        return 7


g = swallow_exit()
next(g)
print(g.close())


# A StopIteration raised in the body becomes RuntimeError.
def leaks():
    yield 1
    raise StopIteration(9)


g = leaks()
next(g)
try:
    next(g)
except RuntimeError as e:
    print("RuntimeError", e)


# Re-entering a running generator.
def reenter():
    yield next(me)


me = reenter()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)


# yield from: values pass through, send and throw reach the delegate, its
# return value is the expression's value; also over plain iterables.
def inner():
    total = 0
    while True:
        try:
            v = yield total
        except KeyError:
            print("inner caught KeyError")
            continue
        if v is None:
            return total
        total += v


def outer():
    r = yield from inner()
    print("inner returned", r)
    r = yield from [10, 20]
    print("list gave", r)
    return "outer done"


g = outer()
print(next(g), g.send(3), g.send(4))
print(g.throw(KeyError))
print(next(g))
print(next(g))
try:
    next(g)
except StopIteration as e:
    print(e.value)

# An exception the delegate does not catch propagates through yield from.
g = outer()
next(g)
try:
    g.throw(ZeroDivisionError("deep"))
except ZeroDivisionError as e:
    print("through yield from", e)

# close reaches the delegate's finally.
def delegating():
    yield from cleanup()


g = delegating()
next(g)
g.close()
print("closed delegate")


# Nested delegation, three levels deep.
def leaf(n):
    for i in range(n):
        yield i
    return n


def mid(n):
    a = yield from leaf(n)
    b = yield from leaf(a + 1)
    return a + b


def top():
    r = yield from mid(2)
    yield "sum", r


print(list(top()))


# Generator expressions: lazy, early-bound first iterable, scoping.
xs = [1, 2, 3]
ge = (x * 10 for x in xs if x != 2)
xs = []
print(list(ge), list(ge))
print(sum(a * b for a in range(4) for b in range(a)))
print(max((len(w), w) for w in "the quick brown fox".split()))
print(sorted(dict((k, v) for k, v in zip("abc", range(3))).items()))
y = 100
print(list(x + y for x in range(3)))
ge = (1 / x for x in [1, 0])
print(next(ge))
try:
    next(ge)
except ZeroDivisionError:
    print("ZeroDivisionError inside genexpr")


# Generators as methods, with closures and in class bodies.
class Tree:
    def __init__(self, v, *kids):
        self.v = v
        self.kids = kids

    def walk(self):
        yield self.v
        for k in self.kids:
            yield from k.walk()

    def __iter__(self):
        return self.walk()


t = Tree(1, Tree(2, Tree(3)), Tree(4))
print(list(t), sorted(t, reverse=True))


def make_gen(step):
    def gen(n):
        i = 0
        while i < n:
            yield i
            i += step
    return gen


print(list(make_gen(3)(10)))


# Unpacking, zip, enumerate and in over generators.
a, b, c = counter(3)
print(a, b, c, 2 in counter(5), list(enumerate(counter(2))), list(zip(counter(3), "xy")))


# Unbounded delegation ends in a clean error, not a crash.
def endless(n):
    yield from endless(n + 1)


try:
    next(endless(0))
except RuntimeError:
    print("deep delegation stopped")


# Suspending inside an except block keeps the handled exception for a bare
# raise after resumption, whatever the caller handled in between.
def in_handler():
    try:
        raise KeyError("a")
    except KeyError:
        yield "in handler"
        try:
            raise
        except KeyError as e:
            yield ("reraised", e.args)
    yield "after"


x = in_handler()
print(next(x))
try:
    raise ValueError("outside")
except ValueError:
    print(next(x))
print(next(x))


# with blocks see close and throw as an exit; a return in finally wins.
class CM:
    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, *exc):
        print("exit", exc[0].__name__ if exc[0] else None)
        return False


def with_gen():
    with CM():
        yield 1
        yield 2


y = with_gen()
next(y)
y.close()
y = with_gen()
next(y)
try:
    y.throw(OSError)
except OSError:
    print("OSError out of with")


def finally_returns():
    try:
        yield 1
    finally:
        return "from finally"


z = finally_returns()
next(z)
try:
    next(z)
except StopIteration as e:
    print(e.value)
print(iter(z) is z, [list(lam()) for lam in [lambda: (yield 5)]], [list(q) for q in [(i for _ in range(2)) for i in range(3)]])
