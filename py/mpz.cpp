// Arbitrary-precision integers (see mpz.h).
//
// Magnitudes are digit arrays handled by the mpn_ helpers; the mpz_ routines
// add signs and storage. The inner loops (add, subtract, the rows of a
// product, the division's multiply-subtract) take the digits two at a time
// as 32-bit words, loaded and stored whole. A routine whose destination is
// also an operand either works upward (each result word needs only operand
// words at or below it: add, subtract, the bitwise operations) or works into
// a fresh array (multiply, divide). Division is the schoolbook method without
// shifting either operand: each quotient digit is estimated from the top
// three remainder digits over the top two divisor digits as they would read
// with the divisor's top bit shifted up to bit 15, which gives the true digit
// or one more, and corrected by adding the divisor back while the remainder
// is negative. A floor quotient below 2^17 is mostly settled by the top bits
// alone (mpz_floordiv_from_top), with no pass over the digits.
#include "py/mpz.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "py/misc.h"

// The word loops in x86 assembly serve the 32-bit host build; an address-
// sanitised build keeps the portable loops, whose loads and stores the
// sanitiser checks (it cannot see into assembly).
#if defined(__i386__) && !defined(__SANITIZE_ADDRESS__)
#define GK_MPZ_X86_ASM 1
#else
#define GK_MPZ_X86_ASM 0
#endif

// Runs the board's background tasks (USB, console) during long products; the
// core links without them in tests.
void background_callback_run_all() __attribute__((weak));

namespace {

// memcpy of digits that accepts an empty (null) source.
void copy_dig(mpz_dig_t *out, const mpz_dig_t *in, size_t count) {
    if (count != 0) {
        std::memcpy(out, in, count * sizeof(mpz_dig_t));
    }
}

mpz_dig_t *new_digits(size_t count) {
    return static_cast<mpz_dig_t *>(m_malloc_without_collect(m_mul_size(count, sizeof(mpz_dig_t))));
}

void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (z->dig == nullptr || z->alloc < need) {
        assert(!z->fixed_dig);
        mpz_dig_t *dig = new_digits(need);
        if (z->dig != nullptr) {
            copy_dig(dig, z->dig, z->len);
            m_free(z->dig);
        }
        z->dig = dig;
        z->alloc = need;
    }
}

// A temporary copy of a digit array, so that a destination may alias it.
mpz_dig_t *copy_digits(const mpz_dig_t *dig, size_t len) {
    mpz_dig_t *copy = new_digits(len == 0 ? 1 : len);
    copy_dig(copy, dig, len);
    return copy;
}

// Two digits from d up as one 32-bit word, and back. The digits are little-
// endian in memory on both the host and the board, where this is one load or
// store whatever the alignment (the board's loads of words at odd halfword
// addresses are allowed); the shift form serves any other byte order.
inline uint32_t load_pair(const mpz_dig_t *d) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t w;
    std::memcpy(&w, d, sizeof(w));
    return w;
#else
    return uint32_t(d[0]) | (uint32_t(d[1]) << MPZ_DIG_SIZE);
#endif
}

inline void store_pair(mpz_dig_t *d, uint32_t w) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(d, &w, sizeof(w));
#else
    d[0] = mpz_dig_t(w);
    d[1] = mpz_dig_t(w >> MPZ_DIG_SIZE);
#endif
}

// Word addition and subtraction with a carry (or borrow) of 0 or 1 in and
// out. The portable form goes through 64 bits, which the board does with a
// carry-chained add; 32-bit x86 compilers keep such chains in register pairs
// badly, so there the carry-flag built-ins serve, with the carry in a byte
// as they take it.
#if defined(__i386__) || defined(__x86_64__)
typedef unsigned char carry_t;

inline carry_t add_carry(carry_t carry, uint32_t x, uint32_t y, uint32_t *sum) {
    unsigned int s;
    carry = _addcarry_u32(carry, x, y, &s);
    *sum = s;
    return carry;
}

inline carry_t sub_borrow(carry_t borrow, uint32_t x, uint32_t y, uint32_t *diff) {
    unsigned int d;
    borrow = _subborrow_u32(borrow, x, y, &d);
    *diff = d;
    return borrow;
}
#else
typedef uint32_t carry_t;

inline carry_t add_carry(carry_t carry, uint32_t x, uint32_t y, uint32_t *sum) {
    uint64_t s = uint64_t(x) + y + carry;
    *sum = uint32_t(s);
    return carry_t(s >> 32);
}

inline carry_t sub_borrow(carry_t borrow, uint32_t x, uint32_t y, uint32_t *diff) {
    uint64_t d = uint64_t(x) - y - borrow;
    *diff = uint32_t(d);
    return carry_t(d >> 32) & 1;
}
#endif

// out = a + b (or a - b) over the whole digit pairs of n digits, returning
// the carry (or borrow) out; out may be a or b. Two pairs per turn of the
// loop, counting a negative offset up to the end.
template <bool subtract>
inline carry_t add_pairs(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t n) {
    carry_t carry = 0;
    uint32_t w;
    ptrdiff_t whole = ptrdiff_t(n & ~size_t(3));
    a += whole;
    b += whole;
    out += whole;
#if GK_MPZ_X86_ASM
    // 32-bit x86 (the host build): one add (or subtract) with carry per
    // word, the carry flag kept from turn to turn (inc leaves it alone),
    // which the built-ins do not manage across the loop. j counts the turns,
    // four digits each, from -whole / 4 up to 0.
#define GK_MPZ_CARRY_LOOP(op)                                                              \
    __asm__("clc\n\t"                                                                      \
            "1:\n\t"                                                                       \
            "movl (%[a],%[j],8), %[w]\n\t" op " (%[b],%[j],8), %[w]\n\t"                  \
            "movl %[w], (%[o],%[j],8)\n\t"                                                 \
            "movl 4(%[a],%[j],8), %[w]\n\t" op " 4(%[b],%[j],8), %[w]\n\t"                \
            "movl %[w], 4(%[o],%[j],8)\n\t"                                                \
            "incl %[j]\n\t"                                                                \
            "jnz 1b\n\t"                                                                   \
            "setc %[c]"                                                                    \
            : [j] "+r"(j), [w] "=&r"(w), [c] "=q"(carry)                                   \
            : [a] "r"(a), [b] "r"(b), [o] "r"(out)                                         \
            : "cc", "memory")
    if (whole != 0) {
        ptrdiff_t j = -whole / 4;
        if (subtract) {
            GK_MPZ_CARRY_LOOP("sbbl");
        } else {
            GK_MPZ_CARRY_LOOP("adcl");
        }
    }
#undef GK_MPZ_CARRY_LOOP
#elif defined(__thumb2__)
    // The board: the same carry chain through adcs (or sbcs), the pointers
    // stepping by post-indexed loads and stores (single words, as the
    // digits need not be word-aligned) and the loop ending on teq, which
    // leaves the carry flag alone. `start` sets the flag: clear for a sum,
    // set (no borrow) for a difference; it ends up in `flag`.
#define GK_MPZ_CARRY_LOOP(start, op)                                                          \
    __asm__(start "\n\t"                                                                      \
            "1:\n\t"                                                                          \
            "ldr %[x0], [%[pa]], #4\n\t"                                                      \
            "ldr %[y0], [%[pb]], #4\n\t"                                                      \
            "ldr %[x1], [%[pa]], #4\n\t"                                                      \
            "ldr %[y1], [%[pb]], #4\n\t" op " %[x0], %[x0], %[y0]\n\t" op " %[x1], %[x1], %[y1]\n\t" \
            "str %[x0], [%[po]], #4\n\t"                                                      \
            "str %[x1], [%[po]], #4\n\t"                                                      \
            "teq %[pa], %[end]\n\t"                                                           \
            "bne 1b\n\t"                                                                      \
            "mov %[flag], #0\n\t"                                                             \
            "adc %[flag], %[flag], #0"                                                        \
            : [pa] "+r"(pa), [pb] "+r"(pb), [po] "+r"(po), [x0] "=&r"(x0), [x1] "=&r"(x1),     \
              [y0] "=&r"(y0), [y1] "=&r"(y1), [flag] "=&r"(flag)                              \
            : [end] "r"(a)                                                                    \
            : "cc", "memory")
    if (whole != 0) {
        const mpz_dig_t *pa = a - whole, *pb = b - whole;
        mpz_dig_t *po = out - whole;
        uint32_t x0, x1, y0, y1, flag;
        if (subtract) {
            GK_MPZ_CARRY_LOOP("cmp %[pa], %[pa]", "sbcs");
            carry = flag ^ 1;  // the flag set means no borrow
        } else {
            GK_MPZ_CARRY_LOOP("cmn %[pa], #0", "adcs");
            carry = flag;
        }
    }
#undef GK_MPZ_CARRY_LOOP
#else
    for (ptrdiff_t i = -whole; i != 0; i += 4) {
        carry = subtract ? sub_borrow(carry, load_pair(a + i), load_pair(b + i), &w)
                         : add_carry(carry, load_pair(a + i), load_pair(b + i), &w);
        store_pair(out + i, w);
        carry = subtract ? sub_borrow(carry, load_pair(a + i + 2), load_pair(b + i + 2), &w)
                         : add_carry(carry, load_pair(a + i + 2), load_pair(b + i + 2), &w);
        store_pair(out + i + 2, w);
    }
#endif
    if (n & 2) {
        carry = subtract ? sub_borrow(carry, load_pair(a), load_pair(b), &w) : add_carry(carry, load_pair(a), load_pair(b), &w);
        store_pair(out, w);
    }
    return carry;
}

// One step of a multiplication row: the word at a times factor, plus the
// carry (and the word at out when adding), stored at out; returns the new
// carry. A word times a word plus two words never exceeds 64 bits.
template <bool add>
inline uint32_t mul_step(mpz_dig_t *out, const mpz_dig_t *a, uint32_t factor, uint32_t carry) {
#if defined(__ARM_FEATURE_DSP)
    if (add) {
        // The board's umaal adds both words to the product in one
        // instruction, which the compiler does not find by itself.
        uint32_t lo = load_pair(out), hi = carry;
        __asm__("umaal %0, %1, %2, %3" : "+r"(lo), "+r"(hi) : "r"(load_pair(a)), "r"(factor));
        store_pair(out, lo);
        return hi;
    }
#endif
    uint64_t p = uint64_t(load_pair(a)) * factor + carry;
    if (add) {
        p += load_pair(out);
    }
    store_pair(out, uint32_t(p));
    return uint32_t(p >> 32);
}

#if GK_MPZ_X86_ASM
// The whole-pair loop of mul_row for 32-bit x86 (the host build), where the
// compiler keeps the 64-bit sums of mul_step in register pairs and spills
// the operands' bases: here each pair is one multiply into edx:eax, the
// carry added with a carry into edx, the word stored (or added to out), and
// edx the next carry. i counts digits from -whole (a negative multiple of
// 4) up to 0 over a and out, which point at the ends of their words.
#define GK_MPZ_MUL_PAIR(off, put)                              \
    "movl " off "(%[a],%[i],2), %%eax\n\t"                     \
    "mull %[f]\n\t"                                            \
    "addl %[c], %%eax\n\t"                                     \
    "adcl $0, %%edx\n\t" put(off) "movl %%edx, %[c]\n\t"
#define GK_MPZ_PUT_STORE(off) "movl %%eax, " off "(%[o],%[i],2)\n\t"
#define GK_MPZ_PUT_ADD(off) "addl %%eax, " off "(%[o],%[i],2)\n\tadcl $0, %%edx\n\t"
#define GK_MPZ_MUL_LOOP(put)                                                             \
    __asm__("1:\n\t" GK_MPZ_MUL_PAIR("", put) GK_MPZ_MUL_PAIR("4", put) "addl $4, %[i]\n\t" \
            "jnz 1b"                                                                     \
            : [i] "+r"(i), [c] "+r"(carry), "=&a"(lo), "=&d"(hi)                         \
            : [a] "r"(a), [o] "r"(out), [f] "rm"(factor)                                 \
            : "cc", "memory")
template <bool add>
inline void mul_pairs_x86(mpz_dig_t *out, const mpz_dig_t *a, ptrdiff_t i, uint32_t factor, uint32_t *carry_io) {
    uint32_t carry = *carry_io, lo, hi;
    if (add) {
        GK_MPZ_MUL_LOOP(GK_MPZ_PUT_ADD);
    } else {
        GK_MPZ_MUL_LOOP(GK_MPZ_PUT_STORE);
    }
    *carry_io = carry;
}
#undef GK_MPZ_MUL_LOOP
#undef GK_MPZ_PUT_ADD
#undef GK_MPZ_PUT_STORE
#undef GK_MPZ_MUL_PAIR
#endif

// One row of a long multiplication by a factor of up to 32 bits (one or two
// digits): out[0, alen) = a * factor when `add` is false, out[0, alen) +
// a * factor when it is true, returning the carry out of the top (below
// 2^16 for a one-digit factor). Digits go two at a time, through one 32 x 32
// -> 64-bit product each, two such steps per turn of the loop; the loop
// counts a negative offset up to the end, which leaves x86 a register more.
template <bool add>
inline uint32_t mul_row(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, uint32_t factor) {
    uint32_t carry = 0;
    ptrdiff_t whole = ptrdiff_t(alen & ~size_t(3));
    a += whole;
    out += whole;
#if GK_MPZ_X86_ASM
    if (whole != 0) {
        mul_pairs_x86<add>(out, a, -whole, factor, &carry);
    }
#elif defined(__thumb2__) && defined(__ARM_FEATURE_DSP)
    // The board: one umaal per pair adds the carry, and past the first row
    // the word already in out (0 in the first), to the product; post-indexed
    // loads and stores, the end pointer in a register.
#define GK_MPZ_ROW_LOOP(start)                                                          \
    __asm__("1:\n\t"                                                                    \
            "ldr %[x0], [%[pa]], #4\n\t"                                                \
            "ldr %[x1], [%[pa]], #4\n\t" start "\n\t"                                   \
            "umaal %[t], %[c], %[x0], %[f]\n\t"                                         \
            "str %[t], [%[po]], #4\n\t" start "\n\t"                                    \
            "umaal %[t], %[c], %[x1], %[f]\n\t"                                         \
            "str %[t], [%[po]], #4\n\t"                                                 \
            "teq %[pa], %[end]\n\t"                                                     \
            "bne 1b"                                                                    \
            : [pa] "+r"(pa), [po] "+r"(po), [c] "+r"(carry), [x0] "=&r"(x0), [x1] "=&r"(x1), \
              [t] "=&r"(t)                                                              \
            : [f] "r"(factor), [end] "r"(a)                                             \
            : "cc", "memory")
    if (whole != 0) {
        const mpz_dig_t *pa = a - whole;
        mpz_dig_t *po = out - whole;
        uint32_t x0, x1, t;
        if (add) {
            GK_MPZ_ROW_LOOP("ldr %[t], [%[po]]");
        } else {
            GK_MPZ_ROW_LOOP("mov %[t], #0");
        }
    }
#undef GK_MPZ_ROW_LOOP
#else
    for (ptrdiff_t i = -whole; i != 0; i += 4) {
        carry = mul_step<add>(out + i, a + i, factor, carry);
        carry = mul_step<add>(out + i + 2, a + i + 2, factor, carry);
    }
#endif
    if (alen & 2) {
        carry = mul_step<add>(out, a, factor, carry);
        a += 2;
        out += 2;
    }
    if (alen & 1) {
        // A digit times 32 bits plus 32 bits plus a digit stays below 2^48.
        uint64_t p = uint64_t(a[0]) * factor + carry + (add ? uint32_t(out[0]) : 0u);
        out[0] = mpz_dig_t(p);
        carry = uint32_t(p >> MPZ_DIG_SIZE);
    }
    return carry;
}

// Stores a row's carry above it: one digit, or two after a two-digit factor.
inline void put_carry(mpz_dig_t *out, uint32_t carry, bool wide) {
    out[0] = mpz_dig_t(carry);
    if (wide) {
        out[1] = mpz_dig_t(carry >> MPZ_DIG_SIZE);
    }
}

// out = a * b (out has alen + blen digits, not aliasing a or b). The longer
// operand runs in the inner loop, and the shorter supplies the factors two
// digits at a time, so a big number times anything below 2^32 is one pass
// over it. Each row's carry lands on digits that no earlier row wrote, and
// the first row stores rather than adds, so out needs no clearing.
size_t mpn_mul(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen < blen) {
        std::swap(a, b);
        std::swap(alen, blen);
    }
    bool wide = blen >= 2;
    uint32_t factor = wide ? load_pair(b) : b[0];
    put_carry(out + alen, mul_row<false>(out, a, alen, factor), wide);
    for (size_t j = wide ? 2 : 1; j < blen; j += 2) {
        wide = j + 2 <= blen;
        factor = wide ? load_pair(b + j) : b[j];
        put_carry(out + j + alen, mul_row<true>(out + j, a, alen, factor), wide);
        // Background tasks between rows keep USB serviced in long products.
        if (background_callback_run_all != nullptr) {
            background_callback_run_all();
        }
    }
    return mpn_remove_trailing_zeros(out, alen + blen);
}

// Shifts a left by count bits into out (room for alen + count/16 + 1 digits;
// out may be a: it works from the top).
size_t mpn_shl(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t count) {
    size_t whole = count / MPZ_DIG_SIZE;
    unsigned bits = count % MPZ_DIG_SIZE;
    out[alen + whole] = 0;
    for (size_t i = alen; i-- > 0;) {
        mpz_dbl_dig_t d = mpz_dbl_dig_t(a[i]) << bits;
        out[i + whole + 1] = mpz_dig_t(out[i + whole + 1] | (d >> MPZ_DIG_SIZE));
        out[i + whole] = mpz_dig_t(d);
    }
    std::memset(out, 0, whole * sizeof(mpz_dig_t));
    return mpn_remove_trailing_zeros(out, alen + whole + 1);
}

// Digit k of d << shift (shift below 16), for any k >= 0: digits below the
// array read as 0.
inline mpz_dbl_dig_t shifted_digit(const mpz_dig_t *d, size_t k, unsigned shift) {
    mpz_dbl_dig_t pair = mpz_dbl_dig_t(d[k]) << MPZ_DIG_SIZE;
    if (k > 0) {
        pair |= d[k - 1];
    }
    return (pair << shift) >> MPZ_DIG_SIZE & MPZ_DIG_MASK;
}

// w[0, n] -= q * v[0, n) (w holds n + 1 digits); returns the borrow out of
// the top, 0 or 1. The product's high word and the borrow of each step go
// into the next step's subtrahend together.
inline uint32_t mul_sub(mpz_dig_t *w, const mpz_dig_t *v, size_t n, uint32_t q) {
    uint32_t carry = 0;  // at most 2^16
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint64_t p = uint64_t(load_pair(v + i)) * q + carry;
        uint32_t lo = uint32_t(p), x = load_pair(w + i);
        carry = uint32_t(p >> 32) + (x < lo);
        store_pair(w + i, x - lo);
    }
    if (i < n) {
        uint32_t p = uint32_t(v[i]) * q + carry;
        uint32_t lo = p & MPZ_DIG_MASK, x = w[i];
        carry = (p >> MPZ_DIG_SIZE) + (x < lo);
        w[i] = mpz_dig_t(x - lo);
    }
    uint32_t top = w[n];
    w[n] = mpz_dig_t(top - carry);
    return top < carry;
}

// w[0, n] += v[0, n); returns the carry out of the top digit.
inline uint32_t add_back(mpz_dig_t *w, const mpz_dig_t *v, size_t n) {
    uint32_t carry = add_pairs<false>(w, w, v, n);
    size_t i = n & ~size_t(1);
    if (i < n) {
        uint32_t s = uint32_t(w[i]) + v[i] + carry;
        w[i] = mpz_dig_t(s);
        carry = s >> MPZ_DIG_SIZE;
    }
    uint32_t s = uint32_t(w[n]) + carry;
    w[n] = mpz_dig_t(s);
    return s >> MPZ_DIG_SIZE;
}

// Floor division of magnitudes: u (ulen >= vlen digits, room for one more)
// becomes the remainder in its low vlen digits (the digits above end 0), q
// gets ulen - vlen + 1 digits; v (top digit non-zero) does not alias u or q.
//
// A one-digit divisor takes short division. Otherwise the operands stay as
// they are: each quotient digit is estimated from the top three digits of the
// remainder and the top two of the divisor as they would read after shifting
// the divisor's top bit up to bit 15, digits worked out on the fly from the
// unshifted arrays (which give the same quotient). The estimate is the
// quotient of those windows, clamped to one digit, which for a normalised
// divisor is the true digit or one more; the remainder is corrected by
// adding the divisor back while the subtraction went below zero.
void mpn_divmod(mpz_dig_t *q, mpz_dig_t *u, size_t ulen, const mpz_dig_t *v, size_t vlen) {
    if (vlen == 1) {
        mpz_dbl_dig_t d = v[0], r = 0;
        for (size_t j = ulen; j-- > 0;) {
            mpz_dbl_dig_t n = (r << MPZ_DIG_SIZE) | u[j];
            q[j] = mpz_dig_t(n / d);
            r = n % d;
            u[j] = 0;
        }
        u[0] = mpz_dig_t(r);
        u[ulen] = 0;
        return;
    }
    unsigned shift = unsigned(__builtin_clz(v[vlen - 1])) - (32 - MPZ_DIG_SIZE);
    mpz_dbl_dig_t v1 = shifted_digit(v, vlen - 1, shift), v2 = shifted_digit(v, vlen - 2, shift);
    u[ulen] = 0;
    for (size_t j = ulen - vlen + 1; j-- > 0;) {
        // The remainder's digits above j + vlen are 0 here, so the shifted
        // digit j + vlen holds all of its top.
        mpz_dbl_dig_t u0 = shifted_digit(u, j + vlen, shift), u1 = shifted_digit(u, j + vlen - 1, shift);
        mpz_dbl_dig_t u2 = shifted_digit(u, j + vlen - 2, shift);
        mpz_dbl_dig_t num = (u0 << MPZ_DIG_SIZE) | u1;
        mpz_dbl_dig_t estimate = num / v1;
        if (estimate > MPZ_DIG_MASK) {
            estimate = MPZ_DIG_MASK;
        }
        // Down to the quotient of the three-digit window by the two-digit one.
        mpz_dbl_dig_t rest = num - estimate * v1;
        while (rest <= MPZ_DIG_MASK && estimate * v2 > ((rest << MPZ_DIG_SIZE) | u2)) {
            estimate -= 1;
            rest += v1;
        }
        if (estimate != 0 && mul_sub(u + j, v, vlen, estimate) != 0) {
            // Below zero by less than one divisor: at most one add-back in
            // practice, but the loop does not depend on it.
            do {
                estimate -= 1;
            } while (add_back(u + j, v, vlen) == 0);
        }
        q[j] = mpz_dig_t(estimate);
    }
}

enum class bitwise_t { and_, or_, xor_ };

// A bitwise operation on two's-complement forms; a is the longer operand.
size_t mpn_bitwise(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, bool aneg, const mpz_dig_t *b, size_t blen,
                   bool bneg, bitwise_t op, bool rneg) {
    mpz_dbl_dig_t ca = aneg, cb = bneg, cr = rneg;
    mpz_dig_t xa = aneg ? MPZ_DIG_MASK : 0, xb = bneg ? MPZ_DIG_MASK : 0, xr = rneg ? MPZ_DIG_MASK : 0;
    for (size_t i = 0; i < alen; ++i) {
        ca += mpz_dig_t(a[i] ^ xa);
        cb += mpz_dig_t((i < blen ? b[i] : 0) ^ xb);
        mpz_dig_t da = mpz_dig_t(ca), db = mpz_dig_t(cb);
        ca >>= MPZ_DIG_SIZE;
        cb >>= MPZ_DIG_SIZE;
        mpz_dig_t r = op == bitwise_t::and_ ? mpz_dig_t(da & db) : op == bitwise_t::or_ ? mpz_dig_t(da | db) : mpz_dig_t(da ^ db);
        cr += mpz_dig_t(r ^ xr);
        out[i] = mpz_dig_t(cr);
        cr >>= MPZ_DIG_SIZE;
    }
    out[alen] = mpz_dig_t(cr);
    return mpn_remove_trailing_zeros(out, alen + 1);
}

void bitwise(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitwise_t op) {
    if (lhs->len < rhs->len) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    bool ln = lhs->neg, rn = rhs->neg;
    bool rneg = op == bitwise_t::and_ ? (ln && rn) : op == bitwise_t::or_ ? (ln || rn) : (ln != rn);
    mpz_need_dig(dest, lhs->len + 1);
    // dest may be lhs or rhs: digit i reads only digits i of both.
    dest->len = mpn_bitwise(dest->dig, lhs->dig, lhs->len, ln, rhs->dig, rhs->len, rn, op, rneg);
    dest->neg = rneg && dest->len != 0;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = char(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

} // namespace

// ---------------------------------------------------------------------------
// Digit arrays

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        --len;
    }
    return len;
}

int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// out = a + b (alen >= blen; out has alen + 1 digits and may be a). The
// common digits go two at a time; the carry then runs on through a's digits
// until it dies, and the rest of a is copied.
size_t mpn_add(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t carry = add_pairs<false>(out, a, b, blen);
    size_t i = blen & ~size_t(1);
    if (i < blen) {
        uint32_t s = uint32_t(a[i]) + b[i] + carry;
        out[i] = mpz_dig_t(s);
        carry = s >> MPZ_DIG_SIZE;
        ++i;
    }
    for (; carry != 0 && i < alen; ++i) {
        uint32_t s = uint32_t(a[i]) + 1;
        out[i] = mpz_dig_t(s);
        carry = s >> MPZ_DIG_SIZE;
    }
    if (out != a) {
        copy_dig(out + i, a + i, alen - i);
    }
    out[alen] = mpz_dig_t(carry);
    return mpn_remove_trailing_zeros(out, alen + 1);
}

// out = a - b (a >= b in magnitude; out has alen digits and may be a), in
// the same order as mpn_add.
size_t mpn_sub(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t borrow = add_pairs<true>(out, a, b, blen);
    size_t i = blen & ~size_t(1);
    if (i < blen) {
        uint32_t d = uint32_t(a[i]) - b[i] - borrow;
        out[i] = mpz_dig_t(d);
        borrow = d >> 31;
        ++i;
    }
    for (; borrow != 0 && i < alen; ++i) {
        out[i] = mpz_dig_t(a[i] - 1);
        borrow = a[i] == 0;
    }
    if (out != a) {
        copy_dig(out + i, a + i, alen - i);
    }
    return mpn_remove_trailing_zeros(out, alen);
}

size_t mpn_shr(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t count) {
    size_t whole = count / MPZ_DIG_SIZE;
    unsigned bits = count % MPZ_DIG_SIZE;
    if (whole >= alen) {
        return 0;
    }
    size_t len = alen - whole;
    for (size_t i = 0; i < len; ++i) {
        mpz_dbl_dig_t d = a[i + whole];
        if (i + whole + 1 < alen) {
            d |= mpz_dbl_dig_t(a[i + whole + 1]) << MPZ_DIG_SIZE;
        }
        out[i] = mpz_dig_t(d >> bits);
    }
    return mpn_remove_trailing_zeros(out, len);
}

// ---------------------------------------------------------------------------
// Storage and conversions in

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, gk_int_t value) {
    mpz_init_zero(z);
    mpz_set_from_int(z, value);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, gk_int_t value) {
    assert(alloc >= MPZ_NUM_DIG_FOR_INT);
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    z->neg = value < 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = magnitude > MPZ_DIG_MASK ? 2 : magnitude != 0;
    z->dig = dig;
    dig[0] = mpz_dig_t(magnitude);
    dig[1] = mpz_dig_t(magnitude >> MPZ_DIG_SIZE);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
    }
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    copy_dig(dest->dig, src->dig, src->len);
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_int(mpz_t *z, gk_int_t value) {
    mpz_set_from_ll(z, value, true);
}

void mpz_set_from_ll(mpz_t *z, long long value, bool is_signed) {
    unsigned long long magnitude = (unsigned long long)value;
    bool neg = is_signed && value < 0;
    if (neg) {
        magnitude = 0 - magnitude;
    }
    // In 32-bit halves, which the board and 32-bit hosts shift natively.
    uint32_t lo = uint32_t(magnitude), hi = uint32_t(magnitude >> 32);
    size_t len = hi != 0 ? (hi > MPZ_DIG_MASK ? 4 : 3) : lo > MPZ_DIG_MASK ? 2 : lo != 0;
    mpz_need_dig(z, len);
    z->dig[0] = mpz_dig_t(lo);
    z->dig[1] = mpz_dig_t(lo >> MPZ_DIG_SIZE);
    if (len > 2) {
        z->dig[2] = mpz_dig_t(hi);
    }
    if (len > 3) {
        z->dig[3] = mpz_dig_t(hi >> MPZ_DIG_SIZE);
    }
    z->len = len;
    z->neg = neg;
}

void mpz_set_from_float(mpz_t *z, gk_float_t value) {
    uint32_t bits = __builtin_bit_cast(uint32_t, value);
    int exponent = int((bits >> 23) & 0xff) - 127 - 23;
    uint32_t significand = (bits & 0x7fffff) | 0x800000;
    if (exponent < 0) {
        // Only reached for magnitudes of at least 2^30, but stay exact anyway.
        significand = exponent > -24 ? significand >> -exponent : 0;
        exponent = 0;
    }
    size_t whole = size_t(exponent) / MPZ_DIG_SIZE;
    mpz_need_dig(z, whole + 3);
    std::memset(z->dig, 0, (whole + 3) * sizeof(mpz_dig_t));
    unsigned long long shifted = (unsigned long long)significand << (exponent % MPZ_DIG_SIZE);
    for (size_t i = 0; i < 3; ++i) {
        z->dig[whole + i] = mpz_dig_t(shifted >> (MPZ_DIG_SIZE * i));
    }
    z->len = mpn_remove_trailing_zeros(z->dig, whole + 3);
    z->neg = (bits >> 31) != 0 && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    assert(base >= 2 && base <= 36);
    mpz_need_dig(z, len * 8 / MPZ_DIG_SIZE + 1);
    z->len = 0;
    // Characters are gathered into a value below a digit (up to four in base
    // 10), and z = z * base^count + value once per group.
    mpz_dbl_dig_t value = 0, scale = 1;
    auto take_group = [&] {
        mpz_dbl_dig_t carry = value;
        for (size_t k = 0; k < z->len; ++k) {
            carry += mpz_dbl_dig_t(z->dig[k]) * scale;
            z->dig[k] = mpz_dig_t(carry);
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry != 0) {
            mpz_need_dig(z, z->len + 1);
            z->dig[z->len++] = mpz_dig_t(carry);
        }
        value = 0;
        scale = 1;
    };
    size_t i = 0;
    for (; i < len; ++i) {
        if (str[i] == '_') {
            continue;
        }
        int v = digit_value(str[i]);
        if (v >= int(base)) {
            break;
        }
        value = value * base + mpz_dbl_dig_t(v);
        scale *= base;
        if (scale * base > MPZ_DIG_MASK) {
            take_group();
        }
    }
    if (scale != 1) {
        take_group();
    }
    z->neg = neg && z->len != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig(z, (len + 1) / 2);
    size_t count = (len + 1) / 2;
    for (size_t k = 0; k < count; ++k) {
        mpz_dig_t d = 0;
        for (size_t b = 0; b < 2; ++b) {
            size_t n = 2 * k + b; // byte n from the least significant end
            if (n < len) {
                d = mpz_dig_t(d | (buf[big_endian ? len - 1 - n : n] << (8 * b)));
            }
        }
        z->dig[k] = d;
    }
    z->len = mpn_remove_trailing_zeros(z->dig, count);
    z->neg = 0;
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

// ---------------------------------------------------------------------------
// Arithmetic

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -x - 1
    mpz_dig_t one_dig[1] = {1};
    bool was_neg = z->neg;
    mpz_need_dig(dest, z->len + 1);
    if (was_neg) {
        dest->len = mpn_sub(dest->dig, z->dig, z->len, one_dig, 1);
        dest->neg = 0;
    } else {
        dest->len = mpn_add(dest->dig, z->dig, z->len, one_dig, z->len == 0 ? 0 : 1);
        if (z->len == 0) {
            dest->dig[0] = 1;
            dest->len = 1;
        }
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t count) {
    if (lhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg;
    size_t len = lhs->len;
    mpz_need_dig(dest, len + count / MPZ_DIG_SIZE + 1);
    // Works from the top, so lhs may be dest.
    dest->len = mpn_shl(dest->dig, lhs->dig, len, count);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t count) {
    bool neg = lhs->neg;
    bool dropped_ones = false;
    if (neg) {
        size_t whole = count / MPZ_DIG_SIZE;
        for (size_t i = 0; i < whole && i < lhs->len && !dropped_ones; ++i) {
            dropped_ones = lhs->dig[i] != 0;
        }
        unsigned bits = count % MPZ_DIG_SIZE;
        if (!dropped_ones && whole < lhs->len && bits != 0) {
            dropped_ones = (lhs->dig[whole] & ((1u << bits) - 1)) != 0;
        }
    }
    size_t len = lhs->len;
    mpz_need_dig(dest, len + 1);
    dest->len = mpn_shr(dest->dig, lhs->dig, len, count);
    if (dropped_ones) {
        // Rounds toward minus infinity: one more in magnitude.
        mpz_dig_t one_dig[1] = {1};
        dest->len = mpn_add(dest->dig, dest->dig, dest->len, one_dig, dest->len == 0 ? 0 : 1);
        if (dest->len == 0) {
            dest->dig[0] = 1;
            dest->len = 1;
        }
    }
    dest->neg = neg && dest->len != 0;
}

static void add_signed(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool rhs_neg) {
    bool lhs_neg = lhs->neg;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lhs_neg;
        lhs_neg = rhs_neg;
        rhs_neg = tn;
    }
    mpz_need_dig(dest, lhs->len + 1);
    if (lhs_neg == rhs_neg) {
        dest->len = mpn_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        dest->len = mpn_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = lhs_neg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    add_signed(dest, lhs, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    add_signed(dest, lhs, rhs, !rhs->neg);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    bitwise(dest, lhs, rhs, bitwise_t::and_);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    bitwise(dest, lhs, rhs, bitwise_t::or_);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    bitwise(dest, lhs, rhs, bitwise_t::xor_);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    if (dest != lhs && dest != rhs && dest->dig != nullptr && dest->alloc >= lhs->len + rhs->len) {
        // Room enough in a destination that is not an operand: straight in.
        dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
        dest->neg = neg;
        return;
    }
    mpz_dig_t *out = new_digits(lhs->len + rhs->len);
    size_t len = mpn_mul(out, lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (dest->fixed_dig) {
        mpz_need_dig(dest, len);
        copy_dig(dest->dig, out, len);
        m_free(out);
    } else {
        if (dest->dig != nullptr) {
            m_free(dest->dig);
        }
        dest->dig = out;
        dest->alloc = lhs->len + rhs->len;
    }
    dest->len = len;
    dest->neg = neg;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp) {
    if (base->len == 0 || exp->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (exp->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    mpz_t *x = mpz_clone(base);
    mpz_t *n = mpz_clone(exp);
    mpz_set_from_int(dest, 1);
    for (;;) {
        if (n->dig[0] & 1) {
            mpz_mul_inpl(dest, dest, x);
        }
        mpz_shr_inpl(n, n, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_inpl(x, x, x);
    }
    mpz_free(x);
    mpz_free(n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp, const mpz_t *mod) {
    if (exp->len == 0) {
        // 1 in the range of the modulus (also for base 0): 0 for a modulus
        // of 1 or -1, mod + 1 for any other negative one.
        mpz_set_from_int(dest, 1);
        mpz_divmod_inpl(nullptr, dest, dest, mod);
        return;
    }
    if (base->len == 0 || exp->neg || (mod->len == 1 && mod->dig[0] == 1)) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_set_from_int(dest, 1);
    mpz_t *x = mpz_clone(base);
    mpz_t *n = mpz_clone(exp);
    for (;;) {
        if (n->dig[0] & 1) {
            mpz_mul_inpl(dest, dest, x);
            mpz_divmod_inpl(nullptr, dest, dest, mod);
        }
        mpz_shr_inpl(n, n, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_inpl(x, x, x);
        mpz_divmod_inpl(nullptr, x, x, mod);
    }
    mpz_free(x);
    mpz_free(n);
}

// The extended Euclidean algorithm on (|mod|, base mod |mod|), keeping only
// the coefficient of base: r0 = t0 * base and r1 = t1 * base modulo |mod|
// throughout, so when r1 reaches 0, r0 is the greatest common divisor.
bool mpz_invert_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *mod) {
    mpz_t r0, r1, t0, t1, q, tmp;
    mpz_init_zero(&r0);
    mpz_init_zero(&r1);
    mpz_init_zero(&t0);
    mpz_init_from_int(&t1, 1);
    mpz_init_zero(&q);
    mpz_init_zero(&tmp);
    mpz_abs_inpl(&r0, mod);
    mpz_divmod_inpl(nullptr, &r1, base, &r0);
    while (r1.len != 0) {
        mpz_divmod_inpl(&q, &tmp, &r0, &r1);
        mpz_set(&r0, &r1);
        mpz_set(&r1, &tmp);
        mpz_mul_inpl(&tmp, &q, &t1);
        mpz_sub_inpl(&tmp, &t0, &tmp);
        mpz_set(&t0, &t1);
        mpz_set(&t1, &tmp);
    }
    bool invertible = r0.len == 1 && r0.dig[0] == 1;
    if (invertible) {
        // t0 into 0 .. |mod| - 1 (r1 is 0 now: use it for |mod|).
        mpz_abs_inpl(&r1, mod);
        mpz_divmod_inpl(nullptr, dest, &t0, &r1);
    }
    mpz_deinit(&r0);
    mpz_deinit(&r1);
    mpz_deinit(&t0);
    mpz_deinit(&t1);
    mpz_deinit(&q);
    mpz_deinit(&tmp);
    return invertible;
}

// The number of significant bits of a magnitude of len digits (len > 0).
static size_t bit_length(const mpz_dig_t *dig, size_t len) {
    return MPZ_DIG_SIZE * len - (unsigned(__builtin_clz(dig[len - 1])) - (32 - MPZ_DIG_SIZE));
}

// Bits from t up of a magnitude of len digits, as many as 64 - t % 16 of
// them (bits beyond the top read as 0).
static uint64_t bits_from(const mpz_dig_t *dig, size_t len, size_t t) {
    size_t k = t / MPZ_DIG_SIZE;
    uint64_t w = 0;
    for (size_t i = 4; i-- > 0;) {
        w = (w << MPZ_DIG_SIZE) | (k + i < len ? dig[k + i] : 0);
    }
    return w >> (t % MPZ_DIG_SIZE);
}

// With t = bits(V) - 32, V = Vh 2^t + Vl and U = Uh 2^t + Ul (Vh the top 32
// bits of V, Uh below 2^48, Vl and Ul below 2^t). For q = Uh / Vh and
// Rh = Uh - q Vh: U < (Uh + 1) 2^t <= (q + 1) Vh 2^t <= (q + 1) V, so the
// quotient is at most q, and U - q V = Rh 2^t + Ul - q Vl >= (Rh - q) 2^t + q.
// So when Rh >= q the quotient is exactly q and the remainder at least q,
// and above 0 (for q = 0 it is U itself, of three digits or more).
bool mpz_floordiv_from_top(const mpz_t *lhs, const mpz_t *rhs, gk_int_t *value) {
    size_t ulen = lhs->len, vlen = rhs->len;
    if (vlen < 3 || ulen < vlen || ulen > vlen + 1) {
        return false;
    }
    size_t vbits = bit_length(rhs->dig, vlen), t = vbits - 32;
    if (bit_length(lhs->dig, ulen) > vbits + 16) {
        return false;
    }
    uint64_t uh = bits_from(lhs->dig, ulen, t);
    uint32_t vh = uint32_t(bits_from(rhs->dig, vlen, t));
    uint32_t q = uint32_t(uh / vh);
    uint64_t rh = uh - uint64_t(q) * vh;
    if (rh < q) {
        return false;
    }
    // A remainder above 0: floor adds one to the magnitude of a negative quotient.
    *value = lhs->neg != rhs->neg ? -gk_int_t(q) - 1 : gk_int_t(q);
    return true;
}

// The digits of a result that will be written straight into z, or null when
// z cannot take them in place (it is an operand, or a fixed array too small).
static mpz_dig_t *room_in(mpz_t *z, const mpz_t *lhs, const mpz_t *rhs, size_t need) {
    if (z == nullptr || z == lhs || z == rhs) {
        return nullptr;
    }
    if (z->fixed_dig) {
        return z->alloc >= need ? z->dig : nullptr;
    }
    mpz_need_dig(z, need);
    return z->dig;
}

// Sets z (if wanted) to the magnitude dig[0, len) with the sign neg; dig may
// already be z's own array.
static void set_result(mpz_t *z, const mpz_dig_t *dig, size_t len, bool neg) {
    if (z == nullptr) {
        return;
    }
    if (dig != z->dig) {
        mpz_need_dig(z, len);
        copy_dig(z->dig, dig, len);
    }
    z->len = len;
    z->neg = neg && len != 0;
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    assert(rhs->len != 0);
    bool lhs_neg = lhs->neg, rhs_neg = rhs->neg, differ = lhs_neg != rhs_neg;
    size_t ulen = lhs->len, vlen = rhs->len;
    if (ulen < vlen || (ulen == vlen && mpn_cmp(lhs->dig, ulen, rhs->dig, vlen) < 0)) {
        // |lhs| < |rhs|: the quotient is 0 and the remainder lhs, or with
        // differing signs -1 and rhs + lhs. The remainder goes first, as the
        // quotient may be written over an operand.
        bool below = differ && ulen != 0;
        if (rem != nullptr) {
            if (below) {
                mpz_need_dig(rem, vlen);
                rem->len = mpn_sub(rem->dig, rhs->dig, vlen, lhs->dig, ulen);
                rem->neg = rhs_neg;
            } else {
                mpz_set(rem, lhs);
            }
        }
        if (quo != nullptr) {
            mpz_set_from_int(quo, below ? -1 : 0);
        }
        return;
    }
    // The remainder's work digits u (ulen + 1) and the quotient's q (ulen -
    // vlen + 2, the floor's increment included). When a destination is not
    // an operand its own array serves directly: a fixed one when it has the
    // room, a growable one always for the quotient, and for the remainder
    // only when the quotient is short, so that the array does not grow much
    // longer than the result. The rest comes from one work area, on the
    // stack when small. quo and rem are written last, after every read of
    // the operands.
    size_t uroom = ulen + 1, qroom = ulen - vlen + 2;
    mpz_dig_t *u = qroom <= 4 || (rem != nullptr && rem->fixed_dig) ? room_in(rem, lhs, rhs, uroom) : nullptr;
    mpz_dig_t *q = room_in(quo, lhs, rhs, qroom);
    size_t need = (u == nullptr ? uroom : 0) + (q == nullptr ? qroom : 0);
    mpz_dig_t stack[160];
    mpz_dig_t *area = need <= 160 ? stack : new_digits(need);
    if (u == nullptr) {
        u = area;
    }
    if (q == nullptr) {
        q = u == area ? area + uroom : area;
    }
    copy_dig(u, lhs->dig, ulen);
    mpn_divmod(q, u, ulen, rhs->dig, vlen);
    size_t qlen = mpn_remove_trailing_zeros(q, ulen - vlen + 1);
    size_t rlen = mpn_remove_trailing_zeros(u, vlen);
    if (differ && rlen != 0) {
        // Floor: one more in the quotient's magnitude, remainder = divisor - it.
        mpz_dig_t one_dig[1] = {1};
        qlen = qlen == 0 ? (q[0] = 1, 1) : mpn_add(q, q, qlen, one_dig, 1);
        rlen = mpn_sub(u, rhs->dig, vlen, u, rlen);
    }
    set_result(quo, q, qlen, differ);
    set_result(rem, u, rlen, rhs_neg);
    if (area != stack) {
        m_free(area);
    }
}

// ---------------------------------------------------------------------------
// Conversions out

gk_int_t mpz_hash(const mpz_t *z) {
    uint32_t value = 0;
    for (size_t i = z->len; i-- > 0;) {
        value = (value << MPZ_DIG_SIZE) | z->dig[i];
    }
    return gk_int_t(z->neg ? 0u - value : value);
}

bool mpz_as_int_checked(const mpz_t *z, gk_int_t *value) {
    uint32_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (v > 0x7fff) {
            return false;
        }
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (v > 0x7fffffffu) {
        return false;
    }
    *value = z->neg ? -gk_int_t(v) : gk_int_t(v);
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    uint8_t sign_byte = z->neg ? 0xff : 0x00;
    std::memset(buf, sign_byte, len);
    mpz_dbl_dig_t carry = z->neg;
    bool fits = true;
    size_t n = 0; // bytes produced from the least significant end
    uint8_t last = 0;
    for (size_t i = 0; i < z->len; ++i) {
        mpz_dig_t d = z->dig[i];
        if (z->neg) {
            carry += mpz_dig_t(~d);
            d = mpz_dig_t(carry);
            carry >>= MPZ_DIG_SIZE;
        }
        for (unsigned b = 0; b < 2; ++b, ++n) {
            uint8_t byte = uint8_t(d >> (8 * b));
            if (n < len) {
                buf[big_endian ? len - 1 - n : n] = byte;
                last = byte;
            } else if (byte != sign_byte) {
                fits = false;
            }
        }
    }
    if (n < len) {
        last = sign_byte;
    }
    if (as_signed && len > 0 && ((last & 0x80) != 0) != bool(z->neg)) {
        fits = false;
    }
    return fits;
}

gk_float_t mpz_as_float(const mpz_t *z) {
    gk_float_t value = 0.0f;
    for (size_t i = z->len; i-- > 0;) {
        value = fmaf(value, 65536.0f, gk_float_t(z->dig[i]));
    }
    return z->neg ? -value : value;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma) {
    // Digits: 16 bits per digit over at least 1 bit per base digit, grouped.
    unsigned bits_per_char = 1;
    while ((2u << bits_per_char) <= base) {
        ++bits_per_char;
    }
    size_t chars = z->len * MPZ_DIG_SIZE / bits_per_char + 1;
    if (comma != 0) {
        chars += chars / 3;
    }
    return chars + (prefix != nullptr ? std::strlen(prefix) : 0) + 3;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str) {
    assert(base >= 2 && base <= 36);
    char *s = str;
    size_t prefix_len = prefix != nullptr ? std::strlen(prefix) : 0;
    if (z->len == 0) {
        for (size_t i = 0; i < prefix_len; ++i) {
            *s++ = prefix[i];
        }
        *s++ = '0';
        *s = '\0';
        return size_t(s - str);
    }
    mpz_dig_t *work = copy_digits(z->dig, z->len);
    size_t len = z->len;
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    // Each pass divides by the largest power of the base that fits a digit
    // (10^4 in base 10) and takes that many characters from the remainder,
    // least significant first; the last pass stops at the top character.
    mpz_dbl_dig_t chunk = base;
    unsigned chunk_chars = 1;
    while (chunk * base <= MPZ_DIG_MASK) {
        chunk *= base;
        ++chunk_chars;
    }
    while (len != 0) {
        mpz_dbl_dig_t r = 0;
        for (size_t i = len; i-- > 0;) {
            r = (r << MPZ_DIG_SIZE) | work[i];
            work[i] = mpz_dig_t(r / chunk);
            r %= chunk;
        }
        len = mpn_remove_trailing_zeros(work, len);
        for (unsigned k = 0; k < chunk_chars && (len != 0 || r != 0); ++k) {
            mpz_dbl_dig_t d = r % base;
            r /= base;
            *s++ = d < 10 ? char('0' + d) : char(base_char + (d - 10));
            if (comma != 0 && (len != 0 || r != 0) && ++in_group == group) {
                *s++ = comma;
                in_group = 0;
            }
        }
    }
    m_free(work);
    for (size_t i = prefix_len; i-- > 0;) {
        *s++ = prefix[i];
    }
    if (z->neg) {
        *s++ = '-';
    }
    for (char *a = str, *b = s - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    *s = '\0';
    return size_t(s - str);
}
