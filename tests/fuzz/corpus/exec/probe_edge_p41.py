def f():
    while True:
        try:
            try:
                raise ValueError
            finally:
                break
        except ValueError:
            return 'caught'
    return 'broke'
print(f())
