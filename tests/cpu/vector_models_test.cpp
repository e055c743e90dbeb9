// The 68000 single-step vectors on the later cores. The 68010 and the 68020
// time their instructions differently, but an instruction that takes no
// exception must leave registers, SR, queue and memory as on the 68000,
// except where the later core is designed to differ; each such difference is
// a rule below with its reason, never a list of tests.
#include "VectorRunner.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelvor::quarn;
using namespace zelvor::quarn::vectors;

namespace {

const std::filesystem::path kDir = KORVALDEN_VECTOR_DIR;

bool isMoveFromSr(u16 op) { return (op & 0xFFC0) == 0x40C0; }
bool isRte(u16 op) { return op == 0x4E73; }
bool isBranch(u16 op) { return (op & 0xF000) == 0x6000; }
bool isMoveToSr(u16 op) { return (op & 0xFFC0) == 0x46C0; }
// DIVU and DIVS (word).
bool isDivide(u16 op) { return (op & 0xF0C0) == 0x80C0; }
bool isMovemToPredecrement(u16 op) { return (op & 0xFFB8) == 0x48A0; }
// MOVE.B, MOVE.W, MOVE.L to (d8,An,Xn).
bool isMoveToIndexed(u16 op) { return (op & 0xC000) == 0 && (op & 0x3000) && ((op >> 6) & 7) == 6; }
// TRAP, LINK, UNLK, MOVE USP, RESET, NOP, STOP, RTE, RTD, RTS, TRAPV, RTR:
// their low six bits are no effective address.
bool hasNoEaField(u16 op) { return isBranch(op) || (op & 0xFF80) == 0x4E00; }
bool isDecimal(u16 op)
{
    return (op & 0xF1F0) == 0xC100 || (op & 0xF1F0) == 0x8100 || (op & 0xFFC0) == 0x4800;
}
// (d8,An,Xn) and (d8,PC,Xn) in the effective-address field.
bool hasIndexOperand(u16 op) { return !hasNoEaField(op) && ((op & 0x38) == 0x30 || (op & 0x3F) == 0x3B); }

struct FileCount {
    int compared = 0, failed = 0;
    std::string firstFailure;
};

// Runs every test of the file on the 68000 core and, where that takes no
// exception and keep() agrees, on the later core. Returns false when the
// file cannot be read.
template <typename Keep, typename Adjust>
bool compareFile(const std::string &name, Quarn &reference, Quarn &later, Keep keep, Adjust adjust, FileCount &count)
{
    std::vector<Vector> vectors;
    std::string error;
    if (!readVectors(kDir / name, vectors, error)) {
        ADD_FAILURE() << name << ": " << error;
        return false;
    }
    for (Vector &v : vectors) {
        bool exception = false;
        {
            VectorRunner runner(reference);
            const Outcome o = runner.runFinalState(v, exception);
            // The reference itself is checked in full by m68k_vectors.
            if (o.failures) continue;
        }
        const u16 op = u16(v.initial.prefetch[0]);
        if (exception || !keep(op, v)) continue;
        adjust(op, v);
        VectorRunner runner(later);
        bool laterException = false;
        const Outcome o = runner.runFinalState(v, laterException);
        count.compared++;
        if (o.failures == 0 && !laterException) continue;
        if (count.failed++ == 0) {
            count.firstFailure = v.name + (laterException ? ": took an exception;" : ":");
            for (const auto &n : o.notes) count.firstFailure += " " + n + ";";
        }
    }
    return true;
}

std::vector<std::string> everyFile()
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(kDir))
        if (e.path().filename().string().ends_with(".json.bin")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VectorsOnLaterCores, The68010EndsEveryInstructionAsThe68000Does)
{
    Quarn reference, cpu;
    cpu.setModel(M68010);
    // MOVE from SR is privileged on the 68010; RTE reads a format word the
    // 68000 frame does not have. Every other instruction must agree.
    auto keep = [](u16 op, const Vector &v) {
        if (isMoveFromSr(op) && !(v.initial.sr() & 0x2000)) return false;
        return !isRte(op);
    };
    auto same = [](u16, Vector &) {};
    int compared = 0;
    const auto files = everyFile();
    ASSERT_EQ(files.size(), 127u);
    for (const auto &name : files) {
        FileCount c;
        if (!compareFile(name, reference, cpu, keep, same, c)) continue;
        compared += c.compared;
        EXPECT_EQ(c.failed, 0) << name << " (" << c.compared << " compared), first: " << c.firstFailure;
    }
    // Most tests take no exception; a runner that skipped them all would pass.
    EXPECT_GT(compared, 150000);
}

TEST(VectorsOnLaterCores, The68020EndsEveryInstructionAsThe68000DoesBarItsDesignedDifferences)
{
    Quarn reference, cpu;
    cpu.setModel(M68020);

    auto keep = [](u16 op, const Vector &v) {
        const u16 ext = u16(v.initial.prefetch[1]);
        // The 68020 reads the scale and the full-format bit of an index word,
        // in the source and in a MOVE's destination.
        if (hasIndexOperand(op) || isMoveToIndexed(op)) return false;
        // Displacement byte 0xFF is a long branch on the 68020.
        if (isBranch(op) && (op & 0xFF) == 0xFF) return false;
        if (isMoveFromSr(op) && !(v.initial.sr() & 0x2000)) return false;
        // The 68020 keeps T0 and M, which the 68000 drops: MOVE to SR, and
        // ORI, EORI to SR and STOP with either bit in their immediate.
        if (isMoveToSr(op)) return false;
        if ((op == 0x007C || op == 0x0A7C || op == 0x4E72) && (ext & 0x5000)) return false;
        // RTE reads a format word the 68000 frame does not have.
        if (isRte(op)) return false;
        // MOVEM to -(An) stores An already decremented when the list holds it.
        if (isMovemToPredecrement(op) && (ext & (0x80 >> (op & 7)))) return false;
        // An overflowing division leaves N and Z as the 68020 has them.
        if (isDivide(op) && (v.final.sr() & 0x2)) return false;
        return true;
    };
    // The 68020's ABCD, SBCD and NBCD clear V.
    auto adjust = [](u16 op, Vector &v) {
        if (isDecimal(op)) v.final.regs[17] &= ~0x2u;
    };
    int compared = 0;
    const auto files = everyFile();
    ASSERT_EQ(files.size(), 127u);
    for (const auto &name : files) {
        FileCount c;
        if (!compareFile(name, reference, cpu, keep, adjust, c)) continue;
        compared += c.compared;
        EXPECT_EQ(c.failed, 0) << name << " (" << c.compared << " compared), first: " << c.firstFailure;
    }
    EXPECT_GT(compared, 150000);
}

} // namespace

