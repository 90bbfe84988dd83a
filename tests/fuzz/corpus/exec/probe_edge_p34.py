class A:
    @property
    def p(s): return s.p
try: A().p
except RuntimeError as e: print(e)
