def full(a, b=2, *args, c, d=4, **kw):
    pass
def plain(a, b):
    pass
def defaults(a, b=5, c=6):
    pass
def kwonly(a, *, k):
    pass
def star(*args):
    pass

def attempt(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
        print('ok')
    except TypeError as e:
        print(e)

attempt(full, 1, a=1, c=2)
attempt(full, 1)
attempt(full, c=1)
attempt(full, b=1, c=1)
attempt(full, 1, c=1, **{'z': 1})
attempt(plain)
attempt(plain, 1, 2, 3)
attempt(plain, 1, x=2)
attempt(plain, a=1)
attempt(plain, b=1)
attempt(defaults)
attempt(defaults, 1, 2, 3, 4)
attempt(kwonly, 1)
attempt(kwonly, 1, j=2)
attempt(star, a=1)
attempt(len)
attempt(len, 1, 2)
attempt(len, [], x=1)
attempt(getattr, 1)
