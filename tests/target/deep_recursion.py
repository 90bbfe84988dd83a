# The board's machine stack is 24 KiB and its Python stack 2 KiB: running
# out of either is an exception the script can catch, never a crash.
def down(n):
    return down(n + 1) + 1


try:
    down(0)
except RuntimeError:
    print("call depth: caught")

nested = []
for i in range(5000):
    nested = [nested]
try:
    repr(nested)
except RuntimeError:
    print("repr depth: caught")
print("still running", len(nested))
