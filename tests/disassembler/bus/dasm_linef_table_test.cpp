// Line F on the 68020-68040 models, the disassembler table against the
// execution table: the same opcodes are registered in both, and every
// registered form, with extension words that select each of its forms and
// random ones, is as long as the words its disassembler handler reads.
#include "DasmTestUtil.h"

#include <algorithm>
#include <sstream>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

namespace {

constexpr int kModels[] = {M68EC020, M68020, M68EC030, M68030, M68EC040, M68LC040, M68040};

// First extension words that select the forms: FPU classes, formats,
// opmodes, constant ROM, k-factors, control and data-register lists; MMU
// PLOAD, PFLUSHA, PFLUSH modes, PTEST, PMOVE formats; coprocessor conditions;
// MOVE16's second register.
constexpr u16 kSelectors[] = {
    0x0422, 0x0000, 0x0040, 0x0044, 0x0E62, 0x0533, 0x143A, 0x4022, 0x4422, 0x4822, 0x4C22, 0x5022,
    0x5422, 0x5822, 0x5C0F, 0x6000, 0x6480, 0x6C82, 0x7CA0, 0x8000, 0x8400, 0x9C00, 0xA000, 0xB800,
    0xC0F0, 0xC8F0, 0xD0A0, 0xD870, 0xE00F, 0xE870, 0xF0F0, 0xF870, 0x2000, 0x2200, 0x2208, 0x2400,
    0x3010, 0x3810, 0x394B, 0x8208, 0x9F01, 0x9010, 0x4000, 0x4200, 0x4100, 0x6200, 0x0800, 0x0C00,
    0x0001, 0x001F, 0x0020, 0x9000, 0xA000, 0x2010,
};

// Words behind the first: an index word of the brief or of the full format
// (base and outer displacements of every size), then displacements and data.
const std::vector<u16> kTails[] = {
    {0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x7FFF, 0x4E71, 0x5280, 0xE308, 0x2A00, 0x4840},
    {0x1533, 0x7010, 0x7FF0, 0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x4E71, 0x5280, 0x2A00},
    {0x1D26, 0x0010, 0x0004, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1111, 0x2222, 0x3333, 0x4444},
};

bool isInstructionLine(const std::string &s)
{
    return s.rfind("dc.w", 0) != 0 && s.rfind(".short", 0) != 0 && s != "MMU 001 group";
}

} // namespace

TEST_F(DasmTest, LineFRegistrationsMatchTheExecutionTable)
{
    for (int model : kModels) {
        cpu.setModel(model);
        // F180-F1FF keep line F on every model.
        const ExecHandler trap = cpu.exec[0xF180];
        const DasmHandler word = cpu.dasm[0xF180];
        int registered = 0, mismatched = 0;
        for (int op = 0xF000; op <= 0xFFFF; op++) {
            const bool inExec = cpu.exec[op] != trap, inDasm = cpu.dasm[op] != word;
            registered += inExec;
            if (inExec != inDasm && mismatched++ < 5)
                ADD_FAILURE() << "model " << model << " op " << std::hex << op << ": exec " << inExec << ", dasm " << inDasm;
        }
        EXPECT_EQ(mismatched, 0) << "model " << model;
        EXPECT_GT(registered, 0) << "model " << model;
    }
}

TEST_F(DasmTest, LineFLengthIsTheWordsTheHandlerReads)
{
    std::vector<u16> firsts(std::begin(kSelectors), std::end(kSelectors));
    u32 seed = 0x2c1b3c6d;
    for (int i = 0; i < 24; i++) {
        seed = seed * 1103515245u + 12345u;
        firsts.push_back(u16(seed >> 12));
    }

    std::vector<u32> reads;
    bus().refuse = [&](u32 a, bool) {
        reads.push_back(a);
        return false;
    };
    char line[Quarn::kDasmLineSize];
    long lines = 0;
    int failures = 0;
    for (int model : kModels) {
        cpu.setModel(model);
        const ExecHandler trap = cpu.exec[0xF180];
        for (int op = 0xF000; op <= 0xFFFF; op++) {
            if (cpu.exec[op] == trap) continue;
            for (u16 first : firsts) {
                for (const auto &tail : kTails) {
                    bus().poke16(kOrigin, u16(op));
                    bus().poke16(kOrigin + 2, first);
                    for (std::size_t k = 0; k < tail.size(); k++) bus().poke16(kOrigin + 4 + u32(2 * k), tail[k]);
                    for (auto syntax : {DasmSyntax::MOTOROLA, DasmSyntax::GNU_MIT, DasmSyntax::MOTOROLA_ALT}) {
                        cpu.setDasmSyntax(syntax);
                        reads.clear();
                        const int len = cpu.disassemble(line, kOrigin);
                        if (!isInstructionLine(line)) continue;
                        lines++;
                        // The words read behind the opcode are exactly those of the length.
                        std::vector<u32> words;
                        for (u32 a : reads)
                            if (a != kOrigin) words.push_back(a);
                        std::sort(words.begin(), words.end());
                        words.erase(std::unique(words.begin(), words.end()), words.end());
                        bool exact = int(words.size()) == (len - 2) / 2;
                        for (std::size_t k = 0; exact && k < words.size(); k++) exact = words[k] == kOrigin + 2 + 2 * k;
                        if (!exact && failures++ < 20) {
                            std::ostringstream o;
                            o << "model " << model << " op " << std::hex << op << " ext " << first << " syntax "
                              << int(syntax) << ": \"" << line << "\" is " << std::dec << len << " bytes, reads";
                            for (u32 a : words) o << " +" << (a - kOrigin);
                            ADD_FAILURE() << o.str();
                        }
                    }
                }
            }
        }
    }
    bus().refuse = nullptr;
    EXPECT_EQ(failures, 0);
    std::printf("line F lengths: %ld instruction lines checked\n", lines);
    EXPECT_GT(lines, 100000);
}
