def g():
    yield g_obj.throw(ValueError)
g_obj = g()
try: next(g_obj)
except Exception as e: print(type(e).__name__)
def h():
    h_obj.close()
    yield 1
h_obj = h()
try: next(h_obj)
except Exception as e: print(type(e).__name__)
def k():
    yield k_obj.send(None)
k_obj = k()
try: next(k_obj)
except Exception as e: print(type(e).__name__)
def m():
    try:
        yield 1
    finally:
        m_obj.close()
m_obj = m(); next(m_obj)
try: m_obj.close()
except Exception as e: print(type(e).__name__)
def p():
    x = yield
    yield x
p_obj = p()
try: p_obj.send(5)
except TypeError as e: print(e)
p_obj.pend_throw(ValueError()) if hasattr(p_obj, 'pend_throw') else None
try: next(p_obj)
except Exception as e: print(type(e).__name__)
