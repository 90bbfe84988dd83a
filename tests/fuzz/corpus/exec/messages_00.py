def unbound():
    v = v + 1

def show(f):
    try:
        f()
    except Exception as e:
        print(e.__class__.__name__ + ':', e)

show(lambda: undefined_name)
show(unbound)
show(lambda: 1 + 'a')
show(lambda: -'a')
show(lambda: [a for a, b in [(1, 2, 3)]])
show(lambda: [a for a, b, c in [(1,)]])
show(lambda: [a for a, *b, c in [(1,)]])
show(lambda: (1).missing)
show(lambda: int.missing)
show(lambda: 5())
show(lambda: iter(5))
raise KeyError('the end')
