// Random programs: whatever the words in memory, the execute loop keeps its
// invariants. Memory holds random words with DBcc loops over one-word bodies
// sprinkled in, the vectors point anywhere (some odd), one 16-byte window
// refuses every access, the interrupt level changes now and then and half
// the runs start with T1 set. Assertions inside the core end the program; in the
// sanitizer build so does undefined behaviour.
#include "TestBus.h"

#include <gtest/gtest.h>

#include <random>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

void fillRandomProgram(Quarn &cpu, std::mt19937 &rng, bool loops)
{
    auto &b = bus();
    b.clear();
    for (u32 a = 0; a < 0x10000; a += 2) b.poke16(a, u16(rng()));
    for (u32 a = 0x400; a + 6 < 0xFFF0; a += 2) {
        switch (rng() % 16) {
        case 0: b.poke16(a, u16(0x51C8 | (rng() & 7))); break; // DBF Dn
        case 1: b.poke16(a, 0x4E73); break;                    // RTE
        case 2:
            if (!loops) break;
            // A one-word body with a loop-mode twin, then DBcc Dn,-4.
            u16 body;
            do body = u16(rng()); while (!cpu.loop[body]);
            b.poke16(a, body);
            b.poke16(a + 2, u16(0x50C8 | (rng() & 0xF00) | (rng() & 7)));
            b.poke16(a + 4, 0xFFFC);
            a += 4;
            break;
        default: break;
        }
    }
    for (u32 v = 0; v < 256; v++) {
        u32 target = 0x400 + rng() % 0xF000;
        if (rng() % 8) target &= ~1u;
        b.poke32(v * 4, target);
    }
    b.poke32(0, 0x8000 + rng() % 0x4000);
    // A trace handler that returns at once lets a traced program go on, into
    // loop mode and out of it again.
    b.poke16(0xFFF0, 0x4E73);
    if (rng() % 2) b.poke32(9 * 4, 0xFFF0);
}

void runRandomPrograms(int model, unsigned seed, int rounds, int steps, bool mostHalt = false)
{
    Quarn cpu;
    cpu.setModel(model);
    long long looping = 0, halted = 0;
    for (int r = 0; r < rounds; r++) {
        std::mt19937 rng(seed + unsigned(r));
        fillRandomProgram(cpu, rng, model < 2);
        cpu.reset();
        const u32 bad = rng() % 0x10000;
        if (rng() % 2) bus().refuse = [bad](u32 addr, bool) { return (addr & 0xFFF0) == (bad & 0xFFF0); };
        for (int i = 0; i < 8; i++) cpu.reg.d[i] = rng();
        for (int i = 0; i < 7; i++) cpu.reg.a[i] = rng() % 0x10000;
        cpu.reg.vbr = rng() % 4 ? 0 : rng() % 0x8000;
        cpu.reg.sfc = rng() & 7;
        cpu.reg.dfc = rng() & 7;
        if (rng() % 2) cpu.setSR(u16(0x8000 | (rng() & 0x271F)));

        for (int s = 0; s < steps && !cpu.isHalted(); s++) {
            if (rng() % 64 == 0) cpu.setIPL(u8(rng() % 8));
            const i64 before = cpu.clock;
            const u16 op = cpu.queue.ird;
            cpu.execute();
            // On the 68000 and 68010 every step costs time, so no sequence of
            // faults can spin executeCycles without the clock moving.
            if (model < 2) {
                ASSERT_GT(cpu.clock, before) << "round " << r << " step " << s << " opcode " << std::hex << op;
            }
            ASSERT_EQ(bool(cpu.flags & State::TRACING), cpu.reg.sr.t1) << "round " << r << " step " << s;
            ASSERT_EQ(cpu.reg.pc0, cpu.reg.pc);
            if (cpu.flags & State::LOOPING) {
                looping++;
                ASSERT_EQ(model, M68010);
                ASSERT_NE(cpu.loop[cpu.queue.ird], nullptr) << "round " << r << " step " << s;
            }
        }
        halted += cpu.isHalted();
        bus().refuse = nullptr;
    }
    // The runs must reach what they are meant to exercise.
    if (model == M68010) {
        EXPECT_GT(looping, 1000);
    }
    if (!mostHalt) {
        EXPECT_LT(halted, rounds);
    }
}

TEST(RandomPrograms, The68000KeepsItsInvariants) { runRandomPrograms(M68000, 1000, 60, 2000); }
TEST(RandomPrograms, The68010KeepsItsInvariantsInAndOutOfLoopMode) { runRandomPrograms(M68010, 2000, 60, 2000); }
TEST(RandomPrograms, The68020InstancesKeepTheirInvariants) { runRandomPrograms(M68020, 3000, 60, 2000); }

// The other models of the 68020 core: random words reach the MMU and FPU
// instructions of the models that have them, which stop the core (so most
// runs of those models end halted) without ending the process.
TEST(RandomPrograms, TheOtherLaterModelsKeepTheirInvariants)
{
    for (int model : {M68EC020, M68EC030, M68EC040})
        runRandomPrograms(model, 4000 + unsigned(model) * 100, 20, 2000);
    for (int model : {M68030, M68LC040, M68040})
        runRandomPrograms(model, 4000 + unsigned(model) * 100, 20, 2000, true);
}

} // namespace
