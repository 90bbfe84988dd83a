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
