for e in ["'%.1000f' % 1.0", "format(1.0, '.500f')", "format(1e300, 'f')", "format(1e38, '.60e')", "'%.100g' % 1e-300", "format(12345, ',d')", "format(-0.0, '+010.3e')", "'%e' % 1e308", "format(1.5, '100000.3f')", "'%-*s|' % (-5, 'a')", "format(2**200, 'x')", "format(-2**200, ',')", "format(10**50, '.3e')", "'%c' % 0x110000", "format(1.0, '.2147483647f')"]:
    try: print(len(eval(e)))
    except Exception as ex: print(e, type(ex).__name__)
