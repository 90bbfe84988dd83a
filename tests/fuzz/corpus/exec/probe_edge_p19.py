class L:
    def __len__(s): return -1
try: len(L())
except ValueError as e: print(e)
class L2:
    def __len__(s): return 2**100
try: len(L2())
except (OverflowError, TypeError) as e: print(e)
try: list(L2())
except Exception as e: print(type(e))
