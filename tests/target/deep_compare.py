# Comparing and hashing deeply nested containers recurse on the machine
# stack, which is 24 KiB on the board: too deep must be a RuntimeError, never
# an overflow into the memory below the stack.
def nest_list(n):
    x = []
    for i in range(n):
        x = [x]
    return x


def nest_tuple(n):
    x = ()
    for i in range(n):
        x = (x,)
    return x


def nest_dict(n):
    x = {}
    for i in range(n):
        x = {1: x}
    return x


for name, make in (("list", nest_list), ("tuple", nest_tuple), ("dict", nest_dict)):
    a, b = make(5000), make(5000)
    try:
        print(name, "==", a == b)
    except RuntimeError:
        print(name, "==: RuntimeError")
    print(name, "shallow ==", make(30) == make(30), make(30) == make(29))

# The host's own Python hashes deep tuples without a limit; here either
# outcome is right as long as the run goes on.
try:
    hash(nest_tuple(5000))
except RuntimeError:
    pass
print("hash: survived")
