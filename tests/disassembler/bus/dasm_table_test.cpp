// The disassembler table against the execution table: on the 68000 and the
// 68010 the disassembler lists an opcode only where the processor executes
// one, and within the families it has, every opcode the processor executes.
#include "DasmFamilies.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;
using namespace zelvor::quarn::test::sweep;

TEST_F(DasmTest, DisassemblerListsWhatTheProcessorExecutes)
{
    for (int model : {M68000, M68010}) {
        cpu.setModel(model);
        const DasmHandler dataWord = cpu.dasm[0x4AFC], lineA = cpu.dasm[0xA000], lineF = cpu.dasm[0xF000];
        const ExecHandler illegal = cpu.exec[0x4AFC];
        // Line-A and line-F words trap as instructions but print as data words.
        const ExecHandler trapA = cpu.exec[0xA000], trapF = cpu.exec[0xF000];
        auto listed = [&](int op) {
            DasmHandler h = cpu.dasm[op];
            return h != dataWord && h != lineA && h != lineF;
        };

        // A handler may sit at an opcode the processor lacks when it checks
        // the model itself; in the default syntax it must then write the
        // data word.
        int claimed = 0;
        for (int op = 0; op < 0x10000; op++) {
            if (!listed(op)) continue;
            claimed++;
            if (cpu.exec[op] != illegal) continue;
            std::string line = dis({u16(op)}, DasmSyntax::MOTOROLA);
            EXPECT_EQ(line.rfind("dc.w", 0), 0u) << "model " << model << " shows " << std::hex << op << " as " << line;
        }
        EXPECT_GT(claimed, 10000) << model;

        int executed = 0;
        for (const auto &family : kFamilies) {
            int missing = 0;
            for (u16 op : familyOpcodes(family)) {
                if (cpu.exec[op] == illegal || cpu.exec[op] == trapA || cpu.exec[op] == trapF) continue;
                executed++;
                if (!listed(op) && missing++ < 5)
                    ADD_FAILURE() << family.name << " model " << model << ": " << std::hex << op << " not listed";
            }
            EXPECT_EQ(missing, 0) << family.name << " model " << model;
        }
        EXPECT_GT(executed, 10000) << model;
    }
}

TEST_F(DasmTest, ModelsChangeTheTable)
{
    // CMPI to PC-relative from the 68010 on; TST of An, CHK.L and MULL from the 68020 on.
    struct Case {
        u16 op;
        bool on68000, on68010, on68020;
    };
    const std::vector<Case> cases = {
        {0x0C7A, false, true, true}, {0x0CBB, false, true, true}, {0x4A48, false, false, true},
        {0x4A7A, false, false, true}, {0x4ABC, false, false, true}, {0x4101, false, false, true},
        {0x4C00, false, false, true}, {0x00D0, false, false, true}, {0x0CFC, false, false, true},
        {0x8141, false, false, true}, {0x4A40, true, true, true},   {0xD048, true, true, true},
    };
    for (const auto &c : cases) {
        const bool want[3] = {c.on68000, c.on68010, c.on68020};
        const int models[3] = {M68000, M68010, M68020};
        for (int i = 0; i < 3; i++) {
            cpu.setModel(models[i]);
            EXPECT_EQ(cpu.dasm[c.op] != cpu.dasm[0x4AFC], want[i]) << std::hex << c.op << " model " << models[i];
        }
    }
    // The disassembler follows its own model, not the processor's.
    cpu.setModel(M68000, M68020);
    EXPECT_NE(cpu.dasm[0x4A48], cpu.dasm[0x4AFC]);
    EXPECT_EQ(cpu.exec[0x4A48], cpu.exec[0x4AFC]);
}
