/*
 * Appends values to results one byte at a time, high byte first, and drops whatever exceeds the
 * capacity.
 */
#include "results.h"

unsigned char results[RESULTS_CAPACITY];
uint32_t result_len;

void emit8(uint32_t v)
{
    if (result_len < RESULTS_CAPACITY) results[result_len++] = (unsigned char)v;
}

void emit16(uint32_t v)
{
    emit8(v >> 8);
    emit8(v);
}

void emit32(uint32_t v)
{
    emit16(v >> 16);
    emit16(v);
}

void emit64(uint64_t v)
{
    emit32((uint32_t)(v >> 32));
    emit32((uint32_t)v);
}
