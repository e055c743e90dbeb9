// What one share of a long blit costs by where its destination lies: a blit
// of 65535 lines of 64 words, started through the register window as a
// program starts it, moves its first share (about 2^20 words) over the same
// 64 words each line, in RAM, in the empty space above the RAM, and in
// addresses of the I/O page that no chip answers. Prints million
// destination words per host second, the best of the rounds, and each
// case's speed over the RAM case's.
//
//   blit-bench [--rounds N]
#include "chips/Blitter.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using zelvor::AtariST;
using zelvor::Blitter;

struct Case {
    const char *name;
    std::uint32_t dst;
};

// Seconds for one share of the blit into dst; words gets its destination words.
double share(AtariST &m, std::uint32_t dst, std::uint64_t &words)
{
    Blitter &b = *m.blitter;
    b.reset();
    m.write16(Blitter::kSrcXInc, 2);
    m.write16(Blitter::kSrcYInc, std::uint16_t(-126));
    m.write16(Blitter::kSrcAddrHigh, 0x0001);
    m.write16(Blitter::kSrcAddrLow, 0x0000);
    m.write16(Blitter::kDstXInc, 2);
    m.write16(Blitter::kDstYInc, std::uint16_t(-126));
    m.write16(Blitter::kDstAddrHigh, std::uint16_t(dst >> 16));
    m.write16(Blitter::kDstAddrLow, std::uint16_t(dst));
    m.write16(Blitter::kXCount, 64);
    m.write16(Blitter::kYCount, 65535);
    m.write16(Blitter::kHop, 0x0206); // source XOR destination
    auto start = std::chrono::steady_clock::now();
    m.write16(Blitter::kLine, 0x8000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    words = std::uint64_t(65535 - b.yCount) * 64;
    b.reset();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: blit-bench [--rounds N]\n");
            return 2;
        }
    }
    if (rounds <= 0) rounds = 1;
    AtariST m;
    m.blitterEnabled = true;
    const Case cases[] = {{"RAM", 0x020000}, {"empty space above the RAM", 0x400000}, {"unmapped I/O page", 0xFF0000}};
    double best[3] = {0, 0, 0};
    for (int r = 0; r < rounds; r++) {
        for (int c = 0; c < 3; c++) {
            std::uint64_t words = 0;
            double s = share(m, cases[c].dst, words);
            best[c] = std::max(best[c], double(words) / s / 1e6);
        }
    }
    for (int c = 0; c < 3; c++)
        std::printf("%-26s %7.1f M words/s  %.2f of RAM\n", cases[c].name, best[c], best[c] / best[0]);
    std::printf("log lines: %llu\n", static_cast<unsigned long long>(zelvor::Logger::instance().version()));
    return 0;
}
