class A:
    def __getattribute__(s, n): return 1
    def __setattr__(s, n, v): object.__setattr__(s, n, v)
a = A(); a.x = 5; print(a.x, a.y)
