class H:
    def __hash__(s): return 2**100
print(hash(H()))
