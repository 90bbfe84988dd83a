class I:
    def __index__(s): return 2**100
try: [1,2][I()]
except (IndexError, OverflowError) as e: print(type(e))
class J:
    def __index__(s): return 'x'
try: [1][J()]
except TypeError as e: print(e)
