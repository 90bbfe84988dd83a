def attempt(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
        print('ok')
    except TypeError as e:
        print(e)

attempt(getattr, 1, 'a', 2, 3)
attempt(divmod, 1)
attempt(map, abs)
attempt(filter, None)
attempt(reversed)
attempt(enumerate)
attempt(enumerate, [], stop=1)
attempt(print, 1, sepp='')
attempt(print, 1, sep=1)
attempt(sorted, [], len)
attempt(chr, 'a')
attempt(ord, 'ab')
attempt(ord, '')
attempt(ord, b'')
attempt(isinstance, 1, 2)
attempt(issubclass, 1, int)
attempt(getattr, 1, 2)
