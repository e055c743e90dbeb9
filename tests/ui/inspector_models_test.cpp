// The inspector panels' texts, built from snapshots without any toolkit:
// registers and flags, scheduler lines, the trace list, the breakpoint
// address parser, the hardware sections and the vector and variable tables.
#include "machine/atarist_bridge.h"
#include "ui/DebuggerModel.h"
#include "ui/HardwareModel.h"
#include "ui/SystemVectorsModel.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace zelvor::ui::inspector;

// The rows have a fixed order that the indexes below rely on: D0 to D7 at 0 to 7, A0 to A7 at 8 to
// 15, PC at 16 and SR at 17, which alone prints four digits.
TEST(InspectorModels, RegistersFlagsAndInterruptMask)
{
    CpuRegisterSnapshot s;
    s.d[3] = 0x1A;
    s.a[7] = 0xFFFFFFFF;
    s.pc = 0xFC0030;
    s.sr = 0x2700;
    auto rows = registerRows(s);
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[3].label, "D3");
    EXPECT_EQ(rows[3].value, "0000001A");
    EXPECT_EQ(rows[15].label, "A7");
    EXPECT_EQ(rows[15].value, "FFFFFFFF");
    EXPECT_EQ(rows[16].value, "00FC0030");
    EXPECT_EQ(rows[17].value, "2700");

    // Each status word isolates one part: 0x2700 is bit 13 (S) with a mask of 7 in bits 8 to 10,
    // 0x8000 the trace bit, 0x001F the five condition codes, and 0x0500 a mask of 5 without a
    // flag.
    const struct {
        std::uint16_t sr;
        const char *set;
        const char *interrupt;
    } cases[] = {{0x2700, "S", "INT: 7"}, {0x8000, "T", "INT: 0"}, {0x001F, "XNZVC", "INT: 0"}, {0x0500, "", "INT: 5"}};
    for (const auto &c : cases) {
        std::string set;
        for (const FlagView &f : flagViews(c.sr))
            if (f.isSet) set += f.label;
        EXPECT_EQ(set, c.set) << c.sr;
        EXPECT_EQ(interruptLine(c.sr), c.interrupt);
    }
    CpuRegisterSnapshot none = readCpuRegisters(nullptr);
    EXPECT_EQ(registerRows(none)[0].value, "00000000");
}

TEST(InspectorModels, SchedulerLines)
{
    SchedulerSnapshot s;
    // A frame is 160256 cycles, and round brackets hold the position within it: 2 * 160256 + 88 is
    // 320600, which leaves 88.
    s.cycles = 2 * 160256 + 88;
    s.frames = 2;
    s.nextTime = s.cycles + 40;
    s.nextName = "EVENT";
    // The kind is one more than the event's index in the list: 2 marks events[1] as next below.
    s.nextKind = 2;
    for (auto &d : s.due) d = ~std::uint64_t(0);
    s.due[1] = s.cycles + 500;
    // Ten cycles in the past. An unsigned difference would wrap to a huge number, so the square
    // brackets must hold 0 instead.
    s.due[0] = s.cycles - 10;
    SchedulerLines l = schedulerLines(s);
    EXPECT_EQ(l.cycles, "320600 (88)");
    EXPECT_EQ(l.frame, "2");
    EXPECT_EQ(l.at, "320640 (128)");
    EXPECT_EQ(l.in, "40 (40)");
    EXPECT_EQ(l.next, "EVENT");
    ASSERT_EQ(l.events.size(), 8u);
    EXPECT_EQ(l.events[0].text(), "320590 (78) [0]") << "a passed event shows 0 in brackets";
    EXPECT_EQ(l.events[1].text(), "321100 (588) [500]");
    EXPECT_TRUE(l.events[1].isNext);
    EXPECT_FALSE(l.events[0].isNext);
    EXPECT_EQ(l.events[7].text(), "---");

    // With nothing scheduled the absolute time prints as the raw number while the remaining time
    // is 0, as it also is for an event due this very cycle.
    s.nextTime = ~std::uint64_t(0);
    l = schedulerLines(s);
    EXPECT_EQ(l.at, "18446744073709551615 (" + std::to_string(~std::uint64_t(0) % 160256) + ")");
    EXPECT_EQ(l.in, "0 (0)");
    s.nextTime = s.cycles;
    EXPECT_EQ(schedulerLines(s).in, "0 (0)");
    s.nextName = nullptr;
    EXPECT_EQ(schedulerLines(s).next, "?");
    EXPECT_EQ(schedulerLines(readScheduler(nullptr)).cycles, "0 (0)");
}

TEST(InspectorModels, TraceRowsRunFromTheOldestHistoryToTheLookAhead)
{
    // history(0) is the instruction executed last and higher numbers go further back, so h2 is
    // older than h0.
    auto history = [](int k) -> std::optional<TraceEntry> {
        return TraceEntry{0x100u + std::uint32_t(k) * 2u, "h" + std::to_string(k)};
    };
    auto lookAhead = [](int n) {
        std::vector<TraceEntry> v;
        for (int j = 0; j < n; j++) v.push_back({0x1000u + 2u * std::uint32_t(j), "nop"});
        return v;
    };
    // Three past rows and 30 from the look-ahead make 33. The last is look-ahead entry 29, at
    // 0x1000 + 2 * 29 = 0x103A.
    auto rows = buildTraceRows(3, history, lookAhead);
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_EQ(rows[0].id, "past_0");
    EXPECT_EQ(rows[0].text, "h2") << "the oldest shown entry first";
    EXPECT_EQ(rows[2].text, "h0");
    EXPECT_TRUE(rows[2].isPast);
    EXPECT_EQ(rows[3].id, "current");
    EXPECT_TRUE(rows[3].isCurrent);
    EXPECT_EQ(rows[4].id, "next_1");
    EXPECT_EQ(rows[32].pc, 0x103Au);
    EXPECT_FALSE(rows[32].isCurrent);

    // However long the history, ten past rows are shown: h9 down to h0, as past_0 to past_9.
    rows = buildTraceRows(4096, history, lookAhead);
    EXPECT_EQ(rows[0].text, "h9");
    EXPECT_EQ(rows[9].id, "past_9");
    auto gaps = [](int k) -> std::optional<TraceEntry> {
        if (k == 1) return std::nullopt;
        return TraceEntry{0u, "x"};
    };
    // Entry k = 1 would have been past_1, so past_0 and past_2 remain. An empty look-ahead leaves
    // no current row, so code that searches for one must expect to find none.
    rows = buildTraceRows(3, gaps, [](int) { return std::vector<TraceEntry>{}; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].id, "past_2") << "a missing entry keeps the others' identities";
}

TEST(InspectorModels, BreakpointAddressParser)
{
    // Blanks at the ends are trimmed, the no-break space and em space included, but a newline is
    // not. 0x comes off before $, so 0x$10 is read and $0x10 refused. A minus sign passes with 0
    // but not with 10. The no-break space literal is split from 20 because its hex escape would
    // otherwise swallow those digits.
    const std::map<std::string, std::optional<std::uint32_t>> cases = {
        {"fc0030", 0xFC0030},  {"  1F00\t", 0x1F00}, {"0XABC", 0xABC},   {"0x$10", 0x10},
        {"$10", 0x10},         {"+10", 0x10},        {"-0", 0},          {"\xC2\xA0" "20\xE2\x80\x83", 0x20},
        {"FFFFFFFF", 0xFFFFFFFF}, {"$0x10", std::nullopt}, {"1F 00", std::nullopt}, {"G1", std::nullopt},
        {"-10", std::nullopt}, {"100000000", std::nullopt}, {"   ", std::nullopt}, {"", std::nullopt},
        {"0x", std::nullopt},  {"10\n", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto &[text, want] : cases) EXPECT_EQ(parseBreakpointAddress(text), want) << "'" << text << "'";
}

TEST(InspectorModels, HardwareTimerStatusMemoryAndMfp)
{
    // The arguments are the due time and the current cycle. 999 cycles ahead is soon, 1000 no
    // longer is, an equal time is pending, and all ones means no time is set.
    EXPECT_EQ(timerStatus(1999, 1000).text, "Active (soon)");
    EXPECT_EQ(timerStatus(2000, 1000).text, "Active");
    EXPECT_EQ(timerStatus(1000, 1000).text, "Pending");
    EXPECT_EQ(timerStatus(~std::uint64_t(0), 5).text, "Inactive");
    MemoryRows m = memoryRows(2621440, true, 0x40000);
    EXPECT_EQ(m.left[0].value, "2.5 MB");
    EXPECT_EQ(m.left[1].value, "256 KB");
    EXPECT_EQ(m.right[1].value, "2560 KB");
    EXPECT_EQ(m.right[0].value, "Loaded");
    EXPECT_EQ(memoryRows(524288, false, 0x30000).left[1].value, "192 KB");
    EXPECT_EQ(memoryRows(524288, false, 0).left[1].value, "None");

    EXPECT_EQ(gpipText(0x81), "$81 = %10000001");
    EXPECT_EQ(gpipText(0x00), "$00 = %00000000");
    auto bits = gpipBits(0x81);
    EXPECT_EQ(bits.front().label, "MNP");
    EXPECT_TRUE(bits.front().isSet);
    EXPECT_EQ(bits.back().label, "PAR");
    EXPECT_TRUE(bits.back().isSet);
    EXPECT_FALSE(bits[1].isSet);

    atarist_chip_snapshot s{};
    // The timer list reads timer_control, while the control line prints the raw mfp bytes.
    // Different values tell the two sources apart: timer B has control 8 here, yet TBCR prints
    // $00.
    s.timer_control[0] = 0x05;
    s.timer_control[1] = 0x08;
    s.mfp[12] = 0x05;
    s.mfp[14] = 0x51;
    s.mfp[9] = 0x21;
    auto timers = mfpTimers(s);
    EXPECT_TRUE(timers[0].active());
    // Control value 5 divides by 64. Value 8 counts events, which uses no prescaler, so it reports
    // 0.
    EXPECT_EQ(timers[0].prescaler(), 64);
    EXPECT_EQ(timers[1].prescaler(), 0);
    EXPECT_FALSE(timers[2].active());
    EXPECT_EQ(timers[3].title(), "TD");
    EXPECT_EQ(mfpTimerLine(s), "TACR: $05  TBCR: $00  TCDCR: $51");
    EXPECT_EQ(mfpRegister(s, "IMRA").text(), "$21");
}

TEST(InspectorModels, DmaFdcAndShifterTexts)
{
    auto set = [](const std::vector<DmaModeBit> &bits) {
        std::string out;
        for (const auto &b : bits) out += b.text() + (b.isSet ? "*" : "") + " ";
        return out;
    };
    EXPECT_EQ(set(dmaModeBits(0x0190)), "Write* FDC* 0 0 ");
    EXPECT_EQ(set(dmaModeBits(0x0003)), "Read Sec 1* 1* ");
    atarist_chip_snapshot s{};
    s.dma_mode = 0x0190;
    s.dma_address = 0xFFFFFE;
    s.dma_status = 1;
    auto rows = dmaRows(s);
    EXPECT_EQ(rows[0].value, "$0190");
    EXPECT_EQ(rows[1].value, "$0001");
    EXPECT_EQ(rows[3].value, "$FFFFFE");
    EXPECT_EQ(dmaTransferText(s), "Idle");

    s.fdc_status = 0x81;
    s.fdc_track = 0x4F;
    s.fdc_sector = 1;
    s.fdc_drive = 1;
    s.fdc_side = 1;
    // The same track as fdc_track's 0x4F: the register rows print hex, the drive rows decimal.
    s.fdc_head_track = 79;
    EXPECT_EQ(fdcRows(s)[0].value, "$81");
    EXPECT_EQ(fdcRows(s)[1].value, "$4F");
    EXPECT_EQ(fdcRows(s)[2].value, "$01");
    auto drive = fdcDriveRows(s);
    EXPECT_EQ(drive[0].value, "B");
    EXPECT_EQ(drive[1].value, "1");
    EXPECT_EQ(drive[2].value, "Track 79");
    s.fdc_drive = -1;
    EXPECT_EQ(fdcDriveRows(s)[0].value, "-");
    std::string on;
    for (const auto &b : fdcStatusBits(0x81))
        if (b.isSet()) on += b.label + " ";
    EXPECT_EQ(on, "MOTOR BUSY ");

    // The snapshot holds the resolution and then the sync value, where 1 gives 50 Hz, and 0 and 2
    // give 60. Resolution 2 ignores it, and the undefined 3 still shows rates. The rates share one
    // clock: 15.65 kHz * 512, 15.77 * 508 and 35.76 * 224 each come to about 8.01 MHz.
    const struct {
        std::optional<ShifterSectionSnapshot> s;
        const char *res, *colours, *vsync, *hsync, *mode;
    } cases[] = {
        // The line is 512 cycles at 50 Hz, 508 at 60 Hz and 224 in monochrome.
        {ShifterSectionSnapshot{0, 1}, "320 x 200", "16 colors", "49.99 Hz", "15.65 kHz", "LOW"},
        {ShifterSectionSnapshot{1, 0}, "640 x 200", "4 colors", "59.96 Hz", "15.77 kHz", "MED"},
        {ShifterSectionSnapshot{1, 1}, "640 x 200", "4 colors", "49.99 Hz", "15.65 kHz", "MED"},
        {ShifterSectionSnapshot{2, 1}, "640 x 400", "Mono", "71.38 Hz", "35.76 kHz", "HIGH"},
        {ShifterSectionSnapshot{2, 0}, "640 x 400", "Mono", "71.38 Hz", "35.76 kHz", "HIGH"},
        {ShifterSectionSnapshot{3, 1}, "Unknown", "Unknown", "49.99 Hz", "15.65 kHz", "?"},
        {ShifterSectionSnapshot{3, 0}, "Unknown", "Unknown", "59.96 Hz", "15.77 kHz", "?"},
        {ShifterSectionSnapshot{0, 2}, "320 x 200", "16 colors", "59.96 Hz", "15.77 kHz", "LOW"},
        {std::nullopt, "320 x 200", "16 colors", "59.96 Hz", "15.77 kHz", "LOW"},
    };
    for (const auto &c : cases) {
        ShifterRows r = shifterInfoRows(c.s);
        EXPECT_EQ(r.left[0].value, c.res);
        EXPECT_EQ(r.left[1].value, c.colours);
        EXPECT_EQ(r.left[2].value, c.vsync);
        EXPECT_EQ(r.left[3].value, c.hsync);
        EXPECT_EQ(r.right[0].value, c.mode);
        EXPECT_EQ(r.right[3].value, "FF8260");
    }
}

TEST(InspectorModels, VectorAndVariableTables)
{
    const auto &sections = vectorSections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].entries.size(), 15u);
    EXPECT_EQ(sections[0].entries.back().address, 0x060u);
    EXPECT_EQ(sections[1].entries.size(), 7u);
    EXPECT_EQ(sections[2].entries[13].name, "TRAP #13 (BIOS)");
    EXPECT_EQ(sections[2].entries[13].address, 0x0B4u);
    EXPECT_EQ(sections[2].entries[15].name, "TRAP #15");
    EXPECT_EQ(sections[3].entries[15].name, "MFP 15 - Monochrome Detect");
    EXPECT_FALSE(sections[3].initiallyExpanded);
    EXPECT_EQ(systemVariables().size(), 28u);
    EXPECT_EQ(crashPage().size(), 20u);
    // The crash page is a run of long words from 0x380, so index 16 lies at 0x380 + 16 * 4 =
    // 0x3C0.
    EXPECT_EQ(crashPage()[16].desc, "Saved A7 (SSP)");
    EXPECT_EQ(crashPage()[2].name, "");
    // The group ends: "_memtop", "_frclock", "_hz_200", "_dskbufp".
    std::vector<std::string> lastOfGroup;
    const auto &vars = systemVariables();
    // Comparing each variable with its follower finds where a group ends. The last variable has no
    // follower, so five groups give four names.
    for (std::size_t i = 0; i + 1 < vars.size(); i++)
        if (vars[i].group != vars[i + 1].group) lastOfGroup.push_back(vars[i].name);
    EXPECT_EQ(lastOfGroup, (std::vector<std::string>{"_memtop", "_frclock", "_hz_200", "_dskbufp"}));

    // Without a machine the reads give zero, so the number of digits alone shows each entry's
    // width: two for a byte, four for a word, eight for a long.
    LowMemory none(nullptr);
    RowTexts r = vectorRow(sections[0].entries[2], none);
    EXPECT_EQ(r.address, "$000008");
    EXPECT_EQ(r.value, "$00000000");
    EXPECT_TRUE(r.dimmed);
    EXPECT_EQ(systemVarRow(vars[15], none).value, "$00") << "defshiftmd is a byte";
    EXPECT_EQ(systemVarRow(vars[1], none).value, "$0000") << "memcntrl is a word";
    EXPECT_FALSE(crashPageValid(none));
}

} // namespace
