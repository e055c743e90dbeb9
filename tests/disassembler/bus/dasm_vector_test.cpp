// The disassembly length of every instruction in the 68000 single-step
// vectors against the program-counter advance the vectors record, for every
// case that neither branches nor takes an exception.
#include "DasmTestUtil.h"
#include "TestConditions.h"
#include "VectorRunner.h"

#include <filesystem>
#include <set>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;
using namespace zelvor::quarn::vectors;
namespace fs = std::filesystem;

namespace {

const fs::path kVectorDir = fs::path(KORVALDEN_SHARED_DIR) / "testdata" / "m68000";

// Files that must be among the vectors and have cases compared; every
// opcode that executes, in these files and the others, must be listed.
const std::set<std::string> kRequired = {
    "ABCD", "ADD.b", "ADD.l", "ADD.w", "ADDA.l", "ADDA.w", "ADDX.b", "ADDX.l", "ADDX.w", "CHK",
    "CLR.b", "CLR.l", "CLR.w", "CMP.b", "CMP.l", "CMP.w", "CMPA.l", "CMPA.w", "DIVS", "DIVU",
    "MULS", "MULU", "NBCD", "NEG.b", "NEG.l", "NEG.w", "NEGX.b", "NEGX.l", "NEGX.w", "NOT.b",
    "NOT.l", "NOT.w", "SBCD", "SUB.b", "SUB.l", "SUB.w", "SUBA.l", "SUBA.w", "SUBX.b", "SUBX.l",
    "SUBX.w", "TST.b", "TST.l", "TST.w",
    // logic, shift, bit, move, branch and system families
    "AND.b", "AND.l", "AND.w", "ANDItoCCR", "ANDItoSR", "ASL.b", "ASL.l", "ASL.w", "ASR.b", "ASR.l",
    "ASR.w", "BCHG", "BCLR", "BSET", "BTST", "Bcc", "DBcc", "EOR.b", "EOR.l", "EOR.w", "EORItoCCR",
    "EORItoSR", "EXG", "EXT.l", "EXT.w", "LEA", "LINK", "LSL.b", "LSL.l", "LSL.w", "LSR.b", "LSR.l",
    "LSR.w", "MOVE.b", "MOVE.l", "MOVE.q", "MOVE.w", "MOVEA.l", "MOVEA.w", "MOVEM.l", "MOVEM.w",
    "MOVEP.l", "MOVEP.w", "MOVEfromSR", "MOVEfromUSP", "MOVEtoCCR", "MOVEtoSR", "MOVEtoUSP", "NOP",
    "OR.b", "OR.l", "OR.w", "ORItoCCR", "ORItoSR", "PEA", "RESET", "ROL.b", "ROL.l", "ROL.w", "ROR.b",
    "ROR.l", "ROR.w", "ROXL.b", "ROXL.l", "ROXL.w", "ROXR.b", "ROXR.l", "ROXR.w", "SWAP", "Scc", "TAS",
    "TRAPV", "UNLINK",
};

// Files whose instructions always transfer control, or stop the processor
// (STOP: the vector's program counter is not that of the next instruction):
// no case to compare.
const std::set<std::string> kAlwaysBranch = {"BSR", "JMP", "JSR", "RTE", "RTR", "RTS", "TRAP",
                                             "ILLEGAL_LINEA", "ILLEGAL_LINEF", "STOP"};

// Whether a Bcc or DBcc case goes to its target instead of the next instruction.
bool takesBranch(const std::string &file, u16 op, const CpuState &s)
{
    if (file == "Bcc") return conditionHolds(op >> 8, s.sr());
    if (file == "DBcc") return !conditionHolds(op >> 8, s.sr()) && u16(s.regs[op & 7]) != 0;
    return false;
}

std::string stem(const fs::path &p)
{
    std::string name = p.filename().string();
    return name.substr(0, name.find(".json"));
}

} // namespace

TEST_F(DasmTest, LengthsEqualTheProgramCounterAdvanceOfTheVectors)
{
    ASSERT_TRUE(fs::is_directory(kVectorDir)) << kVectorDir;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(kVectorDir))
        if (e.path().string().ends_with(".json.bin")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);

    cpu.setModel(M68000);
    cpu.setDasmSyntax(DasmSyntax::MOTOROLA);
    const DasmHandler unlisted = cpu.dasm[0x4AFC];
    const ExecHandler illegal = cpu.exec[0x4AFC];
    VectorRunner runner(cpu);

    int compared = 0, fullFormat = 0, notListed = 0;
    std::set<std::string> seenRequired;
    for (const auto &path : files) {
        const std::string name = stem(path);
        if (kAlwaysBranch.count(name)) continue;
        std::vector<Vector> tests;
        std::string error;
        ASSERT_TRUE(readVectors(path, tests, error)) << path << ": " << error;
        int mismatches = 0;
        for (const auto &v : tests) {
            const u16 op = u16(v.initial.prefetch[0]);
            const u32 at = (v.initial.pc() - 4) & 0xFFFFFF;

            // Cases that end in exception processing (address errors,
            // privilege, CHK, division by zero, TRAPV, illegal words) do not
            // advance to the next instruction; the core tells which they are.
            bus().exceptionsBegun.clear();
            runner.run(v);
            if (!bus().exceptionsBegun.empty() || takesBranch(name, op, v.initial)) continue;
            if (cpu.dasm[op] == unlisted && cpu.exec[op] != illegal) {
                if (notListed++ < 10) ADD_FAILURE() << name << ": opcode " << std::hex << op << " is not listed";
                continue;
            }

            for (const auto &w : v.initial.ram) bus().poke16(w.addr & 0xFFFFFE, w.word);
            bus().poke16(at, op);
            bus().poke16(at + 2, u16(v.initial.prefetch[1]));
            char line[Quarn::kDasmLineSize];
            int len = cpu.disassemble(line, at);
            const int advance = int(v.final.pc() - v.initial.pc());
            if (len != advance) {
                // The disassembler reads an index word with bit 8 set in the
                // full format, on every model, as objdump does; the 68000
                // ignores the bit and takes the brief format. With bit 8
                // cleared in every word behind the opcode (only index words
                // change a 68000 instruction's length) the lengths must agree.
                for (u32 a = at + 2; a < at + 22; a += 2) bus().poke16(a, u16(bus().peek16(a) & ~0x100));
                int brief = cpu.disassemble(line, at);
                if (brief == advance) {
                    fullFormat++;
                } else if (mismatches++ < 10) {
                    ADD_FAILURE() << name << " " << v.name << ": opcode " << std::hex << op << " \"" << line
                                  << "\" length " << std::dec << len << ", the vector advances " << advance;
                }
            }
            for (const auto &w : v.initial.ram) bus().poke16(w.addr & 0xFFFFFE, 0);
            for (u32 a = at; a < at + 22; a += 2) bus().poke16(a, 0);
            compared++;
            if (kRequired.count(name)) seenRequired.insert(name);
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
    std::printf("vector lengths: %d cases compared, %d with a full-format index word, %d not listed\n",
                compared, fullFormat, notListed);
    EXPECT_EQ(notListed, 0);
    EXPECT_EQ(seenRequired.size(), kRequired.size());
    EXPECT_GT(compared, 50000);
    EXPECT_GT(fullFormat, 0);
}
