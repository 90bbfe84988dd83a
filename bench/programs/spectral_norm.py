# The spectral norm of an infinite matrix, truncated: nested float loops with
# a division per element.
def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def times(u, transpose):
    n = len(u)
    out = []
    for i in range(n):
        total = 0.0
        for j in range(n):
            total += (eval_a(j, i) if transpose else eval_a(i, j)) * u[j]
        out.append(total)
    return out


def times_transposed(u):
    return times(times(u, False), True)


n = 250  # emulated target: 24
u = [1.0] * n
for _ in range(10):
    v = times_transposed(u)
    u = times_transposed(v)
vbv = vv = 0.0
for ue, ve in zip(u, v):
    vbv += ue * ve
    vv += ve * ve
print("%.5f" % ((vbv / vv) ** 0.5))
