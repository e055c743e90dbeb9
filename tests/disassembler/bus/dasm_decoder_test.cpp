// The opcodes that disassemble as instructions against the opcodes that the
// 68000 and 68010 decoder tables execute as instructions, over all 65536
// words in every syntax. The few differences are made on purpose; each is a
// rule below with its reason, and each rule must match what it claims.
#include "DasmFamilies.h"

#include <cstring>
#include <functional>
#include <map>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

namespace {

enum class Side { ExecutedOnly, PrintedOnly };

struct Difference {
    const char *reason;
    Side side;
    std::function<bool(u16 op, int model, DasmSyntax syntax)> covers;
    int perTable; // words of one model and syntax the rule covers, where it applies
};

const std::vector<Difference> kDifferences = {
    {"line-A words trap to their own vector; the disassembler shows them as data words with \"; opcode 1010\"",
     Side::ExecutedOnly, [](u16 op, int, DasmSyntax) { return (op & 0xF000) == 0xA000; }, 4096},
    {"line-F words trap to their own vector; without a coprocessor the disassembler shows them as data words "
     "with \"; opcode 1111\"",
     Side::ExecutedOnly, [](u16 op, int, DasmSyntax) { return (op & 0xF000) == 0xF000; }, 4096},
    {"the alternative Motorola syntax takes no $FF short displacement: BRA, BSR and Bcc with that byte are data words",
     Side::ExecutedOnly,
     [](u16 op, int, DasmSyntax s) { return s == DasmSyntax::MOTOROLA_ALT && (op & 0xF0FF) == 0x60FF; }, 16},
    {"the alternative Motorola syntax prints MOVES without the 68010 check, so the 68000 table shows it",
     Side::PrintedOnly,
     [](u16 op, int model, DasmSyntax s) {
         int size = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
         bool memoryAlterable = (mode >= 2 && mode <= 6) || (mode == 7 && reg <= 1);
         return s == DasmSyntax::MOTOROLA_ALT && model == M68000 && (op & 0xFF00) == 0x0E00 && size != 3 &&
                memoryAlterable;
     },
     3 * (5 * 8 + 2)},
};

bool isDataWord(const char *line) { return !std::strncmp(line, "dc.w ", 5) || !std::strncmp(line, ".short ", 7); }

} // namespace

TEST_F(DasmTest, InstructionsAreTheOpcodesTheDecoderExecutes)
{
    // Extension words of zero follow every opcode: no handler of the 68000 and
    // 68010 tables refuses them, so a data word comes from the table alone.
    for (u32 a = kOrigin; a < kOrigin + 32; a += 2) bus().poke16(a, 0);

    for (int model : {M68000, M68010}) {
        cpu.setModel(model);
        const ExecHandler illegal = model == M68000 ? &Quarn::execIllegal<C68000, Instr::ILLEGAL, Mode::IP, Unsized>
                                                    : &Quarn::execIllegal<C68010, Instr::ILLEGAL, Mode::IP, Unsized>;
        // ILLEGAL itself is the illegal-instruction entry on both sides.
        EXPECT_TRUE(cpu.exec[0x4AFC] == illegal);

        for (DasmSyntax syntax : kSyntaxes) {
            cpu.setDasmSyntax(syntax);
            std::map<size_t, int> used;
            int unexplained = 0;
            for (u32 op = 0; op < 0x10000; op++) {
                bus().poke16(kOrigin, u16(op));
                char line[Quarn::kDasmLineSize];
                cpu.disassemble(line, kOrigin);
                const bool printed = !isDataWord(line);
                const bool executed = cpu.exec[op] != illegal;
                if (printed == executed) continue;
                const Side side = executed ? Side::ExecutedOnly : Side::PrintedOnly;
                size_t rule = 0;
                while (rule < kDifferences.size() &&
                       !(kDifferences[rule].side == side && kDifferences[rule].covers(u16(op), model, syntax)))
                    rule++;
                if (rule < kDifferences.size()) {
                    used[rule]++;
                } else if (unexplained++ < 20) {
                    ADD_FAILURE() << "model " << model << " syntax " << int(syntax) << ": opcode $" << std::hex << op
                                  << (executed ? " is executed but prints \"" : " is not executed but prints \"")
                                  << line << "\"";
                }
            }
            EXPECT_EQ(unexplained, 0) << "model " << model << " syntax " << int(syntax);
            // Every rule that applies here covers exactly the words it names.
            for (size_t r = 0; r < kDifferences.size(); r++) {
                int applies = 0;
                for (u32 op = 0; op < 0x10000; op++) applies += kDifferences[r].covers(u16(op), model, syntax);
                EXPECT_EQ(used[r], applies) << kDifferences[r].reason << " (model " << model << " syntax "
                                            << int(syntax) << ")";
                EXPECT_TRUE(applies == 0 || applies == kDifferences[r].perTable) << kDifferences[r].reason;
            }
        }
    }
}

TEST(DasmSweepFamilies, CoverEveryOpcode)
{
    // The objdump sweep compares every word of the opcode space on the 68000 and 68010.
    std::vector<bool> covered(0x10000);
    for (const auto &family : sweep::kFamilies) {
        if (family.lastModel < M68010) continue;
        for (u16 op : sweep::familyOpcodes(family)) covered[op] = true;
    }
    int missing = 0;
    for (u32 op = 0; op < 0x10000; op++)
        if (!covered[op] && missing++ < 10) ADD_FAILURE() << "no sweep family has $" << std::hex << op;
    EXPECT_EQ(missing, 0);
}
