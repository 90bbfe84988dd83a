# Fannkuch-redux: every permutation of 1..n, generated in place by a counter
# of rotations; for each, the number of prefix reversals ("flips") it takes
# until 1 comes first. Prints a signed checksum of the flip counts and the
# largest count. Small-integer list work: indexing, slicing, swapping.
def fannkuch(n):
    perm = list(range(n))
    count = [0] * n
    max_flips = 0
    checksum = 0
    sign = 1
    r = n
    while True:
        while r > 1:
            count[r - 1] = r
            r -= 1
        if perm[0] != 0:
            flips = 0
            p = perm[:]
            first = p[0]
            while first != 0:
                # reverse the first first+1 items
                i, j = 0, first
                while i < j:
                    p[i], p[j] = p[j], p[i]
                    i += 1
                    j -= 1
                flips += 1
                first = p[0]
            if flips > max_flips:
                max_flips = flips
            checksum += flips if sign > 0 else -flips
        sign = -sign
        # next permutation: rotate the first r+1 items left until a counter
        # is not yet exhausted
        while True:
            if r == n:
                return checksum, max_flips
            first = perm[0]
            for i in range(r):
                perm[i] = perm[i + 1]
            perm[r] = first
            count[r] -= 1
            if count[r] > 0:
                break
            r += 1


N = 9  # emulated target: 7
checksum, max_flips = fannkuch(N)
print(checksum)
print("Pfannkuchen(%d) = %d" % (N, max_flips))
