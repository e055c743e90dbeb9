/* What a test program hands back: a byte stream in a fixed order, the same
   on every processor, so the emulated run and the host run compare byte for
   byte. */
#ifndef KORVALDEN_RESULTS_H
#define KORVALDEN_RESULTS_H

#include <stdint.h>

#define RESULTS_CAPACITY 16384

extern unsigned char results[RESULTS_CAPACITY];
extern uint32_t result_len;

void emit8(uint32_t v);
void emit16(uint32_t v);
void emit32(uint32_t v);
void emit64(uint64_t v);

/* The 68020 and later, where a few lines of assembly stand for what the
   compiler does not emit. */
#if defined(__mc68020__) || defined(__mc68030__) || defined(__mc68040__)
#define HAVE_68020 1
#else
#define HAVE_68020 0
#endif

#endif
