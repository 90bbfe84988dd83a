# Source and class hierarchies nested deeper than the board's 23.5 KiB of
# machine stack allows: compiling and looking names up end in RuntimeError,
# never in an overflow into the memory below the stack.
def nested(depth, start, nest):
    s = start
    for i in range(depth):
        s = nest(s)
    return s


def attempt(name, action):
    try:
        action()
        print(name, "ran")
    except RuntimeError as e:
        print(name, "RuntimeError:", e)


for name, start, nest, run, depth in (
    ("assignment targets", "a", lambda s: "(" + s + ",)", lambda s: exec(s + " = " + s.replace("a", "1")), 1500),
    ("del targets", "a", lambda s: "(" + s + ",)", lambda s: exec("del " + s, {"a": 1}), 1500),
    ("constant tuples", "1", lambda s: "(" + s + ",)", lambda s: exec("x = " + s + "\ny = " + s), 1500),
):
    src = nested(depth, start, nest)
    attempt(name, lambda: run(src))
    # A shallow one compiles.
    attempt(name, lambda: run(nested(20, start, nest)))


# Every class here has two bases, its predecessor first: making one walks
# the bases before it, and so does the lookup of a name the chain lacks.
class Mixin:
    pass


def build(depth):
    top = object
    for i in range(depth):
        top = type("C", (top, Mixin), {})
    return top


try:
    top = build(3000)
    print("3000 classes made")
except RuntimeError as e:
    print("making 3000 classes: RuntimeError:", e)
top = build(200)
attempt("lookup through 200 classes", lambda: top().__class__)
attempt("isinstance through 200 classes", lambda: isinstance(top(), int))
