/* String and checksum loops: CRC-32 by table and bit by bit, Adler-32,
   FNV-1a, and the string routines such loops run over. */
#include "results.h"

static uint32_t crcTable[256];
static char text[2048];

/* Entry n is what remains of the byte n after eight single-bit steps; entry 128 shifts down to 1
   in seven of them and ends as 0xEDB88320. This must run before crc32, which would otherwise read
   zeros. */
static void makeTable(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}

static uint32_t crc32(const unsigned char *p, uint32_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = crcTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static uint32_t crc32Bitwise(const unsigned char *p, uint32_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        /* -(c & 1) is all ones when the low bit is set and zero otherwise, so the constant is
           folded in without a branch. */
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & -(c & 1));
    }
    return ~c;
}

static uint32_t adler32(const unsigned char *p, uint32_t n)
{
    uint32_t a = 1, b = 0;
    while (n--) {
        /* Reducing both sums at each byte keeps them below 65521, so b << 16 loses no bits and a
           fits under it. */
        a = (a + *p++) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

static uint32_t fnv1a(const char *s)
{
    uint32_t h = 2166136261u;
    while (*s) h = (h ^ (unsigned char)*s++) * 16777619u;
    return h;
}

static uint32_t length(const char *s)
{
    const char *p = s;
    while (*p) p++;
    return (uint32_t)(p - s);
}

static int compare(const char *a, const char *b)
{
    while (*a && *a == *b) a++, b++;
    /* The casts make the sign of the result independent of whether plain char is signed. */
    return (unsigned char)*a - (unsigned char)*b;
}

static void reverse(char *s, uint32_t n)
{
    /* n must be at least 1: for zero, n - 1 wraps to 0xFFFFFFFF and the swaps would leave the
       string. */
    for (uint32_t i = 0, j = n - 1; i < j; i++, j--) {
        char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
}

static int countWords(const char *s)
{
    int words = 0, in = 0;
    for (; *s; s++) {
        /* Anything but an ASCII letter ends a word, so "123456789" counts none. */
        int letter = (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z');
        if (letter && !in) words++;
        in = letter;
    }
    return words;
}

int main(void)
{
    static const char *const lines[] = {
        "The quick brown fox jumps over the lazy dog",
        "Pack my box with five dozen liquor jugs.",
        "",
        "123456789",
        "Sphinx of black quartz, judge my vow!",
    };
    makeTable();
    uint32_t all = 0;
    for (int i = 0; i < 5; i++) {
        const unsigned char *p = (const unsigned char *)lines[i];
        uint32_t n = length(lines[i]);
        emit32(n);
        emit32(crc32(p, n));
        emit32(crc32Bitwise(p, n));
        emit32(adler32(p, n));
        emit32(fnv1a(lines[i]));
        emit32((uint32_t)countWords(lines[i]));
        for (int j = 0; j < 5; j++) emit8((uint32_t)(compare(lines[i], lines[j]) & 0xFF));
    }
    uint32_t n = 0, s = 7;
    while (n < sizeof text - 1) {
        s = s * 1664525u + 1013904223u;
        /* Gives codes 32 to 126, never zero, so the text has no early terminator. */
        char c = (char)(' ' + (s >> 24) % 95);
        if ((s >> 20) % 9 == 0) c = ' ';
        text[n++] = c;
    }
    text[n] = 0;
    /* Lengths run 1, 4, 13, 40, 121, 364, 1093; the first leaves adler32 with no bytes, which
       yields 1. */
    for (uint32_t len = 1; len < n; len = len * 3 + 1) {
        emit32(crc32((const unsigned char *)text, len));
        emit32(adler32((const unsigned char *)text + 1, len - 1));
        all ^= fnv1a(text + len);
    }
    reverse(text, n);
    emit32(crc32((const unsigned char *)text, n));
    emit32((uint32_t)countWords(text));
    emit32(all);
    return (int)(crc32((const unsigned char *)lines[3], 9) >> 16);
}
