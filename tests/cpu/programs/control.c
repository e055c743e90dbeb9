/* Control flow and the 68020's own instructions: a loop body too long for a
   16-bit branch, switches, calls through pointers, sign extension of bytes
   (EXTB), and range checks, compare-and-swap and packed BCD in a few lines of
   assembly where the compiler emits none. */
#include "results.h"

static volatile uint32_t sink;

#define STEP(k) acc = (acc ^ (acc >> 7)) * 0x2545F491u + (k) + (uint32_t)(signed char)buf[(k) & 63];
#define STEP8(k) STEP(k) STEP(k + 1) STEP(k + 2) STEP(k + 3) STEP(k + 4) STEP(k + 5) STEP(k + 6) STEP(k + 7)
#define STEP64(k) STEP8(k) STEP8(k + 8) STEP8(k + 16) STEP8(k + 24) STEP8(k + 32) STEP8(k + 40) STEP8(k + 48) STEP8(k + 56)
#define STEP512(k) STEP64(k) STEP64(k + 64) STEP64(k + 128) STEP64(k + 192) \
    STEP64(k + 256) STEP64(k + 320) STEP64(k + 384) STEP64(k + 448)

static signed char buf[64];

/* About 50 KB of straight code inside one loop: its branches reach over
   more than 32 KB. */
static uint32_t longLoop(int rounds)
{
    uint32_t acc = 1;
    for (int r = 0; r < rounds; r++) {
        if (acc == 0x12345678u) break;
        STEP512(0) STEP512(512) STEP512(1024)
        buf[r & 63] = (signed char)acc;
    }
    return acc;
}

/* Is v within [lo, hi]? CMP2 answers in one instruction. */
static int inRange(int32_t v, int32_t lo, int32_t hi)
{
#if HAVE_68020
    int32_t bounds[2] = {lo, hi};
    unsigned char out;
    __asm__("cmp2.l %1,%2\n\tscc %0" : "=d"(out) : "m"(*(const int32_t(*)[2])bounds), "r"(v) : "cc");
    return out != 0;
#else
    return v >= lo && v <= hi;
#endif
}

/* Adds to *p when it still holds what was read: CAS. */
static uint32_t addIfUnchanged(uint32_t *p, uint32_t add)
{
#if HAVE_68020
    uint32_t old = *p, sum = old + add;
    __asm__ volatile("cas.l %0,%2,%1" : "+d"(old), "+m"(*p) : "d"(sum) : "cc");
    return old;
#else
    uint32_t old = *p;
    *p = old + add;
    return old;
#endif
}

/* Two BCD digits into one byte and back: PACK and UNPK. */
static uint32_t packDigits(uint32_t ascii)
{
#if HAVE_68020
    uint32_t v = ascii;
    __asm__("pack %0,%0,#0" : "+d"(v));
    return v & 0xFF;
#else
    return ((ascii >> 4) & 0xF0) | (ascii & 0x0F);
#endif
}

static uint32_t unpackDigits(uint32_t bcd)
{
#if HAVE_68020
    uint32_t v = bcd;
    __asm__("unpk %0,%0,#0x3030" : "+d"(v));
    return v & 0xFFFF;
#else
    return (((bcd & 0xF0) << 4) | (bcd & 0x0F)) + 0x3030;
#endif
}

static uint32_t classify(int32_t v)
{
    switch (v & 15) {
    case 0: return 11;
    case 1: return (uint32_t)v * 3u;
    case 2: return (uint32_t)v ^ 0x55u;
    case 3: return 7;
    case 5: return (uint32_t)v >> 3;
    case 8: return -(uint32_t)v;
    case 9: return 99;
    case 12: return (uint32_t)v + 1000u;
    case 13: return (uint32_t)v << 2;
    default: return (uint32_t)v & 0xFF;
    }
}

static uint32_t twice(uint32_t v) { return v * 2u; }
static uint32_t square(uint32_t v) { return v * v; }
static uint32_t rotate(uint32_t v) { return v << 5 | v >> 27; }

int main(void)
{
    static uint32_t (*const ops[3])(uint32_t) = {twice, square, rotate};
    for (int i = 0; i < 64; i++) buf[i] = (signed char)(i * 37 - 100);
    uint32_t a = longLoop(40);
    emit32(a);
    for (int i = 0; i < 64; i++) emit8((uint32_t)buf[i]);

    uint32_t x = 0x1234u, total = 0;
    for (int i = 0; i < 300; i++) {
        x = ops[i % 3](x + (uint32_t)i);
        total += classify((int32_t)x);
        signed char c = (signed char)(x >> 3);
        int32_t wide = c;
        emit32((uint32_t)wide);
        emit8((uint32_t)inRange((int32_t)(x % 2000) - 1000, -300, 250));
    }
    emit32(total);

    uint32_t counter = 5;
    for (uint32_t i = 0; i < 10; i++) emit32(addIfUnchanged(&counter, i * i));
    emit32(counter);

    for (uint32_t d = 0; d < 100; d += 7) {
        uint32_t ascii = 0x3030u + ((d / 10) << 8) + d % 10;
        uint32_t bcd = packDigits(ascii);
        emit8(bcd);
        emit16(unpackDigits(bcd));
    }
    sink = a;
    return (int)(total & 0xFFFF);
}
