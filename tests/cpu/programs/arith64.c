/* 32x32->64 multiplies, 64/32 divides and the long arithmetic a compiler
   builds from them. */
#include "results.h"

static uint32_t seed = 12345;

static uint32_t next(void)
{
    seed = seed * 1103515245u + 12345u;
    return seed ^ (seed >> 15);
}

/* Unsigned 64/32 division whose quotient fits 32 bits. */
static uint32_t divide64(uint64_t n, uint32_t d, uint32_t *rem)
{
#if HAVE_68020
    uint32_t hi = (uint32_t)(n >> 32), lo = (uint32_t)n;
    __asm__("divu.l %2,%0:%1" : "+d"(hi), "+d"(lo) : "d"(d) : "cc");
    *rem = hi;
    return lo;
#else
    *rem = (uint32_t)(n % d);
    return (uint32_t)(n / d);
#endif
}

/* Signed 64/32 division, quotient within 32 bits. */
static int32_t divide64s(int64_t n, int32_t d, int32_t *rem)
{
#if HAVE_68020
    uint32_t hi = (uint32_t)((uint64_t)n >> 32), lo = (uint32_t)n;
    __asm__("divs.l %2,%0:%1" : "+d"(hi), "+d"(lo) : "d"(d) : "cc");
    *rem = (int32_t)hi;
    return (int32_t)lo;
#else
    *rem = (int32_t)(n % d);
    return (int32_t)(n / d);
#endif
}

int main(void)
{
    uint64_t sum = 0;
    for (int i = 0; i < 150; i++) {
        uint32_t a = next(), b = next();
        int32_t sa = (int32_t)a, sb = (int32_t)(b >> (i & 15));
        uint64_t p = (uint64_t)a * b;
        int64_t sp = (int64_t)sa * sb;
        emit64(p);
        emit64((uint64_t)sp);
        /* The high word of a product alone. */
        emit32((uint32_t)(((uint64_t)a * 0x9E3779B9u) >> 32));
        sum += p ^ (uint64_t)sp;

        uint32_t d = (b | 1) >> (i % 24);
        if (d == 0) d = 7;
        uint64_t n = ((uint64_t)(a % d) << 32) | next();
        uint32_t r;
        uint32_t q = divide64(n, d, &r);
        emit32(q);
        emit32(r);

        /* Odd, never -1 (so no quotient overflows), and the dividend small
           enough for a 32-bit quotient by any of them. */
        int32_t sd = (int32_t)(d | 1) * ((i & 1) ? -1 : 1);
        if (sd == -1) sd = -3;
        int64_t sn = ((int64_t)(sa % 500) * 3000000) + (int32_t)next() / 7;
        int32_t sr;
        int32_t sq = divide64s(sn, sd, &sr);
        emit32((uint32_t)sq);
        emit32((uint32_t)sr);

        /* 32-bit divides, multiplies and their signs. */
        emit32(a / d);
        emit32(a % d);
        emit32((uint32_t)(sa / sd));
        emit32((uint32_t)(sa % sd));
        emit32(a * b);
        /* 64-bit divides through the library. */
        emit64(p / ((uint64_t)d + 3u));
        emit64(p % (uint64_t)(b | 0x10000u));
    }
    emit64(sum);
    return (int)(sum >> 40);
}
