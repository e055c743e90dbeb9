// The decoder tables of the 68020 core for the models 68EC020 to 68040: how
// many opcodes each model registers, which instance an opcode reaches, the
// loop twins every build carries, and the disassembler table beside them.
#include "TestBus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

// Names one C68020 instance as a member pointer, to be compared with what the tables hold.
// Instruction, mode and size are all template arguments, so an entry for the right instruction in
// another size is a different function and compares unequal. The cast gives every expectation the
// one type the tables store.
#define H20(name, instr, mode, size) ExecHandler(&Quarn::name<C68020, Instr::instr, Mode::mode, size>)
// The loop twins expected below are instances on C68010, although the exec entries beside them are
// on C68020. The instruction argument differs too: 0xC108 pairs ABCD in exec with ABCD_LOOP in
// loop, both with mode PD and size Byte.
#define H10(name, instr, mode, size) ExecHandler(&Quarn::name<C68010, Instr::instr, Mode::mode, size>)

// These three handlers mark the opcodes that have no instruction of their own. They are the same
// C68020 instances for models 2 to 8, so the tests can compare against them without asking for the
// model.
const ExecHandler kIllegal = H20(execIllegal, ILLEGAL, IP, Unsized);
const ExecHandler kLineA = H20(execLineA, LINE_A, IP, Unsized);
const ExecHandler kLineF = H20(execLineF, LINE_F, IP, Unsized);

// The first four fields split the 65,536 opcodes without overlap and must add up to that number:
// 50027 + 9925 + 4096 + 1488 = 65536. The loop field is counted apart from them, because an opcode
// can have a handler in both tables.
struct Counts {
    int registered = 0, illegal = 0, lineA = 0, lineF = 0, loop = 0;
    // Compares all five fields, so a single EXPECT_EQ checks a whole row of totals.
    bool operator==(const Counts &) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints the counts when a row
// differs; without it a failure would show raw bytes.
std::ostream &operator<<(std::ostream &os, const Counts &c)
{
    return os << "registered " << c.registered << ", illegal " << c.illegal << ", line A " << c.lineA
              << ", line F " << c.lineF << ", loop " << c.loop;
}

// Sorts each opcode by comparing its exec entry with the fallback handlers. Whatever matches none
// of the three counts as registered, so an opcode entered under the wrong instruction does not
// change the totals; the tests of single opcodes further down look for that.
Counts count(const Quarn &cpu)
{
    Counts c;
    for (int op = 0; op < 65536; op++) {
        const ExecHandler h = cpu.exec[op];
        if (h == kIllegal) c.illegal++;
        else if (h == kLineA) c.lineA++;
        else if (h == kLineF) c.lineF++;
        else c.registered++;
        // Adds 0 or 1, whichever class the opcode fell into above.
        c.loop += cpu.loop[op] != nullptr;
    }
    return c;
}

// The totals follow from the registrations row by row: the common set has
// 47,375 opcodes (47,419 with CALLM and RTM on the 68EC020 and 68020), and
// line F holds the coprocessor interface (2,608 opcodes) on models 2-5, or the
// 68040 groups: caches and MOVE16 296, the MMU 48 more, the FPU 259 more.
TEST(Table020, TotalsPerModel)
{
    // Traced by row: the 68020 registers 47,419 + 2,608 = 50,027, which leaves 4,096 - 2,608 =
    // 1,488 in line F. Without CALLM and RTM, 44 opcodes move to illegal: 9,925 + 44 = 9,969. The
    // 68EC040 has 47,375 + 296 = 47,671 and 3,800 left in line F; 48 more give the 68LC040 47,719,
    // and 259 more give the 68040 47,978. The two 68030 rows are equal because a replaced handler
    // still counts as registered.
    const Counts expected[9] = {
        {}, {},
        {50027, 9925, 4096, 1488, 11008}, // 68EC020
        {50027, 9925, 4096, 1488, 11008}, // 68020
        {49983, 9969, 4096, 1488, 11008}, // 68EC030
        {49983, 9969, 4096, 1488, 11008}, // 68030: the MMU takes cpGEN of ID 0
        {47671, 9969, 4096, 3800, 11008}, // 68EC040
        {47719, 9969, 4096, 3752, 11008}, // 68LC040
        {47978, 9969, 4096, 3493, 11008}, // 68040
    };
    // The model constants serve as row numbers here, so they must run without a gap from 2 to 8 in
    // the order of the table. Rows 0 and 1 stay empty and are not read.
    for (int model = M68EC020; model <= M68040; model++) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        Quarn cpu;
        cpu.setModel(model);
        EXPECT_EQ(count(cpu), expected[model]);

        // A build for the processor alone (a different disassembler model)
        // gives the same execution and loop tables.
        Quarn split;
        // The second argument sets the disassembler's model on its own. Equal totals could still
        // hide two handlers that changed places, so the slots are compared one by one after the
        // count.
        split.setModel(model, M68000);
        EXPECT_EQ(count(split), expected[model]);
        for (int op = 0; op < 65536; op++) {
            if (split.exec[op] != cpu.exec[op] || split.loop[op] != cpu.loop[op]) {
                ADD_FAILURE() << std::hex << "opcode " << op << " differs";
                // One differing opcode shows the fault; going on could report thousands for the
                // same cause.
                break;
            }
        }
    }
}

TEST(Table020, ABuildForTheProcessorLeavesTheDisassemblerTable)
{
    // The object plain is never given a model, so its disassembler table is the one a Quarn starts
    // with. The test holds as long as that equals the table built for M68000.
    Quarn plain, cpu;
    cpu.setModel(M68030, M68000);
    int differ = 0;
    for (int op = 0; op < 65536; op++) differ += cpu.dasm[op] != plain.dasm[op];
    EXPECT_EQ(differ, 0);
    // The execution table follows the processor's model whatever the
    // disassembler's: a 68020 with a 68040 disassembler keeps its coprocessor
    // interface and gets no FPU or cache instructions.
    Quarn mixed;
    mixed.setModel(M68020, M68040);
    // Each of these opcodes has a 68040 meaning to confuse it with. Bits 11-9 hold the coprocessor
    // ID and bits 8-6 the type: 0xF280 is ID 1 with type 010, a word cpBcc, while 0xF200, 0xF400
    // and 0xF620 are type 000, cpGEN, of IDs 1, 2 and 3.
    EXPECT_TRUE(mixed.exec[0xF280] == H20(execCpBcc, cpBcc, IP, Word));
    EXPECT_TRUE(mixed.exec[0xF200] == H20(execCpGen, cpGEN, IP, Unsized));
    EXPECT_TRUE(mixed.exec[0xF400] == H20(execCpGen, cpGEN, IP, Unsized));
    EXPECT_TRUE(mixed.exec[0xF620] == H20(execCpGen, cpGEN, IP, Unsized));
    EXPECT_EQ(count(mixed).loop, 11008);

    // Back to the 68000 and on to the 68020 again: no loop slot is written twice.
    cpu.setModel(M68000);
    // The same object is rebuilt twice, so twins lost or left over from an earlier build would
    // move the count away from the 11,008 of a fresh one.
    cpu.setModel(M68020);
    EXPECT_EQ(count(cpu).loop, 11008);
}

TEST(Table020, OpcodesReachTheirInstances)
{
    // A null loop means that the opcode must have no loop twin, which is checked as strictly as a
    // handler would be.
    struct Case {
        u16 op;
        ExecHandler exec, loop;
    };
    // The rows pair opcodes that work with near neighbours that must not. 0x0CFC is CAS2, while
    // 0x0CFA and 0x0CFD beside it are illegal. The addressing mode decides on the loop twin:
    // 0x2290, MOVE.L (A0),(A1), has one, but 0x30A8, MOVE.W (d16,A0),(A0), has a displacement to
    // fetch and has none. The register forms, such as ABCD at 0xC100, have none either. When
    // adding a row, pick an opcode that has the same handler on models 2 to 8.
    const Case cases[] = {
        {0xA123, kLineA, nullptr},
        {0xC100, H20(execAbcdRg, ABCD, DN, Byte), nullptr},
        {0xC108, H20(execAbcdEa, ABCD, PD, Byte), H10(execAbcdEa, ABCD_LOOP, PD, Byte)},
        // Branches: 00 word, FF long, anything else byte.
        {0x6000, H20(execBra, BRA, IP, Word), nullptr},
        {0x6001, H20(execBra, BRA, IP, Byte), nullptr},
        {0x60FE, H20(execBra, BRA, IP, Byte), nullptr},
        {0x60FF, H20(execBra, BRA, IP, Long), nullptr},
        {0x61FF, H20(execBsr, BSR, IP, Long), nullptr},
        {0x6CFF, H20(execBcc, BGE, IP, Long), nullptr},
        {0x6C00, H20(execBcc, BGE, IP, Word), nullptr},
        {0x6C80, H20(execBcc, BGE, IP, Byte), nullptr},
        {0xD008, kIllegal, nullptr}, // ADD.B An,Dn
        {0x5008, kIllegal, nullptr}, // ADDQ.B #,An
        {0x5048, H20(execAddqAn, ADDQ, AN, Word), nullptr},
        {0x023C, H20(execAndiccr, ANDICCR, IM, Byte), nullptr},
        {0x013C, H20(execBitDxEa, BTST, IM, Byte), nullptr},
        {0x083C, kIllegal, nullptr},
        // CAS, CAS2, CHK, CHK2/CMP2, bit fields, BKPT
        {0x0CF9, H20(execCas, CAS, AL, Word), nullptr},
        {0x0AD0, H20(execCas, CAS, AI, Byte), nullptr},
        {0x0EE0, H20(execCas, CAS, PD, Long), nullptr},
        {0x0CFA, kIllegal, nullptr},
        {0x0CFD, kIllegal, nullptr},
        {0x0CFC, H20(execCas2, CAS2, IM, Word), nullptr},
        {0x0EFC, H20(execCas2, CAS2, IM, Long), nullptr},
        {0x41BC, H20(execChk, CHK, IM, Word), nullptr},
        {0x4100, H20(execChk, CHK, DN, Long), nullptr},
        {0x00C0, kIllegal, nullptr},
        {0x00D0, H20(execChkCmp2, CHK2, AI, Byte), nullptr},
        {0x00FB, H20(execChkCmp2, CHK2, IXPC, Byte), nullptr},
        {0x02E8, H20(execChkCmp2, CHK2, DI, Word), nullptr},
        {0x04F9, H20(execChkCmp2, CHK2, AL, Long), nullptr},
        {0x00FC, kIllegal, nullptr},
        {0xE8FA, H20(execBitFieldEa, BFTST, DIPC, Long), nullptr},
        {0xEAFA, kIllegal, nullptr},
        {0xEAC3, H20(execBitFieldDn, BFCHG, DN, Long), nullptr},
        {0xEFD0, H20(execBitFieldEa, BFINS, AI, Long), nullptr},
        {0xEDFB, H20(execBitFieldEa, BFFFO, IXPC, Long), nullptr},
        {0xEBE8, H20(execBitFieldEa, BFEXTS, DI, Long), nullptr},
        {0xEED8, kIllegal, nullptr}, // BFSET (An)+
        {0x4848, H20(execBkpt, BKPT, IP, Long), nullptr},
        {0xD108, H20(execAddxEa, ADDX, PD, Byte), H10(execAddxEa, ADDX_LOOP, PD, Byte)},
        {0xD110, H20(execAddRgEa, ADD, AI, Byte), H10(execAddRgEa, ADD_LOOP, AI, Byte)},
        {0xD100, H20(execAddxRg, ADDX, DN, Byte), nullptr},
        // CLR to MOVE
        {0x1008, kIllegal, nullptr},
        {0x3008, H20(execMove0, MOVE, AN, Word), nullptr},
        {0x2008, H20(execMove0, MOVE, AN, Long), nullptr},
        {0x1048, kIllegal, nullptr},
        {0x15FC, kIllegal, nullptr},
        {0x30A8, H20(execMove2, MOVE, DI, Word), nullptr},
        {0x2290, H20(execMove2, MOVE, AI, Long), H10(execMove2, MOVE_LOOP, AI, Long)},
        {0xB308, H20(execCmpm, CMPM, PI, Byte), H10(execCmpm, CMPM_LOOP, PI, Byte)},
        {0xC140, H20(execExgDxDy, EXG, IP, Long), nullptr},
        {0xC148, H20(execExgAxAy, EXG, IP, Long), nullptr},
        {0xC188, H20(execExgAxDy, EXG, IP, Long), nullptr},
        {0xC180, kIllegal, nullptr},
        {0xC1C8, kIllegal, nullptr},
        {0x49C0, H20(execExtb, EXTB, DN, Long), nullptr},
        {0x4940, kIllegal, nullptr},
        {0x4900, H20(execChk, CHK, DN, Long), nullptr},
        {0x4980, H20(execChk, CHK, DN, Word), nullptr},
        {0x4808, H20(execLink, LINK, IP, Long), nullptr},
        {0x4E50, H20(execLink, LINK, IP, Word), nullptr},
        {0x0C3A, H20(execCmpiEa, CMPI, DIPC, Byte), nullptr},
        {0x0C3C, kIllegal, nullptr},
        {0x4C40, H20(execDivl, DIVL, DN, Long), nullptr},
        {0x4C48, kIllegal, nullptr},
        {0x4C7C, H20(execDivl, DIVL, IM, Long), nullptr},
        {0x4C7D, kIllegal, nullptr},
        {0x51C8, H20(execDbcc, DBF, IP, Word), H10(execDbcc, DBF_LOOP, IP, Word)},
        {0x50C8, H20(execDbcc, DBT, IP, Word), H10(execDbcc, DBT_LOOP, IP, Word)},
        {0x57C8, H20(execDbcc, DBEQ, IP, Word), H10(execDbcc, DBEQ_LOOP, IP, Word)},
        {0xE3C0, kIllegal, nullptr},
        {0xE2FA, kIllegal, nullptr},
        {0x41C0, kIllegal, nullptr},
        {0x4EC0, kIllegal, nullptr},
        // MOVEA to STOP
        {0x1040, kIllegal, nullptr},
        {0x7100, kIllegal, nullptr},
        {0xC0C8, kIllegal, nullptr},
        {0x4C08, kIllegal, nullptr},
        {0x4C3C, H20(execMull, MULL, IM, Long), nullptr},
        {0x4CA0, kIllegal, nullptr},
        {0x4898, kIllegal, nullptr},
        {0x00BC, kIllegal, nullptr},
        {0x003C, H20(execAndiccr, ORICCR, IM, Byte), nullptr},
        {0x007C, H20(execAndisr, ORISR, IM, Word), nullptr},
        {0x40C0, H20(execMoveSrRg, MOVEFSR, DN, Word), nullptr},
        {0x42C0, H20(execMoveCcrRg, MOVEFCCR, DN, Word), nullptr},
        {0x44C0, H20(execMoveToCcr, MOVETCCR, DN, Word), nullptr},
        {0x46C0, H20(execMoveToSr, MOVETSR, DN, Word), nullptr},
        {0x40C8, kIllegal, nullptr},
        {0x42C8, kIllegal, nullptr},
        {0x57C0, H20(execSccRg, SEQ, DN, Byte), nullptr},
        {0x50C0, H20(execSccRg, ST, DN, Byte), nullptr},
        {0x5FF9, H20(execSccEa, SLE, AL, Byte), nullptr},
        {0x4E7A, H20(execMovecRcRx, MOVEC, IP, Long), nullptr},
        {0x4E7B, H20(execMovecRxRc, MOVEC, IP, Long), nullptr},
        {0x4E60, H20(execMoveAnUsp, MOVEUSP, IP, Long), nullptr},
        {0x4E68, H20(execMoveUspAn, MOVEUSP, IP, Long), nullptr},
        {0x8141, H20(execPackDn, PACK, DN, Word), nullptr},
        {0x834F, H20(execPackPd, PACK, PD, Word), nullptr},
        {0x0E50, H20(execMoves, MOVES, AI, Word), nullptr},
        {0x4818, H20(execNbcdEa, NBCD, PI, Byte), H10(execNbcdEa, NBCD_LOOP, PI, Byte)},
        // SUB to UNPK
        {0x9008, kIllegal, nullptr},
        {0x9048, H20(execAddEaRg, SUB, AN, Word), nullptr},
        {0x903C, H20(execAddEaRg, SUB, IM, Byte), nullptr},
        {0x913A, kIllegal, nullptr},
        {0x91BA, kIllegal, nullptr},
        {0x9100, H20(execAddxRg, SUBX, DN, Byte), nullptr},
        {0x9108, H20(execAddxEa, SUBX, PD, Byte), H10(execAddxEa, SUBX_LOOP, PD, Byte)},
        {0x90C8, H20(execAdda, SUBA, AN, Word), nullptr},
        {0x91FC, H20(execAdda, SUBA, IM, Long), nullptr},
        {0x5108, kIllegal, nullptr},
        {0x5148, H20(execAddqAn, SUBQ, AN, Word), nullptr},
        {0x51FA, H20(execTrapcc, TRAPF, IP, Word), nullptr},
        {0x04BA, kIllegal, nullptr},
        {0x04C0, kIllegal, nullptr},
        {0x4AC8, kIllegal, nullptr},
        {0x4AFA, kIllegal, nullptr},
        {0x4AFC, kIllegal, nullptr},
        {0x4A08, kIllegal, nullptr},
        {0x4A3D, kIllegal, nullptr},
        {0x4A48, H20(execTst, TST, AN, Word), nullptr},
        {0x4A3A, H20(execTst, TST, DIPC, Byte), nullptr},
        {0x4A3B, H20(execTst, TST, IXPC, Byte), nullptr},
        {0x4ABC, H20(execTst, TST, IM, Long), nullptr},
        {0x4A98, H20(execTst, TST, PI, Long), H10(execTst, TST_LOOP, PI, Long)},
        {0x50FD, kIllegal, nullptr},
        {0x57FA, H20(execTrapcc, TRAPEQ, IP, Word), nullptr},
        {0x5FFB, H20(execTrapcc, TRAPLE, IP, Long), nullptr},
        {0x50FC, H20(execTrapcc, TRAPT, IP, Byte), nullptr},
        {0x4E4F, H20(execTrap, TRAP, IP, Long), nullptr},
        {0x4E5F, H20(execUnlk, UNLK, IP, Word), nullptr},
        {0x8180, H20(execUnpkDn, UNPK, DN, Word), nullptr},
        {0x8188, H20(execUnpkPd, UNPK, PD, Word), nullptr},
        {0x4E7F, kIllegal, nullptr},
    };
    // None of these depends on the model.
    for (int model = M68EC020; model <= M68040; model++) {
        Quarn cpu;
        cpu.setModel(model);
        for (const auto &c : cases) {
            // The opcode prints in hex and the model in decimal. The trace carries all the detail,
            // because the checks below compare member pointers inside EXPECT_TRUE and can only
            // report false.
            SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op << std::dec << " model " << model);
            EXPECT_TRUE(cpu.exec[c.op] == c.exec);
            // A null entry equals a null expectation, so this line also catches a twin registered
            // where none belongs.
            EXPECT_TRUE(cpu.loop[c.op] == c.loop);
        }
    }
}

// The line-F space by model: what the coprocessor, MMU, cache, MOVE16 and
// FPU groups leave to the line-F handler at their edges.
TEST(Table020, LineFEdgesPerModel)
{
    // One Word instance serves the cpTRAPcc opcodes 0xF07A, 0xF07D, 0xF27B and 0xF27D alike on
    // models 2 to 5. The FPU of the 68040 differs in this: its FTRAPcc at 0xF27B is an instance of
    // size Long.
    const ExecHandler cpTrapcc = H20(execCpTrapcc, cpTRAPcc, IP, Word);
    const ExecHandler cpGen = H20(execCpGen, cpGEN, IP, Unsized);
    struct Case {
        u16 op;
        ExecHandler byModel[9]; // models 2-8
    };
// Fills the slots of models 0 and 1 with null so that byModel can be indexed by the model itself.
// It is variadic because the rows pass their values in groups or one by one.
#define M20(...) {nullptr, nullptr, __VA_ARGS__}
// CP4 covers models 2 to 5, which have the coprocessor interface, and F3 covers 6 to 8. Each row
// needs seven values after the two nulls; with fewer, the compiler fills the rest with null and
// raises no error.
#define CP4(h) h, h, h, h
#define F3(h) h, h, h
    // Many opcodes change meaning between the two families. 0xF4C0 is a long cpBcc of ID 2 up to
    // the 68030 and CINV from the 68EC040 on. 0xF548 would be cpRESTORE with an address register,
    // which is no valid operand, so models 2 to 5 leave it to line F, while the 68LC040 and 68040
    // use it for PTEST. 0xF7FF belongs to line F on all seven, and the disassembler test below
    // relies on that.
    const Case cases[] = {
        {0xF07D, M20(CP4(cpTrapcc), F3(kLineF))},
        {0xF07A, M20(CP4(cpTrapcc), F3(kLineF))},
        {0xF078, M20(CP4(H20(execCpScc, cpScc, AW, Byte)), F3(kLineF))},
        {0xFE79, M20(CP4(H20(execCpScc, cpScc, AL, Byte)), F3(kLineF))},
        {0xF008, M20(cpGen, cpGen, cpGen, H20(execPGen, cpGEN, AN, Unsized), F3(kLineF))},
        {0xF080, M20(CP4(H20(execCpBcc, cpBcc, IP, Word)), F3(kLineF))},
        {0xFE00, M20(CP4(cpGen), F3(kLineF))},
        {0xF23D, M20(CP4(cpGen), kLineF, kLineF, H20(execFGen, cpGEN, IP, Unsized))},
        {0xF208, M20(CP4(cpGen), kLineF, kLineF, H20(execFGen, cpGEN, AN, Unsized))},
        {0xF27B, M20(CP4(cpTrapcc), kLineF, kLineF, H20(execFTrapcc, FTRAPcc, IP, Long))},
        {0xF27D, M20(CP4(cpTrapcc), F3(kLineF))},
        {0xF24F, M20(CP4(H20(execCpDbcc, cpDBcc, IP, Unsized)), kLineF, kLineF, H20(execFDbcc, FDBcc, IP, Word))},
        {0xF2E0, M20(CP4(H20(execCpBcc, cpBcc, IP, Long)), F3(kLineF))},
        {0xF510, M20(CP4(H20(execCpSave, cpSAVE, AI, Word)), kLineF, H20(execPFlush40, PFLUSH, AI, Unsized),
                     H20(execPFlush40, PFLUSH, AI, Unsized))},
        {0xF520, M20(CP4(H20(execCpSave, cpSAVE, PD, Word)), F3(kLineF))},
        {0xF548, M20(CP4(kLineF), kLineF, H20(execPTest40, PTEST, AI, Unsized), H20(execPTest40, PTEST, AI, Unsized))},
        {0xF4C0, M20(CP4(H20(execCpBcc, cpBcc, IP, Long)), F3(H20(execCinv, CINV, AI, Unsized)))},
        {0xF600, M20(CP4(cpGen), F3(H20(execMove16PiAl, MOVE16, IP, Unsized)))},
        {0xF618, M20(CP4(cpGen), F3(H20(execMove16AlAi, MOVE16, IP, Unsized)))},
        {0xF7FF, M20(CP4(kLineF), F3(kLineF))},
        {0xF800, M20(CP4(cpGen), F3(kLineF))},
    };
#undef F3
#undef CP4
#undef M20
    for (int model = M68EC020; model <= M68040; model++) {
        Quarn cpu;
        cpu.setModel(model);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op << std::dec << " model " << model);
            EXPECT_TRUE(cpu.exec[c.op] == c.byModel[model]);
        }
    }
}

// The units the core does not emulate, reached through the tables: the
// coprocessor interface answers with the line-F exception (its save and
// restore check privilege first), the MMU and FPU instructions of the models
// that have them stop the core with a log line and a stop request, and every
// other model takes the line-F exception. The process goes on in every case.
TEST(Table020, UnsupportedUnitsPerModel)
{
    // The three exception outcomes map to a vector number further down; HALT means that the core
    // stops and begins no exception.
    enum Outcome { LINE_F, PRIVILEGE, ILLEGAL, HALT };
    struct Case {
        const char *what;
        // The opcode followed by its extension words, loaded as the whole program.
        std::vector<u16> words;
        bool user;
        Outcome byModel[9]; // models 2-8
    };
// Here the two unused leading slots hold LINE_F, as an enum has no null. They are not read, since
// the loop starts at model 2.
#define M20(...) {LINE_F, LINE_F, __VA_ARGS__}
    // The outcome can depend on more than the opcode. 0xF000 halts the 68030 with the extension
    // 0x2400 but is illegal with 0xA000. FSAVE in user mode is a privilege violation on models 2
    // to 5, yet line F on the 68EC040 and 68LC040, and on the 68040 it halts in either mode. CINVA
    // and MOVE16 expect line F even on models 6 to 8, where their groups have handlers of their
    // own.
    const Case cases[] = {
        {"FMOVE FP0,FP0", {0xF200, 0x0000}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, HALT)},
        {"FBF.W", {0xF280, 0x0000}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, HALT)},
        {"FSAVE (A0)", {0xF310}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, HALT)},
        {"FSAVE (A0) in user mode", {0xF310}, true, M20(PRIVILEGE, PRIVILEGE, PRIVILEGE, PRIVILEGE, LINE_F, LINE_F, HALT)},
        {"PFLUSHA", {0xF000, 0x2400}, false, M20(LINE_F, LINE_F, LINE_F, HALT, LINE_F, LINE_F, LINE_F)},
        {"PMOVE (A0),TC", {0xF010, 0x4000}, false, M20(LINE_F, LINE_F, LINE_F, HALT, LINE_F, LINE_F, LINE_F)},
        {"MMU word that is no instruction", {0xF000, 0xA000}, false, M20(LINE_F, LINE_F, LINE_F, ILLEGAL, LINE_F, LINE_F, LINE_F)},
        {"PFLUSH (A0), 68040 form", {0xF518}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, HALT, HALT)},
        {"PTESTR (A0)", {0xF568}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, HALT, HALT)},
        {"CINVA", {0xF4D8}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F)},
        {"MOVE16 (A0)+,(A1)+", {0xF620, 0x9000}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F)},
        {"cpBcc of ID 4", {0xF880, 0x0000}, false, M20(LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F, LINE_F)},
    };
#undef M20
    constexpr u32 kProgram = 0x1000, kHandlers = 0x2000;
    for (int model = M68EC020; model <= M68040; model++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            // The exceptions and stop requests checked below are recorded in the bus, so each case
            // has to start from an empty one.
            bus().clear();
            // Reset takes the supervisor stack pointer from address 0 and the program counter from
            // address 4.
            bus().poke32(0, 0x8000);
            bus().poke32(4, kProgram);
            // Vectors 2 to 63 share one handler address, so a wrong exception still lands on a
            // known word and is told apart by its recorded number.
            for (u32 v = 2; v < 64; v++) bus().poke32(4 * v, kHandlers);
            // A NOP, so that the core finds a valid instruction when it fetches from the handler.
            bus().poke16(kHandlers, 0x4E71);
            bus().load(kProgram, c.words);
            Quarn cpu;
            // The model has to be chosen before reset(), which starts the core on the program laid
            // out above.
            cpu.setModel(model);
            cpu.reset();
            cpu.reg.a[0] = 0x3000;
            cpu.reg.a[1] = 0x3400;
            if (c.user) {
                // The user stack pointer is set before the status register, because clearing the S
                // bit makes it the active one. Exception frames still go to the supervisor stack
                // below 0x8000.
                cpu.reg.usp = 0x6000;
                cpu.setSR(0x0000);
            }
            // One call takes the instruction and its exception but does not run the handler: pc is
            // expected at kHandlers, not past the NOP there.
            cpu.execute();
            const auto &taken = bus().exceptionsBegun;
            switch (c.byModel[model]) {
            case HALT:
                EXPECT_TRUE(cpu.isHalted());
                EXPECT_EQ(bus().stopRequests, 1);
                EXPECT_TRUE(taken.empty());
                break;
            case LINE_F:
            case PRIVILEGE:
            case ILLEGAL: {
                // The vector numbers of the 68000 family: 11 for line F, 8 for a privilege
                // violation and 4 for an illegal instruction.
                const int vector = c.byModel[model] == LINE_F ? 11 : c.byModel[model] == PRIVILEGE ? 8 : 4;
                EXPECT_FALSE(cpu.isHalted());
                // This is an ASSERT because the next line reads element 0. A failure here leaves
                // the whole test, so the remaining cases and models do not run.
                ASSERT_EQ(taken.size(), 1u);
                EXPECT_EQ(taken[0].second, vector);
                EXPECT_EQ(cpu.reg.pc, kHandlers);
                break;
            }
            }
        }
    }
}

// Every opcode the processor executes as an instruction has a disassembler
// entry, and of the same form: opcodes that share one execution instance
// share one disassembler instance and the other way round, which holds when
// both tables store the instances of the same instruction, mode and size.
TEST(Table020, TheDisassemblerTableMatchesTheExecutionTable)
{
    for (int model = M68EC020; model <= M68040; model++) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        Quarn cpu;
        cpu.setModel(model);
        // The disassembler's fallback handlers are read from opcodes known to have no instruction:
        // 0x4AFC, 0xA000 and 0xF7FF. If a model gave one of these an instruction, its handler
        // would be taken for a fallback and the listed test below would go wrong.
        const DasmHandler dataWord = cpu.dasm[0x4AFC], lineA = cpu.dasm[0xA000], lineF = cpu.dasm[0xF7FF];
        // Member pointers have no order; their bytes serve as the keys.
        auto key = [](const auto &h) { return std::string(reinterpret_cast<const char *>(&h), sizeof h); };
        // Two maps are needed, one for each direction. The first finds an execution handler that
        // goes with two disassembler handlers, the second a disassembler handler shared by two
        // execution handlers.
        std::map<std::string, DasmHandler> dasmOf;
        std::map<std::string, ExecHandler> execOf;
        int unlisted = 0, mismatched = 0, registered = 0;
        for (int op = 0; op < 65536; op++) {
            const ExecHandler e = cpu.exec[op];
            const DasmHandler d = cpu.dasm[op];
            const bool executes = e != kIllegal && e != kLineA && e != kLineF;
            const bool listed = d != dataWord && d != lineA && d != lineF;
            if (executes != listed) {
                // Every difference is counted, but only the first eight are printed.
                if (unlisted++ < 8)
                    ADD_FAILURE() << std::hex << "opcode " << op << (executes ? " executes but is not listed"
                                                                             : " is listed but does not execute");
                // An opcode present in one table only has no pair to record, and entering it would
                // cause further mismatches.
                continue;
            }
            if (!executes) continue;
            registered++;
            // emplace keeps an entry that is already there, so the first opcode with a handler
            // sets the pair. If a later opcode has the same e but another d, the map still returns
            // the first d and the comparison below fails.
            const auto i = dasmOf.emplace(key(e), d).first;
            const auto j = execOf.emplace(key(d), e).first;
            if ((i->second != d || j->second != e) && mismatched++ < 8)
                ADD_FAILURE() << std::hex << "opcode " << op << " pairs its handlers unlike an opcode before it";
        }
        EXPECT_EQ(unlisted, 0);
        EXPECT_EQ(mismatched, 0);
        // Keeps the test from passing on nearly empty tables. The smallest total is 47,671, on the
        // 68EC040.
        EXPECT_GT(registered, 47000);
    }
}

} // namespace
