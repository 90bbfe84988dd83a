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
