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
