g = globals()
g.clear()
try: print(1)
except NameError as e: pass
__builtins__ = 5
try: len([])
except Exception as e: pass
