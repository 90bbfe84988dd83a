# Every way out of try/finally, try/except and loops, logged in order.
log = []

def exits(kind):
    for i in range(3):
        try:
            try:
                if kind == 'break' and i == 1:
                    break
                if kind == 'continue' and i == 0:
                    continue
                if kind == 'return' and i == 1:
                    return 'ret'
                if kind == 'raise' and i == 2:
                    raise ValueError('v')
                log.append((kind, 'body', i))
            except ValueError as e:
                log.append((kind, 'except', str(e)))
            else:
                log.append((kind, 'else', i))
            finally:
                log.append((kind, 'inner-finally', i))
        finally:
            log.append((kind, 'outer-finally', i))
    return 'end'

for kind in ['fall', 'break', 'continue', 'return', 'raise']:
    log.append(exits(kind))
for entry in log:
    print(entry)

def nested_loops():
    out = []
    for i in range(3):
        j = 0
        while True:
            j += 1
            if j > i:
                break
            if j == 2:
                continue
            out.append((i, j))
        else:
            out.append('never')
    else:
        out.append('for-else')
    return out

print(nested_loops())

def finally_override():
    try:
        return 1
    finally:
        return 2

def finally_swallows():
    for i in range(2):
        try:
            raise KeyError(i)
        finally:
            break
    return 'swallowed'

print(finally_override(), finally_swallows())

def reraise():
    try:
        try:
            1 // 0
        except ZeroDivisionError:
            raise
    except ZeroDivisionError:
        return 'reraised'

print(reraise())

def context():
    try:
        try:
            {}[1]
        except KeyError:
            [][1]
    except IndexError as e:
        return e.__context__.__class__.__name__

print(context())

def chained():
    try:
        raise IndexError('a') from KeyError('b')
    except IndexError as e:
        return e.__cause__.__class__.__name__

print(chained())

n = 0
while n < 5:
    n += 1
    if n % 2:
        continue
    print('even', n)

print([x for x in range(10) if x % 3 == 0])
print(1 if n else 2, n and 0 or 'or')

# A loop left only by a break out of an except handler.
n = 0
while True:
    try:
        n += 1
        raise ValueError
    except ValueError:
        if n > 2:
            break
print('left after', n)

# raise ... from: the cause is None or an exception (a class is
# instantiated); anything else is refused with a TypeError. Classes of the
# program keep their cause and context as the built-in ones do.
class AppError(Exception):
    pass


for cause in (None, KeyError, KeyError('k'), 5, 'text', AppError):
    for exc in (ValueError, AppError):
        try:
            raise exc('x') from cause
        except TypeError as e:
            print('TypeError', e.__cause__)
        except Exception as e:
            print(type(e).__name__, type(e.__cause__).__name__, e.__cause__.args if e.__cause__ else '',
                  e.__suppress_context__)
try:
    try:
        raise KeyError(1)
    except KeyError:
        raise AppError(2)
except AppError as e:
    print('context', type(e.__context__).__name__, e.__cause__)
