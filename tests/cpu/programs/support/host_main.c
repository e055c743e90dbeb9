/* The host build of a test program: runs it and writes its results, and
   main's value behind them, to the file named on the command line. The program's own main is
   compiled as program_main. */
#include "results.h"

#include <stdio.h>

int program_main(void);

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    uint32_t value = (uint32_t)program_main();
    /* A full buffer has lost results: the program must hand back less. */
    if (result_len >= RESULTS_CAPACITY) return 3;
    unsigned char tail[4] = {value >> 24, value >> 16, value >> 8, value};
    FILE *f = fopen(argv[1], "wb");
    if (!f) return 1;
    size_t n = fwrite(results, 1, result_len, f) + fwrite(tail, 1, 4, f);
    return fclose(f) != 0 || n != result_len + 4;
}
