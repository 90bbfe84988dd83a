def f(*a, **k): return a, k
print(f(*range(300)), f(**{str(i): i for i in range(100)}))
try: f(**{1: 2})
except TypeError as e: print(e)
try: f(*1)
except TypeError as e: print(e)
try: f(**1)
except TypeError as e: print(e)
def g(a, b=1, *, c, d=2): return a+b+c+d
for call in ["g()", "g(1)", "g(1, c=1, e=1)", "g(1, 2, 3, c=4)", "g(1, a=1, c=1)", "g(c=1, a=1)"]:
    try: print(eval(call))
    except TypeError as e: print(call, e)
