for m in ['sys', 'builtins', 'gorsk', 'gc', 'errno', 'array', 'collections', 'io', 'json', 're', 'select', 'binascii', 'os', 'time', 'math', 'struct', 'random', '__main__', 'supervisor', 'board', 'microcontroller', 'storage']:
    try:
        mod = __import__(m)
        for n in dir(mod):
            try:
                v = getattr(mod, n)
                repr(v)
                setattr(mod, n, v)
            except Exception: pass
        try: mod.__dict__['zz'] = 1
        except Exception as e: print(m, 'dict', type(e).__name__)
        try: mod.zz = 1; del mod.zz
        except Exception as e: print(m, 'attr', type(e).__name__)
        print(m, 'ok')
    except ImportError: pass
