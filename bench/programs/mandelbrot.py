# The Mandelbrot set on a grid: for each point c, iterate z = z*z + c until
# |z| > 2 or a limit; plain float arithmetic in a tight loop. Prints how many
# points stay bounded and the sum of the escape counts. The grid's points are
# exact in single precision too (a power-of-two grid), but points near the
# set's edge may escape an iteration apart in single and double precision, so
# the figures agree within a small tolerance rather than exactly.
def escape_count(cr, ci, limit):
    zr = zi = 0.0
    for n in range(limit):
        zr2 = zr * zr
        zi2 = zi * zi
        if zr2 + zi2 > 4.0:
            return n
        zi = 2.0 * zr * zi + ci
        zr = zr2 - zi2 + cr
    return limit


SIZE = 512  # emulated target: 32
LIMIT = 50
inside = 0
total = 0
for y in range(SIZE):
    ci = 2.0 * y / SIZE - 1.0
    for x in range(SIZE):
        cr = 2.5 * x / SIZE - 2.0
        n = escape_count(cr, ci, LIMIT)
        if n == LIMIT:
            inside += 1
        total += n
print(inside, total)
