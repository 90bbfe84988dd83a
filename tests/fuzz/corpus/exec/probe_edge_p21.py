for e in ["'a'*(2**31)", "[0]*(2**30)", "bytes(2**31)", "'%*d' % (2**31, 1)", "'{:2147483648}'.format(1)", "'x'.center(2**31)", "(1).to_bytes(2**31, 'big')", "'x'*-1", "[1]*(2**62)", "'ab'*(2**30)", "b'ab'*(2**31-1)", "(1,)*(2**29)"]:
    try: eval(e)
    except Exception as ex: print(e, type(ex).__name__)
