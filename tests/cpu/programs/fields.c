/* Bit fields: structs with packed fields, and fields at run-time offsets in
   a bit string, which a 68020 compiler turns into BFEXTU, BFEXTS and BFINS. */
#include "results.h"

/* The first six fields total 32 bits and the last two 30. Their place in memory is up to the
   compiler, so main emits field values and not the raw words. */
struct Packet {
    unsigned version : 3;
    unsigned kind : 5;
    unsigned length : 11;
    signed delta : 7;
    unsigned flag : 1;
    unsigned parity : 5;
    unsigned wide : 17;
    signed offset : 13;
};

static struct Packet packets[64];
static uint32_t bits[64];

/* Bit 0 is the top bit of v[0]. Two adjacent words form a 64-bit window, so a field may cross
   between them: pos 53 with width 12 takes 11 bits of v[1] and one of v[2]. The second word is
   read even when the field does not reach it, so it must exist; width runs from 1 to 32. */
static uint32_t getBits(const uint32_t *v, uint32_t pos, uint32_t width)
{
    uint64_t window = ((uint64_t)v[pos / 32] << 32) | v[pos / 32 + 1];
    return (uint32_t)(window >> (64 - (pos % 32) - width)) & (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1);
}

static void putBits(uint32_t *v, uint32_t pos, uint32_t width, uint32_t value)
{
    for (uint32_t i = 0; i < width; i++) {
        uint32_t bit = (value >> (width - 1 - i)) & 1;
        uint32_t p = pos + i;
        uint32_t mask = 0x80000000u >> (p % 32);
        if (bit) v[p / 32] |= mask;
        else v[p / 32] &= ~mask;
    }
}

static int firstOne(uint32_t v)
{
    int n = 0;
    /* Zero has no set bit to stop the loop below. */
    if (!v) return 32;
    while (!(v & 0x80000000u)) {
        v <<= 1;
        n++;
    }
    return n;
}

int main(void)
{
    uint32_t x = 0xC0FFEE11u;
    for (int i = 0; i < 64; i++) {
        x = x * 69069u + 1u;
        struct Packet *p = &packets[i];
        p->version = x >> 29;
        p->kind = x >> 3;
        p->length = x >> 7;
        p->delta = (int)(x >> 11) - 64;
        p->flag = x >> 31;
        p->parity = x ^ (x >> 5);
        p->wide = x >> 13;
        p->offset = (int)(x & 0x1FFF) - 4096;
    }
    uint32_t acc = 0;
    for (int i = 0; i < 64; i++) {
        struct Packet *p = &packets[i];
        p->length += p->kind;
        p->delta -= p->version;
        p->wide ^= p->length;
        emit32(p->version | p->kind << 3 | p->length << 8);
        emit32((uint32_t)p->delta);
        emit32(p->flag | p->parity << 1 | p->wide << 6);
        emit32((uint32_t)p->offset);
        acc += (uint32_t)p->offset * 3u + (uint32_t)p->delta;
    }
    for (int i = 0; i < 64; i++) bits[i] = 0;
    for (uint32_t i = 0; i < 300; i++) {
        /* pos stays below 1952, so the fields, and the extra word getBits reads, stay inside the
           array. */
        uint32_t width = 1 + (i * 7) % 32, pos = (i * 37) % (62 * 32 - 32);
        putBits(bits, pos, width, i * 2654435761u);
    }
    for (uint32_t i = 0; i < 300; i++) {
        uint32_t width = 1 + (i * 11) % 32, pos = (i * 53) % (62 * 32 - 32);
        uint32_t v = getBits(bits, pos, width);
        /* Sign-extends by hand: width 4 with v 0xA gives 0xFFFFFFFA. The width test comes first
           because shifting by 32 is undefined. */
        int32_t s = width < 32 && (v >> (width - 1)) ? (int32_t)(v | ~((1u << width) - 1)) : (int32_t)v;
        emit32(v);
        emit32((uint32_t)s);
        /* Moving the field to the top makes firstOne count from the field's own first bit. */
        emit8((uint32_t)firstOne(v << (32 - width)));
        acc = acc * 31u + v;
    }
    emit32(acc);
    return (int)(acc & 0x7FFF);
}
