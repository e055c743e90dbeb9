// The TOS calls the CPU is inside, from the traps and RTEs the CPU hooks
// report, as EmuTOS makes them: GEMDOS switches to a stack of its own (its
// BIOS traps and the interrupts it takes stack their frames there, above or
// below the caller's), Pexec starts a child by an RTE into user mode, and a
// child's Pterm comes back to its parent by the RTE of the parent's Pexec.
#include "machine/TosCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelvor::TosCalls;

struct Event {
    enum Kind { trap, rte, rteToUser } kind;
    std::uint32_t frame; // the frame stacked, or the stack pointer at the RTE
    int trapNumber = 0;
    std::uint16_t function = 0;
    bool inGemdosAfter = false;
};

struct Flow {
    const char *name;
    std::vector<Event> events;
    int leftGemdos; // times the CPU left GEMDOS, at the end
};

void PrintTo(const Flow &f, std::ostream *os) { *os << f.name; }

class TosCallFlows : public ::testing::TestWithParam<Flow> {};

TEST_P(TosCallFlows, InsideGemdosFromItsTrapToItsOwnReturn)
{
    TosCalls calls;
    int step = 0;
    for (const Event &e : GetParam().events) {
        if (e.kind == Event::trap) calls.entered(e.trapNumber, e.frame, e.function);
        else calls.returning(e.frame, e.kind == Event::rteToUser);
        EXPECT_EQ(calls.inGemdos(), e.inGemdosAfter) << "after event " << step;
        step++;
    }
    EXPECT_EQ(calls.gemdosLeft(), std::uint64_t(GetParam().leftGemdos));
}

constexpr int G = TosCalls::kGemdos, B = TosCalls::kBios, X = TosCalls::kXbios;
constexpr Event::Kind T = Event::trap, R = Event::rte, U = Event::rteToUser;

INSTANTIATE_TEST_SUITE_P(
    Calls, TosCallFlows,
    ::testing::Values(
        // A user program's Dcreate: GEMDOS's BIOS traps and an interrupt on its
        // own stack, higher up than the caller's frame, end nothing.
        Flow{"gemdos_on_a_stack_of_its_own",
             {{T, 0x6CC6, G, 0x39, true},
              {T, 0x7392, B, 4, true},
              {R, 0x7302, 0, 0, true},
              {R, 0x7392, 0, 0, true},
              {R, 0x9000, 0, 0, true},
              {R, 0x6CC6, 0, 0, false}},
             1},
        // A program's own BIOS and XBIOS calls are no GEMDOS call.
        Flow{"bios_and_xbios_from_a_program",
             {{T, 0x6CC6, B, 4, false}, {R, 0x6CC6, 0, 0, false}, {T, 0x6CC6, X, 8, false}, {R, 0x6CC6, 0, 0, false}},
             0},
        // Pexec starts the child by an RTE into user mode: the child, in user or
        // (after Super) supervisor mode, runs outside GEMDOS; its own GEMDOS
        // calls are inside; its Pterm comes back by the RTE of the parent's
        // Pexec frame, which ends it.
        Flow{"a_child_under_pexec_and_its_pterm",
             {{T, 0x0EF2, G, 0x4B, true},
              {U, 0x6CC6, 0, 0, false},
              {T, 0x6CC6, G, TosCalls::kSuper, false},
              {R, 0xF7FEC, 0, 0, false},
              {T, 0xF7FE0, X, 8, false},
              {R, 0xF7FE0, 0, 0, false},
              {T, 0xF7FE0, G, 0x3D, true},
              {R, 0xF7FE0, 0, 0, false},
              {T, 0xF7FE0, G, 0x4C, true},
              {R, 0x7300, 0, 0, true},
              {R, 0x0EF2, 0, 0, false}},
             3},
        // A call opened inside another (a handler's) ends with the outer one.
        Flow{"calls_opened_after_one_end_with_it",
             {{T, 0x8000, G, 0x3C, true}, {T, 0x7000, G, 0x3D, true}, {R, 0x8000, 0, 0, false}, {R, 0x7000, 0, 0, false}},
             1}),
    [](const ::testing::TestParamInfo<Flow> &info) { return std::string(info.param.name); });

TEST(TosCalls, AResetLeavesNoCallOpen)
{
    TosCalls calls;
    calls.entered(TosCalls::kGemdos, 0x7000, 0x3D);
    calls.returning(0x6000, true);
    calls.entered(TosCalls::kGemdos, 0x6000, 0x3D);
    calls.reset();
    EXPECT_FALSE(calls.inGemdos());
    EXPECT_EQ(calls.depth(), 0);
    calls.entered(TosCalls::kGemdos, 0x5000, 0x3D);
    calls.returning(0x7000, false);
    EXPECT_TRUE(calls.inGemdos()) << "a frame left behind before the reset ended a call";
}

} // namespace
