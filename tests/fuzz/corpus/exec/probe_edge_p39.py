def f():
    try:
        return 1
    finally:
        try:
            raise ValueError
        except ValueError:
            pass
        for i in range(3):
            try:
                continue
            finally:
                break
print(f())
