// The bridge: lifecycle, run control, CPU inspection, breakpoints, the
// scheduler panel and the defaults for a null handle or a missing part.
#include "machine/atarist_bridge.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "chips/IKBD.h"
#include "storage/GemdosDrive.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drives the emulator through its C-style bridge and checks what a front end would see. Most tests
// use a fixture that writes a small looping ROM to a temporary file and creates one machine; they
// load and reset it, run or step it, and compare registers, cycle counts, log lines and scheduler
// times. Some reach behind the handle to the machine object to look at or remove its parts.
// Debugger flags, log, monitor type and activity callback are called without a handle, so tests
// share them and have to clear or restore what they change.
constexpr std::uint64_t kNever = ~std::uint64_t(0);

// Splits the log at newlines; a null or empty text gives no lines. A text ending in a newline
// would add an empty last entry, so the tests that look at back() count on the log ending without
// one.
std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    char *text = atarist_log_get_text();
    if (!text) return lines;
    std::string all(text);
    // The bridge hands over a malloc'ed copy, so it is freed here once the string holds the text.
    std::free(text);
    std::size_t start = 0;
    while (start <= all.size() && !all.empty()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        // Steps past the newline. For "a\nb" start goes 0, 2, 4, and 4 is beyond the size of 3,
        // which ends the loop.
        start = end + 1;
    }
    return lines;
}

// Text of a log line after "hh:mm:ss [Module] ".
std::string body(const std::string &line)
{
    // The first "] " closes the module name, so brackets later in the message, as in
    // "read16OnReset [0] = 602e", stay in the body.
    std::size_t p = line.find("] ");
    return p == std::string::npos ? line : line.substr(p + 2);
}

// Gives each test its own machine and ROM file. The ROM is only written, not loaded: a test calls
// boot() for a running machine, or loads and resets by itself when it checks those steps.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These flags belong to the process, not to a machine, so an earlier test could have left
        // them raised. They are cleared before the machine exists.
        atarist_clear_breakpoint_hit();
        atarist_set_debugger_active(false);
        atarist_clear_stop_request();
        romPath = testrom::loopRom().write("loop.img");
        h = atarist_create();
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        // The machine goes first, then its ROM file, then the shared flags, so that the next test
        // starts with the debugger off and no hit pending.
        atarist_destroy(h);
        std::remove(romPath.c_str());
        atarist_set_debugger_active(false);
        atarist_clear_breakpoint_hit();
    }
    // A hard reset leaves the machine paused, so without the resume run_frame and run_cycles would
    // do nothing. The PC is then at $FC0030, with no instruction executed yet.
    void boot()
    {
        ASSERT_TRUE(atarist_load_rom(h, romPath.c_str()));
        atarist_hard_reset(h);
        atarist_resume(h);
    }
    // Single steps until the PC is at addr (at most n steps).
    void stepTo(std::uint32_t addr, int n = 50)
    {
        // The PC is compared before each step, so a machine already at addr does not move. From
        // reset the loop is 2 steps away and the BSR 3; one pass of the loop takes 7.
        for (int i = 0; i < n && atarist_cpu_get_pc(h) != addr; i++) atarist_cpu_step(h);
        ASSERT_EQ(atarist_cpu_get_pc(h), addr);
    }
    atarist_handle h = nullptr;
    std::string romPath;
};

// Changes only the reset PC in an otherwise good ROM, so that loading succeeds and the failure
// comes from the reset itself. The log must show both the refusal and the halt, and still end with
// the line of a finished reset.
TEST_F(Bridge, ResetVectorOnABusErrorHaltsTheCpuAndResetsTheMachine)
{
    testrom::Rom rom = testrom::loopRom();
    rom.put32(4, 0xF00000); // the reset PC lies where the bus answers with a bus error
    std::string path = rom.write("badpc.img");
    ASSERT_TRUE(atarist_load_rom(h, path.c_str()));
    // The file is removed before the reset, which therefore has to work from what the load took
    // in.
    std::remove(path.c_str());
    // Drops the lines of creation and loading, so that the search below sees the reset alone.
    atarist_log_clear();
    atarist_hard_reset(h);

    std::vector<std::string> lines = logLines();
    bool refused = false, halted = false;
    for (auto &l : lines) {
        refused |= l.find("bus error while reading the reset vectors") != std::string::npos;
        halted |= l.find("CPU HALTED") != std::string::npos;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(halted);
    EXPECT_EQ(body(lines.back()), "AtariST hard reset") << "the reset did not finish";
    std::uint64_t c = atarist_get_cycles(h);
    // The scheduler is rebased even though the CPU halted: the first line interrupt is due 512
    // cycles after the reset.
    EXPECT_EQ(atarist_scheduler_get_hbl(h), c + 512);

    // As after a double fault: the run stops; frames asked for anyway pass
    // their time with the CPU halted where it stood.
    EXPECT_TRUE(atarist_stop_requested());
    atarist_clear_stop_request();
    std::uint32_t pc = atarist_cpu_get_pc(h);
    atarist_resume(h);
    atarist_run_frame(h);
    atarist_run_frame(h);
    // Exact equality is possible because no instruction runs over the frame's end; with a running
    // CPU a few cycles more are allowed.
    EXPECT_EQ(atarist_get_cycles(h), c + 2 * 160256);
    // The first VBL is due at c + 160320. The first frame ends 64 cycles before it and the second
    // at c + 320512, ahead of the next one at c + 320576, so two frames count one.
    EXPECT_EQ(atarist_get_frame_count(h), 1u);
    EXPECT_EQ(atarist_cpu_get_pc(h), pc);
}

// Compares the log of a hard reset line by line, then the event times counted from the cycle value
// the reset leaves behind. A change in the order or wording of the reset's messages shows up here.
TEST_F(Bridge, HardResetLogsItsSequenceAndRebasesTheScheduler)
{
    ASSERT_TRUE(atarist_load_rom(h, romPath.c_str()));
    atarist_log_clear();
    atarist_hard_reset(h);

    std::vector<std::string> lines = logLines();
    std::vector<std::string> bodies;
    // The floppy controller, the DMA chip and the video chip log their own resets in between.
    for (auto &l : lines)
        if (l.find("[FDC] ") == std::string::npos && l.find("[DMA] ") == std::string::npos &&
            l.find("[Shifter] ") == std::string::npos)
            bodies.push_back(body(l));
    // The checks below index up to 12, so a shorter log has to end the test here.
    ASSERT_GE(bodies.size(), 13u);
    EXPECT_EQ(bodies[0], "atarist_hard_reset called");
    EXPECT_EQ(bodies[1], "reset() - DEBUT");
    // Five word reads are logged, two bytes apart; two of them are compared in full.
    for (int i = 2; i < 7; i++) EXPECT_EQ(bodies[i].rfind("read16OnReset [", 0), 0u) << bodies[i];
    EXPECT_EQ(bodies[2], "read16OnReset [0] = 602e");
    // The word at offset 6 is the low half of the reset PC $00FC0030, logged in hex without
    // leading zeros.
    EXPECT_EQ(bodies[5], "read16OnReset [6] = 30");
    // Only the start is compared, since the reset's number follows it.
    EXPECT_EQ(bodies[7].rfind("*** RESET #", 0), 0u);
    EXPECT_EQ(bodies[8], "reset() - Apres quarn->reset()");
    EXPECT_EQ(bodies[9], "  PC = fc0030");
    EXPECT_EQ(bodies[11], "  SR = 2700");
    EXPECT_EQ(bodies[12], "reset() - FIN, state = CPU_RUNNING");
    EXPECT_EQ(bodies.back(), "AtariST hard reset");
    // body() strips the module name, so it is checked on the whole line.
    EXPECT_NE(lines.back().find("[Debug] "), std::string::npos);

    std::uint64_t c = atarist_get_cycles(h);
    EXPECT_GT(c, 0u) << "the CPU reset charges cycles";
    EXPECT_EQ(atarist_scheduler_get_hbl(h), c + 512);
    EXPECT_EQ(atarist_scheduler_get_vbl(h), c + 160320);
    // The keyboard event lies one frame of 160256 cycles ahead, the VBL another 64 cycles later.
    EXPECT_EQ(atarist_scheduler_get_ikbd(h), c + 160256);
    // The next event is the earliest of them all, here the line interrupt at 512.
    EXPECT_EQ(atarist_scheduler_get_next(h), c + 512);
    // No timer has been started, so each one holds the largest 64-bit value, which can't come
    // before a real event.
    for (auto t : {atarist_scheduler_get_timer_a(h), atarist_scheduler_get_timer_b(h),
                   atarist_scheduler_get_timer_c(h), atarist_scheduler_get_timer_d(h)})
        EXPECT_EQ(t, kNever);
    EXPECT_EQ(atarist_get_frame_count(h), 0u);
    EXPECT_FALSE(atarist_is_running(h));

    atarist_log_clear();
    atarist_soft_reset(h);
    EXPECT_EQ(body(logLines().back()), "AtariST soft reset");
}

// Runs the same calls paused, running and paused again; only the middle part may move the clock.
TEST_F(Bridge, RunFrameAdvancesOneFrameOnlyWhileRunning)
{
    ASSERT_TRUE(atarist_load_rom(h, romPath.c_str()));
    atarist_hard_reset(h);
    std::uint64_t c = atarist_get_cycles(h);
    atarist_run_frame(h); // paused after reset: nothing
    atarist_run_cycles(h, 1000);
    EXPECT_EQ(atarist_get_cycles(h), c);
    EXPECT_EQ(atarist_cpu_get_pc(h), 0xFC0030u);

    atarist_resume(h);
    EXPECT_TRUE(atarist_is_running(h));
    atarist_run_frame(h);
    std::uint64_t after = atarist_get_cycles(h);
    EXPECT_GE(after, c + 160256);
    // An instruction begun before the frame's end is completed, so the count may pass 160256 by a
    // few cycles but stays less than 40 over.
    EXPECT_LT(after, c + 160256 + 40);
    atarist_run_frame(h);
    EXPECT_EQ(atarist_get_frame_count(h), 1u) << "first VBL 64 cycles after the first full frame";
    // One pass of the loop takes roughly 70 cycles, so two frames give over 4000 passes; 1000 is a
    // loose lower limit that doesn't depend on exact timing.
    EXPECT_GT(atarist_cpu_get_d(h, 1), 1000u) << "the loop ran";
    // The subroutine adds to D2 before the loop adds to D1. The two are equal unless the frame
    // ends in the short stretch between these additions.
    EXPECT_EQ(atarist_cpu_get_d(h, 1), atarist_cpu_get_d(h, 2));

    atarist_pause(h);
    std::uint64_t paused = atarist_get_cycles(h);
    atarist_run_frame(h);
    EXPECT_EQ(atarist_get_cycles(h), paused);
}

TEST_F(Bridge, RegisterReadersAndTheInstructionLog)
{
    boot();
    stepTo(testrom::kLoop, 10);
    // Executes the MOVEQ at the loop's start, which puts 1 in D0.
    atarist_cpu_step(h);
    EXPECT_EQ(atarist_cpu_get_d(h, 0), 1u);
    EXPECT_EQ(atarist_cpu_get_a(h, 7), 0x8000u);
    // Supervisor mode and interrupt level 7, as the reset left them; the mask leaves out the
    // condition codes, which the program changes.
    EXPECT_EQ(atarist_cpu_get_sr(h) & 0x2700, 0x2700);
    // Registers are numbered 0 to 7; 8 is the first number past the end and -1 the first before
    // it.
    for (int n : {8, -1, 100}) {
        EXPECT_EQ(atarist_cpu_get_d(h, n), 0u) << n;
        EXPECT_EQ(atarist_cpu_get_a(h, n), 0u) << n;
    }

    int count = atarist_trace_count(h);
    // Three instructions have run by now: LEA, MOVE.B and MOVEQ.
    ASSERT_GE(count, 3);
    EXPECT_EQ(atarist_trace_get(h, 0), testrom::kLoop) << "newest entry: the MOVEQ just executed";
    EXPECT_EQ(atarist_trace_get(h, 1), 0xFC0036u);
    EXPECT_EQ(atarist_trace_get(h, -1), 0u);
    // Index 0 is the newest entry, so valid indices end at count - 1.
    EXPECT_EQ(atarist_trace_get(h, count), 0u);
}

// The inspector snapshots hold what the single getters give, and nothing
// for a null handle.
TEST_F(Bridge, SnapshotsMatchTheSingleGetters)
{
    boot();
    stepTo(testrom::kLoop, 10);
    // One MOVEQ more, so that D0 is not zero and a snapshot left blank would be noticed.
    atarist_cpu_step(h);
    atarist_cpu_snapshot cpu;
    ASSERT_TRUE(atarist_get_cpu_snapshot(h, &cpu));
    for (int n = 0; n < 8; n++) {
        EXPECT_EQ(cpu.d[n], atarist_cpu_get_d(h, n)) << n;
        EXPECT_EQ(cpu.a[n], atarist_cpu_get_a(h, n)) << n;
    }
    EXPECT_EQ(cpu.d[0], 1u);
    EXPECT_EQ(cpu.pc, atarist_cpu_get_pc(h));
    EXPECT_EQ(cpu.sr, atarist_cpu_get_sr(h));
    EXPECT_EQ(cpu.cycles, atarist_get_cycles(h));
    EXPECT_EQ(cpu.frames, atarist_get_frame_count(h));
    EXPECT_EQ(cpu.next, atarist_scheduler_get_next(h));
    EXPECT_EQ(cpu.vbl, atarist_scheduler_get_vbl(h));
    // Timers A to D sit at 0 to 3, so 2 is timer C.
    EXPECT_EQ(cpu.timer[2], atarist_scheduler_get_timer_c(h));

    atarist_chip_snapshot chips;
    ASSERT_TRUE(atarist_get_chip_snapshot(h, &chips));
    // The mfp array is indexed by register number: 0 is GPIP, 11 VR, 14 TCDCR and 23 UDR, with the
    // four timer data registers from 15 to 18.
    EXPECT_EQ(chips.mfp[0], atarist_mfp_get_gpip(h));
    EXPECT_EQ(chips.mfp[11], atarist_mfp_get_vr(h));
    EXPECT_EQ(chips.mfp[14], atarist_mfp_get_tcdcr(h));
    EXPECT_EQ(chips.mfp[23], atarist_mfp_get_udr(h));
    for (unsigned t = 0; t < 4; t++) {
        EXPECT_EQ(chips.timer_control[t], atarist_mfp_get_timer_control(h, t));
        EXPECT_EQ(chips.mfp[15 + t], atarist_mfp_get_timer_data(h, int(t)));
    }
    EXPECT_EQ(chips.dma_status, atarist_dma_get_status(h));
    EXPECT_EQ(chips.fdc_status, atarist_fdc_get_status(h));
    EXPECT_EQ(chips.fdc_sector, atarist_fdc_get_sector(h));
    EXPECT_EQ(chips.fdc_drive, atarist_fdc_get_drive(h));
    EXPECT_EQ(chips.shifter_sync_mode, atarist_shifter_get_sync_mode(h));
    EXPECT_EQ(chips.hbl, atarist_scheduler_get_hbl(h));

    std::uint8_t block[12];
    atarist_peek_block(h, 0xFC0000, block, sizeof block);
    for (std::uint32_t i = 0; i < sizeof block; i++) EXPECT_EQ(block[i], atarist_peek_byte(h, 0xFC0000 + i)) << i;
    // The high byte of the ROM's first word, $602E; it shows that the comparison above wasn't zero
    // against zero.
    EXPECT_EQ(block[0], 0x60);

    EXPECT_FALSE(atarist_get_cpu_snapshot(nullptr, &cpu));
    // The record still held the values read above, so a PC of 0 shows that the failing call clears
    // it.
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_FALSE(atarist_get_chip_snapshot(nullptr, &chips));
    EXPECT_EQ(chips.fdc_sector, 0u);
    EXPECT_FALSE(atarist_get_cpu_snapshot(h, nullptr));
    atarist_peek_block(nullptr, 0xFC0000, block, sizeof block);
    // Here too block[0] was $60 before, so the null handle has zeroed the buffer.
    EXPECT_EQ(block[0], 0u);
}

// Gives the disassembler buffers of several lengths with '#' behind them, and checks both the text
// inside the length and the untouched bytes after it.
TEST_F(Bridge, DisassemblyBuffersAreNeverOverrun)
{
    boot();
    stepTo(testrom::kLoop, 10);
    atarist_cpu_step(h);

    struct Case {
        int len;
        const char *text; // nullptr: the disassembler's own text
        int result;
    };
    // Below 80 bytes the message replaces the disassembly, cut to len - 1 characters: a length of
    // 10 leaves "Buffer to" and a NUL. The result is then 2, the shortest 68000 instruction, while
    // the LEA at $FC0030 really has 6 bytes.
    const Case cases[] = {{79, "Buffer too small", 2}, {10, "Buffer to", 2}, {1, "", 2}, {80, nullptr, 6}};
    for (const Case &c : cases) {
        // 16 bytes more than the function is told of, as a guard area.
        std::vector<char> buf(std::size_t(c.len) + 16, '#');
        int r = atarist_disassemble(h, 0xFC0030, buf.data(), c.len);
        EXPECT_EQ(r, c.result) << c.len;
        if (c.text) {
            EXPECT_STREQ(buf.data(), c.text) << c.len;
            // The last byte within len has to be NUL even where the text ends much earlier, as it
            // does for 79.
            EXPECT_EQ(buf[std::size_t(c.len) - 1], '\0') << c.len;
        } else {
            EXPECT_NE(std::memchr(buf.data(), 0, std::size_t(c.len)), nullptr) << "terminated within len";
            EXPECT_GT(std::strlen(buf.data()), 0u);
        }
        for (std::size_t i = std::size_t(c.len); i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << c.len;
    }

    // The trace variant: a short buffer or a bad index get an empty text only.
    int count = atarist_trace_count(h);
    struct TraceCase {
        int i, len;
        bool written;
        bool empty;
    };
    // An index of count or -1 is outside the trace and gives an empty text. With length 0 not even
    // the NUL may be written.
    const TraceCase traces[] = {{0, 79, true, true}, {0, 0, false, false}, {count, 80, true, true},
                                {-1, 80, true, true}, {0, 80, true, false}};
    for (const TraceCase &t : traces) {
        std::vector<char> buf(100, '#');
        atarist_trace_disassemble(h, t.i, buf.data(), t.len);
        if (!t.written) {
            EXPECT_EQ(buf[0], '#');
        } else if (t.empty) {
            EXPECT_EQ(buf[0], '\0');
        } else {
            EXPECT_GT(std::strlen(buf.data()), 0u);
        }
        // With a short buffer byte 0 is the only one that may change, so the check starts at 1.
        if (t.len < 80) {
            for (std::size_t k = 1; k < buf.size(); k++) ASSERT_EQ(buf[k], '#') << t.i << "/" << t.len;
        }
    }

    // Lengths of the test program's instructions.
    const std::pair<std::uint32_t, int> lengths[] = {
        {0xFC0030, 6}, {0xFC0036, 8}, {testrom::kLoop, 2}, {testrom::kBsr, 2}, {0xFC004A, 2}};
    // LEA is an opcode word and a long address, 2 + 4. MOVE.B has an immediate word as well, 2 + 2
    // + 4. The others fit in one word, the BSR with its short offset included.
    for (auto [addr, len] : lengths) EXPECT_EQ(atarist_instruction_length(h, addr), len) << std::hex << addr;
}

// Adds one address twice and expects it listed once. Entries keep the order they were added in,
// and an index outside the list reads as 0.
TEST_F(Bridge, BreakpointsKeepOneEntryPerAddress)
{
    boot();
    atarist_add_breakpoint(h, 0x1234);
    atarist_add_breakpoint(h, 0x1234);
    atarist_add_breakpoint(h, 0x2000);
    EXPECT_EQ(atarist_breakpoint_count(h), 2);
    EXPECT_EQ(atarist_get_breakpoint(h, 0), 0x1234u);
    EXPECT_EQ(atarist_get_breakpoint(h, 1), 0x2000u);
    EXPECT_EQ(atarist_get_breakpoint(h, 2), 0u);
    EXPECT_EQ(atarist_get_breakpoint(h, -1), 0u);
    atarist_remove_breakpoint(h, 0x1234);
    // Removing the address once is enough, because the second add made no second entry.
    EXPECT_FALSE(atarist_has_breakpoint(h, 0x1234));
    EXPECT_TRUE(atarist_has_breakpoint(h, 0x2000));
    atarist_clear_breakpoints(h);
    EXPECT_EQ(atarist_breakpoint_count(h), 0);
}

// Runs to the same breakpoint twice, first with the debugger closed and then with it active. The
// first half checks only that the frame ended early; the exact stopping address is checked in the
// second.
TEST_F(Bridge, BreakpointEndsTheFrameAndDebuggerModeStopsRightAfterIt)
{
    boot();
    atarist_add_breakpoint(h, testrom::kSub);
    atarist_run_frame(h);
    EXPECT_TRUE(atarist_breakpoint_hit());
    std::uint64_t frameEnd = atarist_scheduler_get_vbl(h);
    // The subroutine is reached in the first pass of the loop, so more than 1000 cycles have to be
    // left before the VBL.
    EXPECT_LT(atarist_get_cycles(h) + 1000, frameEnd) << "the frame ended early";

    // With the debugger open a run slice stops at the instruction boundary.
    atarist_clear_breakpoint_hit();
    atarist_set_debugger_active(true);
    atarist_run_cycles(h, 100000);
    EXPECT_TRUE(atarist_breakpoint_hit());
    // The breakpoint's own instruction has not run: the PC still points to it.
    EXPECT_EQ(atarist_cpu_get_pc(h), testrom::kSub);
    std::uint64_t c = atarist_get_cycles(h);
    // Still raised: each call runs exactly one instruction.
    atarist_run_cycles(h, 100000);
    EXPECT_EQ(atarist_trace_get(h, 0), testrom::kSub);
    // The ADDQ.L takes 8 cycles and the RTS after it 16 more, so a limit of 20 would already catch
    // a second instruction.
    EXPECT_LT(atarist_get_cycles(h) - c, 20u);
    // Zero cycles run nothing.
    c = atarist_get_cycles(h);
    atarist_run_cycles(h, 0);
    EXPECT_EQ(atarist_get_cycles(h), c);
}

// Goes from planting the breakpoint to the hit that removes it, then tries an instruction that
// isn't a call, and last a user breakpoint on the same address as the temporary one.
TEST_F(Bridge, StepOverPlantsATemporaryBreakpoint)
{
    boot();
    stepTo(testrom::kBsr);
    // The subroutine adds 1 to D2, so the value before the call tells later whether it ran exactly
    // once.
    std::uint32_t d2 = atarist_cpu_get_d(h, 2);
    // True means that a breakpoint was planted and the caller still has to run the machine.
    EXPECT_TRUE(atarist_cpu_step_over(h));
    EXPECT_EQ(atarist_cpu_get_pc(h), testrom::kBsr) << "nothing executed yet";
    EXPECT_TRUE(atarist_has_breakpoint(h, testrom::kAfterBsr));

    atarist_set_debugger_active(true);
    // The run passes through BSR, subroutine and RTS and stops at the address behind the call, two
    // bytes after the BSR.
    atarist_run_cycles(h, 10000);
    EXPECT_TRUE(atarist_breakpoint_hit());
    EXPECT_EQ(atarist_cpu_get_pc(h), testrom::kAfterBsr);
    EXPECT_EQ(atarist_cpu_get_d(h, 2), d2 + 1) << "the subroutine ran";
    EXPECT_FALSE(atarist_has_breakpoint(h, testrom::kAfterBsr)) << "removed when hit";
    EXPECT_EQ(atarist_breakpoint_count(h), 0);

    // Not a call: one instruction, no breakpoint.
    atarist_clear_breakpoint_hit();
    std::uint32_t pc = atarist_cpu_get_pc(h);
    // The PC is now at the ADDQ after the call. It is stepped at once, and false tells the caller
    // that nothing is left to run.
    EXPECT_FALSE(atarist_cpu_step_over(h));
    EXPECT_NE(atarist_cpu_get_pc(h), pc);
    EXPECT_EQ(atarist_breakpoint_count(h), 0);

    // A second step over replaces the first one's breakpoint; a user
    // breakpoint at the same address survives the hit.
    stepTo(testrom::kBsr);
    EXPECT_TRUE(atarist_cpu_step_over(h));
    // Nothing ran after the first call, so both apply to the same BSR and only one entry may
    // remain.
    EXPECT_TRUE(atarist_cpu_step_over(h));
    EXPECT_EQ(atarist_breakpoint_count(h), 1);
    atarist_add_breakpoint(h, testrom::kAfterBsr);
    // The debugger is still active from above and the hit flag was cleared, so this runs on to the
    // breakpoint instead of a single instruction.
    atarist_run_cycles(h, 10000);
    EXPECT_EQ(atarist_cpu_get_pc(h), testrom::kAfterBsr);
    EXPECT_TRUE(atarist_has_breakpoint(h, testrom::kAfterBsr));
}

// Selects monitors through both setters and compares everything that depends on the type. Types 5
// and -1 are unknown and come back as 0, the colour monitor.
TEST_F(Bridge, MonitorSelection)
{
    struct Case {
        std::function<void()> select;
        int type;
        int cyclesPerFrame;
        int rate;
    };
    // The rows run in order on one machine. The type is read without a handle and so outlives the
    // test; the last row leaves it at colour for the tests that follow.
    const Case cases[] = {
        {[&] { atarist_set_monitor_type(h, 1); }, 1, 112224, 71},
        {[&] { atarist_set_monitor_type(h, 5); }, 0, 160256, 50},
        {[&] { atarist_set_color_monitor(h, false); }, 1, 112224, 71},
        {[&] { atarist_set_monitor_type(h, 2); }, 2, 160256, 50},
        {[&] { atarist_set_monitor_type(h, -1); }, 0, 160256, 50},
        {[&] { atarist_set_color_monitor(h, true); }, 0, 160256, 50},
    };
    for (const Case &c : cases) {
        c.select();
        EXPECT_EQ(atarist_get_monitor_type(), c.type);
        // Type 2 has the colour monitor's timing and detect bit but does not count as one.
        EXPECT_EQ(atarist_is_color_monitor(), c.type == 0);
        EXPECT_EQ(atarist_get_cycles_per_frame(h), c.cyclesPerFrame);
        // At about 8 MHz, 112224 cycles a frame give 71 frames a second and 160256 give 50.
        EXPECT_EQ(atarist_get_frame_rate(h), c.rate);
        // The detect line is active low: bit 7 reads 0 with the monochrome monitor.
        EXPECT_EQ((atarist_mfp_get_gpip(h) & 0x80) != 0, c.type != 1) << "monochrome detect";
    }
}

// Needs no machine, because none of these calls takes a handle. Each flag is raised, read and
// cleared, so nothing is left for later tests.
TEST(BridgeFlags, ProcessWideDebuggerFlags)
{
    atarist_request_stop(0x1234);
    EXPECT_TRUE(atarist_stop_requested());
    // The reason is kept with the request, and clearing sets it back to 0.
    EXPECT_EQ(atarist_stop_reason(), 0x1234);
    atarist_clear_stop_request();
    EXPECT_FALSE(atarist_stop_requested());
    EXPECT_EQ(atarist_stop_reason(), 0);
    atarist_set_breakpoint_hit();
    EXPECT_TRUE(atarist_breakpoint_hit());
    atarist_clear_breakpoint_hit();
    EXPECT_FALSE(atarist_breakpoint_hit());
    atarist_set_debugger_active(true);
    EXPECT_TRUE(atarist_debugger_active());
    atarist_set_debugger_active(false);
    EXPECT_FALSE(atarist_debugger_active());
    // Without a handle these two answer as if no event were scheduled.
    EXPECT_EQ(atarist_scheduler_get_dma_s(), kNever);
    EXPECT_EQ(atarist_scheduler_get_dma_d(), kNever);
    EXPECT_EQ(atarist_scheduler_get_base(), 0u);
    EXPECT_STREQ(atarist_scheduler_get_next_name(), "EVENT");
}

// Every function that takes a handle answers its default for a null one
// (and the setters do nothing, without crashing).
TEST(BridgeNullHandle, EveryFunctionHasItsDefault)
{
    atarist_handle n = nullptr;
    char buf[100] = "x";
    atarist_disk_info info;
    // A pattern other than zero, so that the zeros read later must come from the call.
    std::memset(&info, 0x55, sizeof info);
    struct Case {
        const char *name;
        std::function<std::uint64_t()> call;
        // Results of different types are widened to one, so a single table holds them all;
        // pointers and floats are first turned into a yes or no.
        std::uint64_t expected;
    };
    // Most defaults are 0. The others match a usual machine: 160256 cycles and 50 frames for a
    // colour monitor, bus error mode 1, slow floppy on, and hard disks from drive 2.
    const Case cases[] = {
        {"has_breakpoint", [&] { return atarist_has_breakpoint(n, 0x1234); }, 0},
        {"breakpoint_count", [&] { return atarist_breakpoint_count(n); }, 0},
        {"get_breakpoint", [&] { return atarist_get_breakpoint(n, 0); }, 0},
        {"is_running", [&] { return atarist_is_running(n); }, 0},
        {"load_rom", [&] { return atarist_load_rom(n, KORVALDEN_TEST_ROM); }, 0},
        {"get_rom_base", [&] { return atarist_get_rom_base(n); }, 0},
        {"get_rom_size", [&] { return atarist_get_rom_size(n); }, 0},
        {"get_refusal", [&] { return atarist_get_refusal(n, buf, sizeof buf); }, 0},
        {"cpu_get_pc", [&] { return atarist_cpu_get_pc(n); }, 0},
        {"cpu_get_d", [&] { return atarist_cpu_get_d(n, 0); }, 0},
        {"cpu_step_over", [&] { return atarist_cpu_step_over(n); }, 0},
        {"trace_count", [&] { return atarist_trace_count(n); }, 0},
        {"disassemble", [&] { return atarist_disassemble(n, 0, buf, 100); }, 0},
        {"get_cycles", [&] { return atarist_get_cycles(n); }, 0},
        {"scheduler_get_vbl", [&] { return atarist_scheduler_get_vbl(n); }, 0},
        {"copy_framebuffer", [&] { return atarist_copy_framebuffer(n, buf, 100, nullptr, nullptr); }, 0},
        {"get_framebuffer", [&] { return std::uint64_t(atarist_get_framebuffer(n, nullptr, nullptr) != nullptr); }, 0},
        {"take_frame_ready", [&] { return atarist_take_frame_ready(n); }, 0},
        {"mfp_get_vr", [&] { return atarist_mfp_get_vr(n); }, 0},
        {"mfp_get_timer_data", [&] { return atarist_mfp_get_timer_data(n, 0); }, 0},
        {"dma_get_address", [&] { return atarist_dma_get_address(n); }, 0},
        {"fdc_get_status", [&] { return atarist_fdc_get_status(n); }, 0},
        {"get_cycles_per_frame", [&] { return atarist_get_cycles_per_frame(n); }, 160256},
        {"get_frame_rate", [&] { return atarist_get_frame_rate(n); }, 50},
        {"get_ram_size", [&] { return atarist_get_ram_size(n); }, 0},
        {"get_bus_error_mode", [&] { return atarist_get_bus_error_mode(n); }, 1},
        {"get_slow_fdc", [&] { return atarist_get_slow_fdc(n); }, 1},
        {"get_hdd_first_drive", [&] { return atarist_get_hdd_first_drive(n); }, 2},
        {"insert_disk_a", [&] { return atarist_insert_disk_a(n, "/nonexistent"); }, 0},
        {"take_write_back_failure",
         [&] {
             atarist_write_back_failure failure{};
             return atarist_take_write_back_failure(n, &failure);
         },
         0},
        {"write_back_failure_waiting", [&] { return atarist_write_back_failure_waiting(n); }, 0},
        {"write_back_disks", [&] { return atarist_write_back_disks(n); }, 0},
        {"finish_disk_work", [&] { return atarist_finish_disk_work(n); }, 0},
        {"write_back_idle_disks",
         [&] {
             // This call is only checked for not crashing: the 0 comes from the lambda.
             atarist_write_back_idle_disks(n, true);
             return 0;
         },
         0},
        {"disk_b_inserted", [&] { return atarist_disk_b_inserted(n); }, 0},
        {"load_cartridge", [&] { return atarist_load_cartridge(n, "/nonexistent"); }, 0},
        {"has_cartridge", [&] { return atarist_has_cartridge(n); }, 0},
        {"get_volume", [&] { return std::uint64_t(atarist_get_volume(n) != 0.0f); }, 0},
        {"acsi_image_path", [&] { return std::uint64_t(atarist_acsi_image_path(n) != nullptr); }, 0},
        {"acsi_read_only", [&] { return atarist_acsi_read_only(n); }, 0},
        {"peek_long", [&] { return atarist_peek_long(n, 0); }, 0},
        {"mouse_sync_engaged", [&] { return atarist_mouse_sync_engaged(n); }, 0},
        {"get_gem_pointer",
         [&] {
             // The coordinates start at 7 and must still be 7 afterwards; a call that returned
             // false but set them to 0 would fail here.
             int x = 7, y = 7;
             return std::uint64_t(atarist_get_gem_pointer(n, &x, &y) || x != 7 || y != 7);
         },
         0},
        {"get_disk_a_info",
         [&] {
             atarist_get_disk_a_info(n, &info);
             return std::uint64_t(info.inserted || info.tracks || info.size_kb);
         },
         0},
    };
    // The name is added to the message because all rows share this line.
    for (const Case &c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;

    // Setters and actions on a null handle do nothing.
    atarist_destroy(n);
    atarist_hard_reset(n);
    atarist_run_frame(n);
    atarist_pause(n);
    atarist_add_breakpoint(n, 0x10);
    atarist_clear_breakpoints(n);
    atarist_key_down(n, 0x1E);
    atarist_set_ram_size(n, 0x80000);
    atarist_eject_disk_a(n);
    atarist_set_monitor_type(n, 1);
    atarist_trace_disassemble(n, 0, buf, 100);
    // The last call was given a valid length, so even without a machine it has to leave an empty
    // string.
    EXPECT_EQ(buf[0], '\0');
}

// With a part missing behind a valid handle, the getters give their documented default.
TEST_F(Bridge, MissingPartsGiveTheirDefaults)
{
    // The handle is the machine object itself behind an opaque type, which lets the test reach its
    // parts.
    auto *m = reinterpret_cast<zelvor::AtariST *>(h);
    auto *video = m->video;
    auto *dma = m->dma;
    auto *ikbd = m->ikbd;
    auto *mfp = m->mfp;
    auto *audio = m->audio;
    auto *hdd = m->hdd;
    auto *acsi = m->acsi;
    auto *fdc = m->fdc;
    // The parts are only unhooked, not deleted; the local pointers keep them until the end of the
    // test. The CPU and the scheduler stay in place.
    m->video = nullptr;
    m->dma = nullptr;
    m->ikbd = nullptr;
    m->mfp = nullptr;
    m->audio = nullptr;
    m->hdd = nullptr;
    m->acsi = nullptr;
    m->fdc = nullptr;

    struct Case {
        const char *name;
        std::function<std::uint64_t()> call;
        std::uint64_t expected;
    };
    // The defaults agree with those for a null handle: 50 frames, slow floppy on, first drive 2.
    const Case cases[] = {
        {"get_frame_rate", [&] { return atarist_get_frame_rate(h); }, 50},
        {"take_frame_ready", [&] { return atarist_take_frame_ready(h); }, 0},
        {"get_slow_fdc", [&] { return atarist_get_slow_fdc(h); }, 1},
        {"dma_get_mode", [&] { return atarist_dma_get_mode(h); }, 0},
        {"mfp_get_gpip", [&] { return atarist_mfp_get_gpip(h); }, 0},
        {"mfp_get_timer_control", [&] { return atarist_mfp_get_timer_control(h, 0); }, 0},
        {"mouse_sync_engaged", [&] { return atarist_mouse_sync_engaged(h); }, 0},
        {"get_gem_pointer",
         [&] {
             int x = 7, y = 7;
             return std::uint64_t(atarist_get_gem_pointer(h, &x, &y) || x != 7 || y != 7);
         },
         0},
        {"get_audio_enabled", [&] { return atarist_get_audio_enabled(h); }, 0},
        {"get_volume", [&] { return std::uint64_t(atarist_get_volume(h) * 1000); }, 0},
        {"get_hdd_first_drive", [&] { return atarist_get_hdd_first_drive(h); }, 2},
        {"load_hdd_c", [&] { return atarist_load_hdd_c(h, KORVALDEN_TEST_ROM); }, 0},
        {"acsi_mounted", [&] { return atarist_acsi_mounted(h); }, 0},
        {"acsi_read_only", [&] { return atarist_acsi_read_only(h); }, 0},
        {"fdc_get_drive", [&] { return std::uint64_t(atarist_fdc_get_drive(h)); }, 0},
        {"get_skip_boot_sector", [&] { return atarist_get_skip_boot_sector(h); }, 0},
    };
    // Expectations only from here to the end: a failed ASSERT would return at once and leave the
    // machine without its parts.
    for (const Case &c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    atarist_log_clear();
    // Only the low byte of the key code counts, so 0x11E is logged as 0x1e.
    atarist_key_down(h, 0x11E);
    EXPECT_EQ(body(logLines().back()), "Key down: 0x1e") << "the key line is written without an IKBD";
    // There is no audio part to take the volume; the call just has to return.
    atarist_set_volume(h, 0.5f);
    atarist_set_skip_boot_sector(h, true);
    EXPECT_EQ(body(logLines().back()), "atarist_set_skip_boot_sector(ON) done");

    // All eight go back before TearDown destroys the machine, so that it finds its parts again.
    m->video = video;
    m->dma = dma;
    m->ikbd = ikbd;
    m->mfp = mfp;
    m->audio = audio;
    m->hdd = hdd;
    m->acsi = acsi;
    m->fdc = fdc;
}

// The configuration and option switches: what a getter reads back after each
// setter value, by the rule each one documents.
TEST_F(Bridge, SettingsReadBackByTheirRules)
{
    struct Case {
        const char *name;
        std::function<void(int)> set;
        std::function<std::uint64_t()> get;
        std::vector<std::pair<int, std::uint64_t>> values; // value set -> value read
    };
    // The order of the values matters. A RAM size of 0x300000 reads back as the 0x80000 set just
    // before it. Numbers too wide for a setting lose their upper bits: 0x102 and 0x10002 both read
    // back as 2. Bus error modes other than 1 and 2 become 1.
    const Case cases[] = {
        {"bus error mode", [&](int v) { atarist_set_bus_error_mode(h, v); },
         [&] { return atarist_get_bus_error_mode(h); }, {{2, 2}, {0, 1}, {3, 1}, {0x102, 2}, {1, 1}, {-2, 1}}},
        {"blitter", [&](int v) { atarist_set_blitter_enabled(h, v); }, [&] { return atarist_get_blitter_enabled(h); },
         {{0, 0}, {1, 1}}},
        {"extended bus errors", [&](int v) { atarist_set_extended_bus_errors(h, v); },
         [&] { return atarist_get_extended_bus_errors(h); }, {{1, 1}, {0, 0}}},
        {"slow floppy", [&](int v) { atarist_set_slow_fdc(h, v); }, [&] { return atarist_get_slow_fdc(h); },
         {{0, 0}, {1, 1}}},
        {"hard disks", [&](int v) { atarist_set_hdd_enabled(h, v); }, [&] { return atarist_get_hdd_enabled(h); },
         {{0, 0}, {1, 1}}},
        {"host folder", [&](int v) { atarist_set_shared_folder_enabled(h, v); },
         [&] { return atarist_get_shared_folder_enabled(h); }, {{1, 1}, {0, 0}}},
        {"ACSI", [&](int v) { atarist_set_acsi_enabled(h, v); }, [&] { return atarist_get_acsi_enabled(h); },
         {{1, 1}, {0, 0}}},
        {"audio", [&](int v) { atarist_set_audio_enabled(h, v); }, [&] { return atarist_get_audio_enabled(h); },
         {{1, 1}, {0, 0}}},
        {"volume (thousandths)", [&](int v) { atarist_set_volume(h, float(v) / 1000); },
         [&] { return std::uint64_t(std::lround(atarist_get_volume(h) * 1000)); }, {{250, 250}, {1000, 1000}}},
        {"Spectrum 512", [&](int v) { atarist_set_spec512(h, v); }, [&] { return atarist_get_spec512(h); },
         {{0, 0}, {1, 1}}},
        {"mouse synchronisation", [&](int v) { atarist_set_mouse_sync(h, v); },
         [&] { return atarist_get_mouse_sync(h); }, {{1, 1}, {0, 0}}},
        {"first hard-disk drive", [&](int v) { atarist_set_hdd_first_drive(h, v); },
         [&] { return atarist_get_hdd_first_drive(h); }, {{3, 3}, {0x10002, 2}}},
        {"RAM size", [&](int v) { atarist_set_ram_size(h, std::size_t(v)); }, [&] { return atarist_get_ram_size(h); },
         {{0x80000, 0x80000}, {0x300000, 0x80000}, {0x400000, 0x400000}, {0x280000, 0x280000}, {0x100000, 0x100000}}},
    };
    for (const Case &c : cases)
        for (auto [in, out] : c.values) {
            c.set(in);
            // The name and the value set identify the row and the step that failed.
            EXPECT_EQ(c.get(), out) << c.name << " set to " << in;
        }

    // The first drive reaches the host-folder drive's copy too.
    auto *m = reinterpret_cast<zelvor::AtariST *>(h);
    atarist_set_hdd_first_drive(h, 4);
    EXPECT_EQ(m->gemdos->driveNumber(), 4);
    // Back to drive 2, the default, before the media below.
    atarist_set_hdd_first_drive(h, 2);

    // The fixture has only written its ROM file, so base and size are still 0.
    EXPECT_EQ(atarist_get_rom_base(h), 0u) << "no ROM yet";
    EXPECT_EQ(atarist_get_rom_size(h), 0u);
    // A TOS from 1.05 on is mapped at $E00000 with 256 KB; a refused file changes nothing.
    const std::string big = testrom::Rom(0x0206, 0x40000, 0xE00000).write("rom256.img");
    ASSERT_TRUE(atarist_load_rom(h, big.c_str()));
    EXPECT_EQ(atarist_get_rom_base(h), 0xE00000u);
    EXPECT_EQ(atarist_get_rom_size(h), 0x40000u);
    // A text of 100 bytes is far below the 196608 ($30000) that a ROM needs.
    const std::string text = testrom::writeFile("notes.txt", std::vector<std::uint8_t>(100, 'x'));
    EXPECT_FALSE(atarist_load_rom(h, text.c_str()));
    EXPECT_EQ(atarist_get_rom_size(h), 0x40000u);
    // The refusal keeps the loader's reason, for the window to show.
    char why[80];
    const std::string reason = "ROM rejected (100 bytes, at least 196608 needed): " + text;
    // The result is the length of the whole reason, not of the part copied, so a caller can see
    // that its buffer was too small.
    EXPECT_EQ(atarist_get_refusal(h, why, sizeof why), reason.size());
    // 80 bytes hold 79 characters and the NUL.
    EXPECT_EQ(std::string(why), reason.substr(0, sizeof why - 1)) << "cut to the buffer, NUL-ended";
    const std::string tiny = testrom::writeFile("bad.st", std::vector<std::uint8_t>(8, 0));
    EXPECT_FALSE(atarist_insert_disk_b(h, tiny.c_str()));
    // A null buffer of size 0 only asks for the length; the 1 added is room for the NUL.
    std::vector<char> whole(atarist_get_refusal(h, nullptr, 0) + 1);
    atarist_get_refusal(h, whole.data(), whole.size());
    EXPECT_STREQ(whole.data(), "File too small: 8 bytes");
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(!lines.empty() && body(lines.back()) == "File too small: 8 bytes") << "the log keeps its line";
    EXPECT_FALSE(atarist_load_hdd_d(h, tiny.c_str()));
    // Each refusal replaces the one before, so the length is asked for again and the buffer sized
    // anew.
    whole.assign(atarist_get_refusal(h, nullptr, 0) + 1, '\0');
    atarist_get_refusal(h, whole.data(), whole.size());
    EXPECT_EQ(std::string(whole.data()), "Drive D refused, the image (8 bytes) holds no boot sector: " + tiny)
        << "a partition image's reason too";
    // The files are removed only now, because the refusals above had to come from their content
    // and not from a missing file.
    std::remove(tiny.c_str());
    std::remove(big.c_str());
    std::remove(text.c_str());
    ASSERT_TRUE(atarist_load_rom(h, romPath.c_str()));
    EXPECT_EQ(atarist_get_refusal(h, why, sizeof why), 0u) << "a medium taken leaves no refusal";
    EXPECT_STREQ(why, "");
    // The header word $0104 is read as decimal digits, giving 104.
    EXPECT_EQ(atarist_get_tos_version(h), 104) << "the test ROM says 1.04";
    EXPECT_EQ(atarist_get_rom_base(h), 0xFC0000u);
    EXPECT_EQ(atarist_get_rom_size(h), 0x30000u);
    atarist_set_monitor_type(h, 1);
    atarist_hard_reset(h);
    // Resolution 2 is checked after the reset that follows the change of monitor.
    EXPECT_EQ(atarist_shifter_get_resolution(h), 2) << "monochrome runs in high resolution";
    // The monitor type is shared by the process, so the next test must find the colour monitor
    // again.
    atarist_set_monitor_type(h, 0);
}

namespace {
// Global because the callback gets no context argument through which a test could pass its own
// list.
std::vector<std::pair<std::uint64_t, bool>> g_activity;
void recordActivity(std::uint64_t device, bool isWrite) { g_activity.push_back({device, isWrite}); }
void throwingActivity(std::uint64_t, bool) { throw std::runtime_error("callback failed"); }
} // namespace

// Gives each notice its own device number, so the list shows which ones arrived: 1 is sent before
// a callback is set and 3 after it is removed.
TEST(BridgeActivity, TheCallbackSeesEveryNotice)
{
    // The list outlives a test, so a repeated run would start with old entries.
    g_activity.clear();
    atarist_notify_activity(1, true); // no callback yet: nothing
    atarist_set_activity_callback(recordActivity);
    atarist_notify_activity(0, false);
    atarist_notify_activity(2, true);
    atarist_set_activity_callback(nullptr);
    atarist_notify_activity(3, true);
    const std::vector<std::pair<std::uint64_t, bool>> want = {{0, false}, {2, true}};
    EXPECT_EQ(g_activity, want);
    // What the callback throws stays on the bridge's side.
    atarist_set_activity_callback(throwingActivity);
    EXPECT_NO_THROW(atarist_notify_activity(0, true));
    // Takes the throwing callback out again, since it is set for the whole process and later tests
    // use disks.
    atarist_set_activity_callback(nullptr);
}

// Media through the bridge: the cartridge window, the floppy's write
// protection and its geometry, each before and after the medium is there.
TEST_F(Bridge, MediaComeAndGo)
{
    const std::string cart = testrom::tempPath("cart.img");
    {
        // 4096 bytes are $1000, so the image ends right before $FA1000. The filler $11 differs
        // from the $FF of an empty window.
        std::vector<char> bytes(4096, 0x11);
        bytes[0] = char(0xAB), bytes[1] = char(0xCD), bytes[2] = char(0xEF), bytes[3] = 0x42;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is loaded.
        std::ofstream(cart, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_FALSE(atarist_has_cartridge(h));
    EXPECT_EQ(atarist_peek_byte(h, 0xFA0000), 0xFF);
    ASSERT_TRUE(atarist_load_cartridge(h, cart.c_str()));
    EXPECT_TRUE(atarist_has_cartridge(h));
    EXPECT_EQ(atarist_peek_long(h, 0xFA0000), 0xABCDEF42u);
    // The bytes at offsets 3 and 4 are $42 and the first filler byte $11.
    EXPECT_EQ(atarist_peek_word(h, 0xFA0003), 0x4211) << "an odd address peeks two bytes";
    EXPECT_EQ(atarist_peek_byte(h, 0xFA1000), 0xFF) << "past the image the window is blank";
    atarist_eject_cartridge(h);
    EXPECT_FALSE(atarist_has_cartridge(h));
    EXPECT_EQ(atarist_peek_byte(h, 0xFA0000), 0xFF);
    EXPECT_FALSE(atarist_load_cartridge(h, "/nonexistent/cart.img"));
    std::remove(cart.c_str());

    const std::string disk = testrom::tempPath("disk.st");
    {
        // 80 tracks × 2 sides × 9 sectors × 512 bytes = 737280.
        std::vector<char> image(737280, 0);
        // Boot sector fields are stored low byte first: $0200 is 512 bytes a sector, $05A0 at $13
        // is 1440 sectors in all, followed by 9 sectors a track and 2 sides. 1440 / (9 × 2) gives
        // the 80 tracks expected below.
        image[0x0B] = 0x00, image[0x0C] = 0x02;
        image[0x13] = char(0xA0), image[0x14] = 0x05;
        image[0x18] = 9, image[0x1A] = 2;
        std::ofstream(disk, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    }
    atarist_set_write_protect_a(h, true); // no disk: nothing to protect
    EXPECT_FALSE(atarist_get_write_protect_a(h));
    ASSERT_TRUE(atarist_insert_disk_a(h, disk.c_str()));
    EXPECT_TRUE(atarist_disk_a_inserted(h));
    EXPECT_FALSE(atarist_disk_b_inserted(h));
    atarist_disk_info info{};
    atarist_get_disk_a_info(h, &info);
    EXPECT_TRUE(info.inserted);
    EXPECT_EQ(info.tracks, 80);
    EXPECT_EQ(info.sides, 2);
    EXPECT_EQ(info.sectors_per_track, 9);
    EXPECT_EQ(info.total_sectors, 1440);
    EXPECT_EQ(info.size_kb, 720);
    atarist_set_write_protect_a(h, true);
    EXPECT_TRUE(atarist_get_write_protect_a(h));
    atarist_set_write_protect_a(h, false);
    EXPECT_FALSE(atarist_get_write_protect_a(h));
    atarist_get_disk_a_info(h, nullptr); // a null record is left alone
    atarist_eject_disk_a(h);
    EXPECT_FALSE(atarist_disk_a_inserted(h));
    // The record still holds the disk's geometry from above, so the zero size shows that the call
    // resets it.
    atarist_get_disk_a_info(h, &info);
    EXPECT_FALSE(info.inserted);
    EXPECT_EQ(info.size_kb, 0);
    std::remove(disk.c_str());
}

// A write-back that fails, wherever it comes from, is handed out once with
// its file and reason; one that succeeds leaves nothing.
TEST_F(Bridge, FailedWriteBacksAreHandedOutOnce)
{
    auto *m = reinterpret_cast<zelvor::AtariST *>(h);
    const std::string folder = testrom::tempPath("wb-folder");
    const std::string disk = folder + "/disk.st";
    // Clears away what an interrupted run may have left under this name; the folder itself is then
    // made new.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::vector<char> image(737280, 0);
    std::ofstream(disk, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    atarist_write_back_failure failure{};
    EXPECT_FALSE(atarist_take_write_back_failure(h, &failure));
    // A null record is answered with false as well.
    EXPECT_FALSE(atarist_take_write_back_failure(h, nullptr));

    const std::vector<std::uint8_t> sector(512, 0x5A);
    // The good pass has to come first, as it needs the folder untouched and leaves the image file
    // ready for the second.
    for (bool breakFolder : {false, true}) {
        SCOPED_TRACE(breakFolder ? "the folder gone" : "a writable folder");
        ASSERT_TRUE(atarist_insert_disk_a(h, disk.c_str()));
        // Changes the image in the drive only. In the second pass the file already holds these
        // bytes from the first, and the write must still count as a change.
        ASSERT_TRUE(m->drive(0)->writeSector(3, 1, 2, sector.data()));
        const std::string moved = folder + ".moved";
        if (breakFolder) {
            // The folder moves away and a plain file takes its name: the
            // image cannot be reached.
            std::filesystem::rename(folder, moved);
            // With a plain file in the folder's place the path fails as "Not a directory", which
            // is the reason compared below.
            std::ofstream(folder) << "x";
            // Written back on demand (at the end of the program): it fails,
            // and the changes stay in the drive for the eject to try again.
            EXPECT_FALSE(atarist_write_back_disks(h));
            EXPECT_TRUE(atarist_write_back_failure_waiting(h));
            ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
            EXPECT_EQ(std::string(failure.path), disk);
            EXPECT_EQ(std::string(failure.kept), "");
            EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_NOT_SAVED) << "still in the drive";
            // Taking the failure empties the place it waited in.
            EXPECT_FALSE(atarist_write_back_failure_waiting(h));
        } else {
            EXPECT_TRUE(atarist_write_back_disks(h));
            EXPECT_FALSE(m->drive(0)->modified);
        }
        // The eject tries once more to write what is still unsaved. After the good pass nothing is
        // left to write, so no failure may appear.
        atarist_eject_disk_a(h);
        if (!breakFolder) {
            EXPECT_FALSE(atarist_write_back_failure_waiting(h));
            EXPECT_FALSE(atarist_take_write_back_failure(h, &failure));
            continue;
        }
        // The failure of the demanded write was taken above, so this one comes from the eject.
        ASSERT_TRUE(atarist_take_write_back_failure(h, &failure));
        EXPECT_EQ(std::string(failure.path), disk);
        EXPECT_EQ(std::string(failure.reason), "its folder is gone (Not a directory)");
        EXPECT_EQ(failure.kind, ATARIST_WRITE_BACK_HELD) << "the machine keeps them after the eject";
        EXPECT_FALSE(atarist_take_write_back_failure(h, &failure)) << "handed out once";
        // The plain file has to go first, or the folder couldn't take its old name back.
        std::filesystem::remove(folder);
        std::filesystem::rename(moved, folder);
        // The drive is empty by now, so what is written here is the disk the machine kept after
        // the eject; once saved, it is let go.
        EXPECT_TRUE(atarist_write_back_disks(h)) << "and the end saves them";
        EXPECT_EQ(m->heldDisk(0), nullptr);
    }
    std::filesystem::remove_all(folder);
}

// Follows two key events from the call, through the queue, to the keyboard's output. The release
// is sent before the press, so a swapped order would show in the bytes.
TEST_F(Bridge, KeysAreQueuedAndReachTheKeyboardAtTheNextFrame)
{
    boot();
    auto *m = reinterpret_cast<zelvor::AtariST *>(h);
    // Drops the lines of loading and resetting, because exactly two are expected next.
    atarist_log_clear();
    atarist_key_up(h, 0x1E);
    atarist_key_down(h, 0x11E);
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(body(lines[0]), "Key up: 0x1e");
    EXPECT_EQ(body(lines[1]), "Key down: 0x1e");
    EXPECT_FALSE(m->ikbd->outputPending()) << "queued, not yet handed over";
    // Even the shortest run slice hands the queue over at its start; no whole frame is needed.
    atarist_run_cycles(h, 4);
    ASSERT_TRUE(m->ikbd->outputPending());
    EXPECT_NE(atarist_scheduler_get_ikbd(h), kNever) << "delivery armed";
    // The keyboard delivers the break code first: 0x9E, then 0x1E.
    m->ikbd->deliverByte(0);
    EXPECT_EQ(m->ikbd->aciaReadData(), 0x9E);
    m->ikbd->deliverByte(0);
    EXPECT_EQ(m->ikbd->aciaReadData(), 0x1E);
}

} // namespace

namespace {

// A destroyed machine leaves no process-wide pointer behind, unless another
// machine was made after it and the pointers are that one's.
TEST(BridgeLifecycle, DestroyedMachineLeavesNoProcessWidePointers)
{
    // Reads the four pointers anew at each call, so the states before and after a deletion can be
    // compared.
    auto pointers = [] {
        return std::vector<const void *>{zelvor::g_bus, zelvor::g_scheduler, zelvor::g_mfp, zelvor::g_cpuController};
    };
    const std::vector<const void *> none(4, nullptr);
    auto *first = new zelvor::AtariST();
    EXPECT_EQ(zelvor::g_bus, first);
    auto *second = new zelvor::AtariST();
    const std::vector<const void *> seconds = pointers();
    // The newer machine has taken over all four, its own address standing for the bus.
    EXPECT_EQ(seconds, (std::vector<const void *>{second, second->sched, second->mfp, second->cpuController}));
    // The older machine's destructor has to see that the pointers are no longer its own and leave
    // them alone.
    delete first;
    EXPECT_EQ(pointers(), seconds) << "the newer machine keeps them";
    delete second;
    EXPECT_EQ(pointers(), none);
}

} // namespace
