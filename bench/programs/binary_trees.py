# Binary trees: allocate complete binary trees of many depths, walk each to
# count its nodes, and let it go; one long-lived tree stays throughout. A test
# of allocation and collection: a node is a pair of its two subtrees (None
# for a leaf's).
def make(depth):
    if depth == 0:
        return (None, None)
    depth -= 1
    return (make(depth), make(depth))


def check(node):
    left, right = node
    if left is None:
        return 1
    return 1 + check(left) + check(right)


MIN_DEPTH = 4
MAX_DEPTH = 12  # emulated target: 6

stretch = MAX_DEPTH + 1
print("stretch tree of depth %d\t check: %d" % (stretch, check(make(stretch))))

long_lived = make(MAX_DEPTH)
for depth in range(MIN_DEPTH, MAX_DEPTH + 1, 2):
    iterations = 8 << (MAX_DEPTH - depth + MIN_DEPTH)
    total = 0
    for _ in range(iterations):
        total += check(make(depth))
    print("%d\t trees of depth %d\t check: %d" % (iterations, depth, total))
print("long lived tree of depth %d\t check: %d" % (MAX_DEPTH, check(long_lived)))
