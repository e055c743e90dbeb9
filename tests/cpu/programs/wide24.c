/* Writes through addresses above 16 MB and reads the same places back
   through their low 24 bits. A processor with a 24-bit address bus (the
   68000, the 68EC020) reaches the same bytes both ways; one with 32 address
   lines reaches memory above 16 MB, which the test bus refuses. The host
   build stands for the 24-bit bus. */
#include "results.h"

#define PLACE 0x40000u

#ifdef __m68k__
#define ABOVE(i) ((volatile uint8_t *)(0x01000000u + PLACE + (i)))
#define BELOW(i) ((volatile uint8_t *)(PLACE + (i)))
#else
static uint8_t space[256];
#define ABOVE(i) (&space[i])
#define BELOW(i) (&space[i])
#endif

int main(void)
{
    for (uint32_t i = 0; i < 256; i++) *BELOW(i) = 0;
    for (uint32_t i = 0; i < 256; i++) *ABOVE(i) = (uint8_t)(i * 7 + 1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; i++) {
        emit8(*BELOW(i));
        sum += *ABOVE(i) * (i + 1);
    }
    emit32(sum);
    return 24;
}
