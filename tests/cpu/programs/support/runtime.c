/* The few library routines a bare program needs: the compiler calls these
   for block copies and for the multiplications, divisions and shifts the
   processor has no instruction for. Built from shifts, adds and compares
   only, so that none of them calls itself. */
#include <stddef.h>
#include <stdint.h>

void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

void *memset(void *dst, int c, size_t n)
{
    unsigned char *d = dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = a, *y = b;
    for (; n; n--, x++, y++)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

/* Shift-and-subtract division and shift-and-add multiplication, one of each
   for 32 and 64 bits, and the compiler's entry points over them. */
#define UNSIGNED_DIVIDE(name, T, BITS)        \
    static T name(T n, T d, T *rem)           \
    {                                         \
        T q = 0, r = 0;                       \
        for (int i = 0; i < BITS; i++) {      \
            r = r + r + (n >> (BITS - 1));    \
            n = n + n;                        \
            q = q + q;                        \
            if (r >= d) {                     \
                r -= d;                       \
                q |= 1;                       \
            }                                 \
        }                                     \
        *rem = r;                             \
        return q;                             \
    }

#define MULTIPLY(name, T)                     \
    T name(T a, T b)                          \
    {                                         \
        T r = 0;                              \
        while (b) {                           \
            if (b & 1) r += a;                \
            a += a;                           \
            b >>= 1;                          \
        }                                     \
        return r;                             \
    }

/* Quotient and remainder of the signed forms take the signs C gives them. */
#define DIVIDE_ENTRIES(U, S, divmod, udiv, umod, sdiv, smod)                        \
    U udiv(U n, U d) { U r; return divmod(n, d, &r); }                              \
    U umod(U n, U d) { U r; divmod(n, d, &r); return r; }                           \
    S sdiv(S n, S d)                                                                \
    {                                                                               \
        U r, q = divmod(n < 0 ? -(U)n : (U)n, d < 0 ? -(U)d : (U)d, &r);            \
        return (n < 0) != (d < 0) ? -(S)q : (S)q;                                   \
    }                                                                               \
    S smod(S n, S d)                                                                \
    {                                                                               \
        U r;                                                                        \
        divmod(n < 0 ? -(U)n : (U)n, d < 0 ? -(U)d : (U)d, &r);                     \
        return n < 0 ? -(S)r : (S)r;                                                \
    }

UNSIGNED_DIVIDE(udivmod32, uint32_t, 32)
UNSIGNED_DIVIDE(udivmod64, uint64_t, 64)
MULTIPLY(__mulsi3, uint32_t)
MULTIPLY(__muldi3, uint64_t)
DIVIDE_ENTRIES(uint32_t, int32_t, udivmod32, __udivsi3, __umodsi3, __divsi3, __modsi3)
DIVIDE_ENTRIES(uint64_t, int64_t, udivmod64, __udivdi3, __umoddi3, __divdi3, __moddi3)
