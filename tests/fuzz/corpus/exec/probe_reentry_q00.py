for t in [int, str, list, dict, tuple, object, type, BaseException, ValueError, range, bool, float, bytes, set, frozenset, slice, property, staticmethod, classmethod, super, type(None), type(len), type(print), type(lambda: 0), type((x for x in [])), type(iter([])), type({}.keys()), type(1j), type(...), type(NotImplemented), zip, map, filter, enumerate, reversed]:
    for n in ['x', '__add__', 'append', '__name__', '__init__', '__dict__', 'join', '__class__', '__doc__', '__module__', 'mro', '__bases__', '__call__']:
        try: setattr(t, n, 5)
        except Exception as e: pass
        try: delattr(t, n)
        except Exception as e: pass
        try: getattr(t, n)
        except Exception as e: pass
print(int.__add__(1, 2), str.join('-', 'ab'), list.append, [].append(1))
