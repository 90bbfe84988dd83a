n = 0
print(1 if n else 2, n and 0 or 'or')

n = 0
while True:
    try:
        n += 1
        raise ValueError
    except ValueError:
        if n > 2:
            break
print('left after', n)
