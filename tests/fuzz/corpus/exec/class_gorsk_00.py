class A:
    who = "A"

    def f(self):
        return "A.f"


class B(A):
    pass


class E(A):
    who = "E"

    def f(self):
        return "E.f"


class D(B, E):
    pass


print(D.who, D().who, D().f())


class Pt:
    def __init__(self):
        self.a = 1


p = Pt()
for key in ["a", "b"]:
    try:
        p.__dict__[key] = 3
    except TypeError:
        print("TypeError: the copy is read-only")
p.__dict__.update({"a": 4}) if False else None
print(p.a, hasattr(p, "b"), p.__dict__)


class NoSuper(list):
    def __init__(self, items):
        self.note = "made"


ns = NoSuper([7, 8])
print(list(ns), ns.note, len(ns))


class Early(list):
    def __init__(self):
        self.append(1)
