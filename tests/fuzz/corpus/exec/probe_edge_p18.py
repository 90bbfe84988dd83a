class H:
    def __hash__(s): return 'x'
try: hash(H())
except TypeError as e: print(e)
