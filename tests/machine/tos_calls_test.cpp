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

constexpr std::uint32_t kReturn = 0x1A2C4;

struct Event {
    enum Kind { trap, rte, rteToUser } kind;
    std::uint32_t frame; // the frame stacked, or the stack pointer at the RTE
    int trapNumber = 0;
    std::uint16_t function = 0;
    bool inGemdosAfter = false;
    std::uint32_t pc = kReturn; // the return address the trap stacked, or the RTE returns to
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
        if (e.kind == Event::trap) calls.entered(e.trapNumber, e.frame, e.function, e.pc);
        else calls.returning(e.frame, e.pc, e.kind == Event::rteToUser);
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
        // The handler took a call's frame off before its RTE: an interrupt then
        // stacks its frame at the same address, and its RTE (back into the
        // handler) ends nothing; the call's own RTE, back to the caller, does.
        // So does a child's, into its parent's Pexec.
        Flow{"an_interrupt_where_a_call_frame_was",
             {{T, 0xF7FEA, G, 0x3D, true},
              {T, 0x73D2, B, 9, true},
              {R, 0x73D2, 0, 0, true, 0xE00BBC},
              {R, 0x73D2, 0, 0, true},
              {R, 0xF7FEA, 0, 0, true, 0xE12ABA},
              {R, 0xF7FEA, 0, 0, false}},
             1},
        Flow{"an_interrupt_where_the_parents_pexec_frame_was",
             {{T, 0x0EF2, G, 0x4B, true},
              {U, 0x6CC6, 0, 0, false},
              {T, 0xF7FE0, G, 0x4C, true},
              {R, 0x0EF2, 0, 0, true, 0xE12ABA},
              {R, 0x0EF2, 0, 0, false}},
             2},
        // A call opened inside another (a handler's) ends with the outer one.
        Flow{"calls_opened_after_one_end_with_it",
             {{T, 0x8000, G, 0x3C, true}, {T, 0x7000, G, 0x3D, true}, {R, 0x8000, 0, 0, false}, {R, 0x7000, 0, 0, false}},
             1}),
    [](const ::testing::TestParamInfo<Flow> &info) { return std::string(info.param.name); });

TEST(TosCalls, AResetLeavesNoCallOpen)
{
    TosCalls calls;
    calls.entered(TosCalls::kGemdos, 0x7000, 0x3D, kReturn);
    calls.returning(0x6000, kReturn, true);
    calls.entered(TosCalls::kGemdos, 0x6000, 0x3D, kReturn);
    calls.reset();
    EXPECT_FALSE(calls.inGemdos());
    EXPECT_EQ(calls.depth(), 0);
    calls.entered(TosCalls::kGemdos, 0x5000, 0x3D, kReturn);
    calls.returning(0x7000, kReturn, false);
    EXPECT_TRUE(calls.inGemdos()) << "a frame left behind before the reset ended a call";
}

} // namespace
