class A: pass
a = A()
for n in ['__class__', '__dict__', '__init__', '__eq__', '__hash__', '__module__', '__name__', '__qualname__', '__bases__', '__mro__']:
    for target in [a, A]:
        try: setattr(target, n, 5)
        except Exception as e: print(n, type(e).__name__)
        try: repr(target); hash(target); target == target; str(target)
        except Exception as e: print('use', n, type(e).__name__)
