def f():
    for i in range(3):
        with open_ctx() as x:
            try:
                return i
            finally:
                continue
class open_ctx:
    def __enter__(s): return s
    def __exit__(s, *a): return True
print(f())
