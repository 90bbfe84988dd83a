import sys
for n in ['x', 'path', 'argv', 'modules', '__name__', '__dict__', 'maxsize', 'stdout', 'exit', 'implementation', 'version', 'byteorder']:
    try: setattr(sys, n, 5)
    except Exception as e: print('set', n, type(e).__name__)
    try: delattr(sys, n)
    except Exception as e: print('del', n, type(e).__name__)
    try: getattr(sys, n)
    except Exception as e: print('get', n, type(e).__name__)
