# Imports from a directory on sys.path: modules, packages with and without an
# __init__, relative imports, circular imports, re-running a module whose
# import failed.
import sys

sys.path.append(sys.path[0] + "/lib")

import plain

print(plain.VALUE, plain.double(4), plain.__name__, plain.not_defined)
import plain as again

print(again is plain, sys.modules["plain"] is plain)
from plain import double, VALUE

print(double(VALUE))

import pkg

print(pkg.NAME, pkg.helper.NAME, pkg.__name__, sys.modules["pkg.helper"] is pkg.helper)
import pkg.sub.deep

print(pkg.sub.deep.X, pkg.sub.helper is pkg.helper)
from pkg.sub import deep

print(deep is pkg.sub.deep)
import bare.leaf

print(bare.leaf.Y, "bare.leaf" in sys.modules)

print(__import__("pkg.sub.deep") is pkg, __import__("pkg.sub.deep", None, None, ["X"]) is deep)

import circ_a

print(circ_a.A, circ_a.A2, circ_a.b.B, circ_a.b.seen_a, circ_a.b.seen_a2)

for attempt in range(2):
    try:
        import failing
    except ValueError as e:
        print("failing:", e, "failing" in sys.modules)

# A source file is preferred to a compiled file of the same name.
import both
