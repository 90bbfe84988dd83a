e = ValueError('x')
for i in range(100000):
    try: raise e
    except ValueError: pass
print(len(str(e)))
def rec(n):
    if n == 0: raise e
    rec(n - 1)
for i in range(100):
    try: rec(20)
    except ValueError: pass
print('done')
