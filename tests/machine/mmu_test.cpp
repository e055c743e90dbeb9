// The memory bus: address map, wait states, bus-error records, peeks, ROM
// and cartridge images, and the I/O page decoders.
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "chips/VideoChip.h"
#include "storage/DMAController.h"
#include "storage/WD1772.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using zelvor::AtariST;
using zelvor::Logger;
using zelvor::quarn::BusError;

namespace {

std::vector<std::string> bodies()
{
    std::vector<std::string> out;
    for (const auto &l : Logger::instance().lines()) {
        std::size_t p = l.find("] ");
        out.push_back(p == std::string::npos ? l : l.substr(p + 2));
    }
    return out;
}

bool logged(const std::string &text)
{
    auto b = bodies();
    return std::find(b.begin(), b.end(), text) != b.end();
}

// Reads a byte; nullopt when the bus raised a bus error.
std::optional<int> tryRead(AtariST &m, std::uint32_t a)
{
    try {
        return m.read8(a);
    } catch (const BusError &) {
        return std::nullopt;
    }
}

// Whether the access raised a bus error.
template <class Access> bool faults(Access access)
{
    try {
        access();
        return false;
    } catch (const BusError &) {
        return true;
    }
}

bool writeFaults(AtariST &m, std::uint32_t a, std::uint8_t v) { return faults([&] { m.write8(a, v); }); }
bool wordWriteFaults(AtariST &m, std::uint32_t a, std::uint16_t v) { return faults([&] { m.write16(a, v); }); }

class Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logger::instance().clear();
        m.setRamSlotWait(false);
    }
    void loadRom(std::uint16_t version, std::size_t size = 0x30000, std::uint32_t base = 0xFC0000)
    {
        testrom::Rom rom(version, size, base);
        rom.bytes[4] = 0x00;
        rom.bytes[100] = 0x5A;
        std::string path = rom.write("mmu.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
    }
    zelvor::quarn::Quarn &core() { return *m.cpuController->core; }
    // Runs check in each memory map: ROM place, RAM size, overlay, extended
    // bus errors and the CPU's mode (which those bus errors look at).
    template <typename F> void forEachMap(F &&check)
    {
        struct Map {
            std::uint16_t tos;
            std::uint32_t base;
            std::uint64_t ram;
            bool overlay, extended;
            std::uint16_t sr;
        };
        const Map maps[] = {
            {0x0104, 0xFC0000, 0x100000, true, false, 0x2700}, {0x0104, 0xFC0000, 0x100000, false, true, 0x2700},
            {0x0104, 0xFC0000, 0x400000, false, true, 0x0700}, {0x0206, 0xE00000, 0x80000, false, false, 0x0700},
            {0x0206, 0xE00000, 0x280000, true, true, 0x2700},  {0x0206, 0xE00000, 0x400000, false, true, 0x0000},
        };
        for (const Map &k : maps) {
            loadRom(k.tos, k.base == 0xE00000 ? 0x40000 : 0x30000, k.base);
            ASSERT_TRUE(m.setRamSize(k.ram));
            m.romOverlay = k.overlay;
            m.extendedBusErrors = k.extended;
            core().setSR(k.sr);
            check(k.tos);
        }
    }
    AtariST m;
};

TEST_F(Bus, ReadMapOfATos104Machine)
{
    loadRom(0x0104);
    m.ram[4] = 0x11;
    m.ram[0x1000] = 0x22;
    m.cartridge[0x10] = 0x33;
    m.cartridgeSize = 0x20;
    struct Case {
        std::uint32_t addr;
        std::optional<int> plain, extended;
    };
    const Case cases[] = {
        {0x000004, 0x00, 0x00},            // overlay: ROM byte 4
        {0x001000, 0x22, 0x22},            // RAM
        {0x0FFFFF, 0x00, 0x00},            // last RAM byte
        {0x100000, 0xFF, 0xFF},            // beyond 1 MB
        {0x3FFFFF, 0xFF, 0xFF},
        {0x400000, 0xFF, std::nullopt},
        {0xE00000, 0xFF, std::nullopt},    // no ROM there below 1.05
        {0xF00000, std::nullopt, std::nullopt},
        {0xF0FFFF, std::nullopt, std::nullopt},
        {0xF10000, 0xFF, std::nullopt},
        {0xFA0010, 0x33, 0x33},
        {0xFC0000, 0x60, 0x60},
        {0xFC0064, 0x5A, 0x5A},
        {0x1FC0064, 0x5A, 0x5A},           // 24-bit bus
    };
    for (bool ext : {false, true}) {
        m.extendedBusErrors = ext;
        for (const Case &c : cases) EXPECT_EQ(tryRead(m, c.addr), ext ? c.extended : c.plain) << std::hex << c.addr << " ext=" << ext;
    }
    m.extendedBusErrors = false;
    m.write8(0xFF8001, 5);
    EXPECT_FALSE(m.romOverlay);
    EXPECT_EQ(m.read8(4), 0x11) << "overlay off: RAM";
    EXPECT_EQ(m.read8(0xFF8001), 1);
    m.write8(0xFF8001, 0);
    EXPECT_EQ(m.read8(4), 0x00);
    EXPECT_EQ(m.read8(0xFF8001), 0);
    EXPECT_TRUE(logged("ROM Overlay disabled"));
    EXPECT_TRUE(logged("ROM Overlay enabled"));
}

TEST_F(Bus, Rom206MovesToE00000)
{
    loadRom(0x0206, 0x40000, 0xE00000);
    EXPECT_EQ(m.read8(0xE00000), 0x60);
    EXPECT_EQ(m.read8(0xFC0000), 0xFF);
    EXPECT_EQ(m.read8(0xFEFFFF), 0xFF);
}

TEST_F(Bus, WriteMap)
{
    loadRom(0x0104);
    for (bool overlay : {true, false}) {
        m.romOverlay = overlay;
        for (std::uint32_t a = 0; a < 8; a++) EXPECT_TRUE(writeFaults(m, a, 1)) << a;
    }
    EXPECT_FALSE(writeFaults(m, 0x100000, 1));
    EXPECT_FALSE(writeFaults(m, 0xFC0000, 1));
    EXPECT_EQ(m.read8(0xFC0000), 0x60) << "ROM writes are ignored";
    EXPECT_TRUE(writeFaults(m, 0xF00010, 1));
    EXPECT_FALSE(writeFaults(m, 0xFA0001, 0x42));
    EXPECT_EQ(m.read8(0xFA0001), 0x42) << "the cartridge window is writable";
    m.write8(0x2000, 0x77);
    EXPECT_EQ(m.ram[0x2000], 0x77);
    m.write16(0x2002, 0xBEEF);
    EXPECT_EQ(m.read16(0x2002), 0xBEEF);
    m.write16(0x2004, 0x1234);
    m.write16(0x2006, 0x5678);
    EXPECT_EQ(m.read32(0x2004), 0x12345678u);

    // Extended bus errors fault user-mode writes from $400000 up, the I/O page
    // included, and the palette's word writes, which reach the Shifter whole.
    for (bool ext : {false, true}) {
        m.extendedBusErrors = ext;
        for (bool super : {false, true}) {
            core().setSR(super ? 0x2700 : 0x0700);
            m.video->setPaletteEntry(0, 0);
            bool faulted = writeFaults(m, 0xFF8241, 0x07);
            EXPECT_EQ(faulted, ext && !super) << ext << super;
            EXPECT_EQ(m.video->paletteEntry(0), faulted ? 0 : 0x707);
            m.video->setPaletteEntry(1, 0);
            faulted = wordWriteFaults(m, 0xFF8242, 0x0123);
            EXPECT_EQ(faulted, ext && !super) << ext << super;
            EXPECT_EQ(m.video->paletteEntry(1), faulted ? 0 : 0x123);
        }
    }
}

TEST_F(Bus, RamSlotWaitAlignsToTheFourCycleGrid)
{
    m.setRamSlotWait(true);
    struct Case {
        std::int64_t start;
        int size;
        std::int64_t added;
    };
    const Case cases[] = {{400, 1, 2}, {401, 1, 1}, {402, 1, 0}, {403, 1, 3}, {400, 2, 2}, {402, 2, 0}};
    for (const Case &c : cases) {
        core().clock = c.start;
        if (c.size == 1) m.read8(0x1000);
        else m.read16(0x1000);
        EXPECT_EQ(core().clock - c.start, c.added) << c.start << "/" << c.size;
    }
    core().clock = 400;
    m.read8(0xFC0000);
    EXPECT_EQ(core().clock, 400) << "ROM has no wait";
}

TEST_F(Bus, IoWaitsForMfpAndSoundChip)
{
    core().clock = 1000;
    m.read8(0xFFFA01);
    EXPECT_EQ(core().clock, 1004) << "odd MFP address";
    m.read8(0xFFFA00);
    EXPECT_EQ(core().clock, 1004);
    m.mfpWait = false;
    m.read8(0xFFFA01);
    EXPECT_EQ(core().clock, 1004);

    m.psgWait = true;
    m.scheduler->boundaryClock = 5000;
    m.read8(0xFF8800);
    m.write8(0xFF8802, 1);
    EXPECT_EQ(core().clock, 1008) << "once per instruction";
    m.scheduler->boundaryClock = 5010;
    m.read8(0xFF8800);
    EXPECT_EQ(core().clock, 1012);
}

// The statistics of KORVALDEN_PSGDIAG on standard error. The switch and the
// counters are process-wide, so CTest runs this test once more in a process
// of its own with the switch on (Bus.SoundChipStatisticsUnderTheSwitchOn).
TEST_F(Bus, SoundChipStatisticsOnlyUnderTheSwitch)
{
    m.psgWait = true;
    struct Instruction {
        std::uint32_t pc;
        int accesses; // in one instruction: the first pays the wait
    };
    // Per frame: 14 accesses, 10 of them charged, from seven addresses. The
    // PC above 24 bits counts as its low 24; 0xFC0200 and 0x0100C0 tie, and
    // so do the three single ones, of which the lowest falls off the head.
    const Instruction frame[] = {{0x0100A0, 4}, {0x0100B0, 1}, {0x0100B0, 1}, {0x0100B0, 1}, {0x0100C0, 2},
                                 {0x01FC0200, 1}, {0x01FC0200, 1}, {0x0100D0, 1}, {0x0100E0, 1}, {0x010010, 1}};
    std::uint64_t stamp = 0;
    // Frames are counted on the clock as of the last cycle charge.
    auto startFrame = [&](std::uint64_t f) { core().clock = std::int64_t(m.scheduler->clock = f * 160256); };
    auto run = [&](const Instruction &in) {
        core().reg.pc0 = in.pc;
        m.scheduler->boundaryClock = ++stamp;
        for (int i = 0; i < in.accesses; i++) m.read8(0xFF8800);
    };
    testing::internal::CaptureStderr();
    for (std::uint64_t f = 1; f < 200; f++) {
        startFrame(f);
        for (const Instruction &in : frame) run(in);
    }
    // One access more reaches frame 200, and 50 frames of one access each
    // show that the head of the addresses comes only once.
    for (std::uint64_t f = 200; f <= 250; f++) {
        startFrame(f);
        run({0x0100A0, 1});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (!std::getenv("KORVALDEN_PSGDIAG")) {
        EXPECT_EQ(err, "") << "nothing without the switch";
        return;
    }
    EXPECT_EQ(err, "[PSG] 687 acces / 490 factures sur 50 trames  (14 acces/trame, 39 cycles/trame)\n"
                   "[PSG] 1387 acces / 990 factures sur 100 trames  (14 acces/trame, 40 cycles/trame)\n"
                   "[PSG] 2087 acces / 1490 factures sur 150 trames  (14 acces/trame, 40 cycles/trame)\n"
                   "[PSG] 2787 acces / 1990 factures sur 200 trames  (14 acces/trame, 40 cycles/trame)\n"
                   "[PSGPC] 7 PC distincts ; tete : 0100a0=797 0100b0=597 fc0200=398 0100c0=398 0100e0=199 "
                   "0100d0=199\n"
                   "[PSG] 2837 acces / 2040 factures sur 250 trames  (11 acces/trame, 33 cycles/trame)\n");
}

TEST_F(Bus, BusErrorRecords)
{
    auto &c = core();
    c.queue.ird = 0x3039;
    c.setSR(0x2700);
    c.reg.a[7] = 0x8000;
    struct Case {
        int mode;
        std::uint8_t fcl;
        std::uint32_t pc, addr;
        bool read;
        std::uint32_t framePc;
    };
    const Case cases[] = {
        {1, 1, 0x1000, 0xF00000, true, 0x1002},  // data access: PC + 2
        {1, 2, 0xF00000, 0xF00000, true, 0x0E02}, // fetch at PC: PC0 + 2
        {2, 2, 0x1000, 0xF00000, true, 0x0E02},  // program space: PC0 + 2
        {2, 1, 0xF00000, 0xF00000, false, 0xF00002},
    };
    for (const Case &k : cases) {
        m.setBusErrorMode(k.mode);
        c.fcl = k.fcl;
        c.reg.pc = k.pc;
        c.reg.pc0 = 0x0E00;
        try {
            if (k.read) m.read8(k.addr);
            else m.write8(k.addr, 0);
            ADD_FAILURE() << "no bus error";
        } catch (const BusError &e) {
            EXPECT_EQ(e.frame.pc, k.framePc) << k.mode << "/" << int(k.fcl);
            EXPECT_EQ(e.frame.addr, k.addr);
            EXPECT_EQ(e.frame.code, (0x3039 & 0xFFE0) | (k.read ? 0x10 : 0) | (4 + k.fcl));
            EXPECT_EQ(e.frame.ird, 0x3039);
            EXPECT_EQ(e.frame.sr, 0x2700);
        }
    }
    m.setBusErrorMode(0);
    EXPECT_EQ(m.busErrorMode, 1);
    m.setBusErrorMode(2);
    EXPECT_EQ(m.busErrorMode, 2);

    // A stack near 0 is reported with two log lines.
    c.reg.a[7] = 0x10;
    Logger::instance().clear();
    EXPECT_FALSE(tryRead(m, 0xF00000));
    auto b = bodies();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].rfind("BUS ERROR with SSP near 0! addr=0xf00000 PC=0x", 0), 0u) << b[0];
    EXPECT_EQ(b[1].rfind("Stack around SSP=0x10: [0x0]=0x", 0), 0u) << b[1];
}

// Addresses below the I/O page at the edges of every region, and a spread
// between them, for the tests that hold the bus's shortcuts against its
// byte decoding.
std::vector<std::uint32_t> mapEdges()
{
    std::vector<std::uint32_t> addresses = {0, 7, 8, 0x7FFFF, 0x80000, 0xFFFFF, 0x100000, 0x27FFFF, 0x280000,
                                            0x3FFFFF, 0x400000, 0xDFFFFF, 0xE00000, 0xE3FFFF, 0xE40000, 0xEFFFFF,
                                            0xF00000, 0xF0FFFF, 0xF10000, 0xF9FFFF, 0xFA0000, 0xFBFFFF, 0xFC0000,
                                            0xFEFFFF};
    for (std::uint32_t a = 0; a < 0xFF0000; a += 0x3F01) addresses.push_back(a);
    return addresses;
}

// The DMA chip asks faultsAt before each byte instead of catching a bus
// error per byte: it must answer as read8 and write8 behave, in every map.
TEST_F(Bus, FaultsAtAgreesWithTheBus)
{
    const std::vector<std::uint32_t> addresses = mapEdges();
    forEachMap([&](std::uint16_t tos) {
        for (std::uint32_t a : addresses) {
            EXPECT_EQ(m.faultsAt(a, false), !tryRead(m, a).has_value()) << std::hex << "read " << a << " tos " << tos;
            EXPECT_EQ(m.faultsAt(a, true), writeFaults(m, a, 0)) << std::hex << "write " << a << " tos " << tos;
        }
    });
}

// A word where nothing answers is read and written at once, without its two
// byte accesses: the result, the bus error and what lands in memory must be
// theirs, also for words that straddle an edge.
TEST_F(Bus, WordsAnswerAsTheirTwoBytes)
{
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t a : mapEdges())
        for (std::uint32_t at : {a - 1, a}) addresses.push_back(at & 0xFFFFFF);
    auto wordRead = [&](std::uint32_t a) -> std::optional<int> {
        try {
            return m.read16(a);
        } catch (const BusError &) {
            return std::nullopt;
        }
    };
    auto byteRead = [&](std::uint32_t a) -> std::optional<int> {
        std::optional<int> hi = tryRead(m, a), lo = hi ? tryRead(m, a + 1) : std::nullopt;
        if (!lo) return std::nullopt;
        return *hi << 8 | *lo;
    };
    // What a write leaves in the two bytes, and whether it faulted.
    auto landed = [&](std::uint32_t a, auto &&write) {
        std::uint8_t *cells[2] = {};
        for (std::uint32_t i = 0; i < 2; i++) {
            std::uint32_t at = (a + i) & 0xFFFFFF;
            if (at < m.ramSize) cells[i] = &m.ram[at];
            else if ((at & 0xFE0000) == 0xFA0000) cells[i] = &m.cartridge[at - 0xFA0000];
        }
        for (std::uint8_t *c : cells)
            if (c) *c = 0x11;
        bool faulted = false;
        try {
            write();
        } catch (const BusError &) {
            faulted = true;
        }
        int bytes = 0;
        for (std::uint8_t *c : cells) bytes = bytes << 8 | (c ? *c : 0x100);
        return std::make_pair(faulted, bytes);
    };
    forEachMap([&](std::uint16_t tos) {
        for (std::uint32_t a : addresses) {
            EXPECT_EQ(wordRead(a), byteRead(a)) << std::hex << "read " << a << " tos " << tos;
            auto word = landed(a, [&] { m.write16(a, 0xA55A); });
            auto bytes = landed(a, [&] {
                m.write8(a, 0xA5);
                m.write8(a + 1, 0x5A);
            });
            EXPECT_EQ(word, bytes) << std::hex << "write " << a << " tos " << tos;
        }
    });
}

// Accesses of a chip's or a host call's transfer that find nothing are
// counted, not logged one by one as the CPU's are, and reported in one line
// when the transfer ends; CPU-only reports stay out of it.
TEST_F(Bus, ATransferReportsWhatFindsNothingOnce)
{
    struct Case {
        const char *what;
        std::function<void(AtariST &)> run;
        std::vector<std::string> lines;
    };
    auto reads = [](AtariST &bus, std::uint32_t a, int n) {
        for (int i = 0; i < n; i++) bus.read8(a);
    };
    const std::vector<Case> cases = {
        {"the CPU: a line each", [&](AtariST &bus) { reads(bus, 0xFF0000, 3); },
         {"Read 0xff0000", "Read 0xff0000", "Read 0xff0000"}},
        {"a transfer: one line",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test");
             reads(bus, 0xFF0001, 1000);
             bus.write16(0xFF0100, 0x1234);
             EXPECT_EQ(t.unmappedCount(), 1002u);
         },
         {"Test: 1002 accesses found nothing, the first: Read 0xff0001"}},
        {"nothing found: no line",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test");
             bus.write16(0x1000, 1);
             bus.read8(0xFF8001);
         },
         {}},
        {"counted, not reported",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test", false);
             reads(bus, 0xFF0000, 5);
         },
         {}},
        {"no double-fault report for a transfer at $FFFFFE",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test");
             bus.write16(0xFFFFFE, 0x1234);
         },
         {"Test: 2 accesses found nothing, the first: Write 0xfffffe = 0x12"}},
        {"an inner transfer counts its own",
         [&](AtariST &bus) {
             zelvor::BusTransfer outer(bus, "Outer");
             bus.read8(0xFF0002);
             {
                 zelvor::BusTransfer inner(bus, "Inner");
                 reads(bus, 0xFF0003, 3);
             }
             bus.write8(0xFF0004, 7);
         },
         {"Inner: 3 accesses found nothing, the first: Read 0xff0003",
          "Outer: 2 accesses found nothing, the first: Read 0xff0002"}},
        {"the bus error that ends it",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test");
             reads(bus, 0xFF0005, 2);
             EXPECT_THROW(bus.read8(0xF00000), BusError);
         },
         {"Test: 2 accesses found nothing, the first: Read 0xff0005; bus error at 0xf00000 (read)"}},
        {"a bus error alone",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test");
             EXPECT_THROW(bus.write8(0x000004, 1), BusError);
         },
         {"Test: bus error at 0x4 (write)"}},
        {"the driver's window is the CPU's: a transfer finds nothing there",
         [&](AtariST &bus) {
             zelvor::BusTransfer t(bus, "Test");
             bus.write8(0xFFF701, 'F');
             EXPECT_EQ(bus.read8(0xFFF709), 0xFF);
         },
         {"Test: 2 accesses found nothing, the first: Write 0xfff701 = 0x46"}},
    };
    core().reg.a[7] = 0x8000; // no stack report with the bus errors
    for (const Case &k : cases) {
        Logger::instance().clear();
        k.run(m);
        EXPECT_EQ(bodies(), k.lines) << k.what;
    }
}

TEST_F(Bus, PeekHasNoSideEffects)
{
    loadRom(0x0104);
    m.ram[4] = 0x44;
    m.ram[0x10] = 0x12;
    m.ram[0x11] = 0x34;
    m.setRamSlotWait(true);
    core().clock = 401;
    m.psgRegisters[0] = 0x99;
    EXPECT_EQ(m.peek8(4), 0x44) << "no overlay for peeks";
    EXPECT_EQ(m.peek8(0xFF8800), 0xFF);
    EXPECT_EQ(m.peek8(0xFFFC02), 0xFF);
    EXPECT_EQ(m.peek8(0x1000000), 0xFF) << "no 24-bit wrap";
    EXPECT_EQ(m.peek8(0xF00000), 0xFF);
    EXPECT_EQ(m.peek8(0xFC0000), 0x60);
    EXPECT_EQ(m.peekWord(0x11), 0x3400) << "odd addresses are fine";
    EXPECT_EQ(m.peekLong(0x10), 0x12340000u);
    EXPECT_EQ(core().clock, 401);
}

// The disassembler's word read: the CPU's 24-bit decoding and the ROM
// overlay, the Blitter's registers, and still no side effect.
TEST_F(Bus, DisassemblerWordsAsTheCpuSeesThem)
{
    loadRom(0x0104);
    m.ram[0] = 0x12;
    m.ram[1] = 0x34;
    core().clock = 401;
    EXPECT_EQ(m.peek16(0x01FC0000), 0x602E) << "the top address byte is not on the bus";
    EXPECT_EQ(m.peek16(0), 0x602E) << "the overlay shows the ROM";
    m.romOverlay = false;
    EXPECT_EQ(m.peek16(0), 0x1234);
    EXPECT_EQ(m.peek16(0xFF000000), 0x1234);
    m.write16(0xFF8A20, 0x1357);
    EXPECT_EQ(m.peek16(0xFF8A20), 0x1357) << "the Blitter's source X increment";
    m.blitterEnabled = false;
    EXPECT_EQ(m.peek16(0xFF8A20), 0xFFFF);
    EXPECT_EQ(m.peek16(0xFFFC02), 0xFFFF);
    EXPECT_EQ(core().clock, 401);
}

TEST_F(Bus, RamSize)
{
    EXPECT_FALSE(m.setRamSize(3145728));
    EXPECT_TRUE(logged("Invalid RAM size: 3145728 bytes"));
    EXPECT_EQ(m.ramSize, 0x100000u);
    Logger::instance().clear();
    EXPECT_TRUE(m.setRamSize(0x100000));
    EXPECT_EQ(Logger::instance().count(), 0u);
    m.ram[0x1000] = 9;
    EXPECT_TRUE(m.setRamSize(0x400000));
    EXPECT_TRUE(logged("RAM size changed to 4096 KB"));
    EXPECT_EQ(m.read8(0x3FFFFF), 0);
    EXPECT_EQ(m.read8(0x1000), 0) << "fresh RAM";
}

TEST_F(Bus, RomImages)
{
    struct Case {
        std::uint16_t version;
        std::size_t size;
        std::uint32_t osBase;
        bool emutosByte;
        std::uint32_t base, mapped;
        int tos;
        std::string versionLine;
        const char *mark = "";
    };
    const Case cases[] = {
        {0x0102, 0x30000, 0xFC0000, false, 0xFC0000, 0x30000, 102, "TOS version: 10.2 (1.02)"},
        {0x0102, 0x30000, 0xFC0000, true, 0xFC0000, 0x30000, 102, "TOS version: 10.2 (1.02) [EmuTOS]"},
        {0x0206, 0x40000, 0xE00000, true, 0xE00000, 0x40000, 206, "TOS version: 20.6 (2.06)"},
        {0x0206, 0x30000, 0xE00000, false, 0xE00000, 0x40000, 206, "TOS version: 20.6 (2.06)"},
        // EmuTOS's 256 KB image claims 2.06 and carries its whole mark.
        {0x0206, 0x40000, 0xE00000, true, 0xE00000, 0x40000, 206, "TOS version: 20.6 (2.06) [EmuTOS]", "ETOS"},
    };
    for (const Case &c : cases) {
        testrom::Rom rom(c.version, c.size, c.osBase);
        if (c.emutosByte) rom.bytes[44] = 'E';
        for (int i = 0; c.mark[i]; i++) rom.bytes[std::size_t(44 + i)] = std::uint8_t(c.mark[i]);
        std::string path = rom.write("img.img");
        Logger::instance().clear();
        ASSERT_TRUE(m.loadRom(path.c_str()));
        EXPECT_EQ(m.tosVersion, c.tos);
        EXPECT_EQ(m.romBase, c.base);
        EXPECT_EQ(m.romSize, c.mapped);
        auto b = bodies();
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[0], "ROM loaded: " + std::to_string(std::min<std::size_t>(c.size, c.mapped)) + " bytes");
        EXPECT_EQ(b[1], c.versionLine);
        EXPECT_EQ(m.emuTos, c.versionLine.find("[EmuTOS]") != std::string::npos) << c.versionLine;
        EXPECT_EQ(b[2].rfind("ROM mapped at 0x", 0), 0u);
        if (c.size < c.mapped) {
            EXPECT_EQ(m.read8(c.base + 0x3FFFF), 0) << "short image: zeros";
        }
        std::remove(path.c_str());
    }
    EXPECT_TRUE(logged("ROM mapped at 0xe00000, size 0x40000"));

    // Bad files leave the loaded ROM alone.
    loadRom(0x0104);
    testrom::Rom noHeader;
    noHeader.bytes[0] = 0x4E;
    const std::pair<std::string, std::vector<std::uint8_t>> bad[] = {
        {"empty", {}}, {"short", std::vector<std::uint8_t>(0x2FFFF, 0x60)}, {"noheader", noHeader.bytes}};
    for (const auto &[name, bytes] : bad) {
        std::string path = testrom::writeFile(name, bytes);
        Logger::instance().clear();
        EXPECT_FALSE(m.loadRom(path.c_str())) << name;
        EXPECT_EQ(m.tosVersion, 104) << name;
        EXPECT_EQ(m.read8(0xFC0000), 0x60) << name;
        auto b = bodies();
        ASSERT_EQ(b.size(), 1u) << name;
        EXPECT_EQ(b[0].rfind("ROM rejected (", 0), 0u) << b[0];
        std::remove(path.c_str());
    }
    Logger::instance().clear();
    EXPECT_FALSE(m.loadRom("/nonexistent/tos.img"));
    EXPECT_TRUE(logged("ROM rejected (cannot open file): /nonexistent/tos.img"));
    EXPECT_EQ(m.tosVersion, 104);

    // A file longer than the window is cut to the mapped size.
    testrom::Rom big(0x0206, 0x50000, 0xE00000);
    big.bytes[0x3FFFF] = 0x5A;
    std::string path = big.write("big.img");
    ASSERT_TRUE(m.loadRom(path.c_str()));
    EXPECT_TRUE(logged("ROM loaded: 262144 bytes"));
    EXPECT_EQ(m.read8(0xE3FFFF), 0x5A);
    std::remove(path.c_str());
}

// A named pipe, a folder or a device given as the TOS or the cartridge is
// refused at once for what it is (a pipe with no writer would hold open(2)
// for good), and what was loaded stays.
TEST_F(Bus, RomAndCartridgeRefuseWhatIsNoRegularFileAtOnce)
{
    testrom::Rom tos(0x0104);
    const std::string good = tos.write("tos104.img");
    ASSERT_TRUE(m.loadRom(good.c_str()));
    std::remove(good.c_str());
    const std::string pipe = testrom::tempPath("rom.pipe");
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::pair<std::string, std::string> cases[] = {
        {pipe, " is not a regular file (a named pipe)"},
        {"/", " is not a regular file (a folder)"},
        {"/dev/zero", " is not a regular file (a device)"},
    };
    for (const auto &[path, says] : cases) {
        for (bool rom : {true, false}) {
            Logger::instance().clear();
            std::future<bool> load = std::async(std::launch::async, [this, rom, p = path] {
                return rom ? m.loadRom(p.c_str()) : m.loadCartridge(p.c_str());
            });
            if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << path << ": the load blocks";
                close(open(path.c_str(), O_RDWR | O_NONBLOCK)); // lets a blocked open return
            }
            EXPECT_FALSE(load.get()) << path;
            const std::string line = (rom ? "ROM rejected (cannot open file): " : "Failed to open cartridge: ") + path + says;
            EXPECT_TRUE(logged(line)) << line;
        }
    }
    EXPECT_EQ(m.tosVersion, 104);
    EXPECT_FALSE(m.hasCartridge());
    std::remove(pipe.c_str());
}

TEST_F(Bus, Cartridges)
{
    std::vector<std::uint8_t> full(0x20000, 0x11);
    std::string path = testrom::writeFile("cart", full);
    EXPECT_TRUE(m.loadCartridge(path.c_str()));
    EXPECT_TRUE(m.hasCartridge());
    EXPECT_EQ(m.read8(0xFBFFFF), 0x11);

    full.push_back(0);
    path = testrom::writeFile("cart", full);
    Logger::instance().clear();
    EXPECT_FALSE(m.loadCartridge(path.c_str()));
    EXPECT_TRUE(logged("Cartridge too large: 131073 bytes (max 128KB)"));
    EXPECT_EQ(m.read8(0xFA0000), 0x11) << "the window keeps its contents";

    path = testrom::writeFile("cart", {});
    EXPECT_FALSE(m.loadCartridge(path.c_str())) << "an empty image is refused";
    EXPECT_EQ(m.read8(0xFA0000), 0x11);

    // A cartridge behind a 28-byte program header.
    std::vector<std::uint8_t> prog(200, 0);
    prog[0] = 0x60, prog[1] = 0x1A;
    const std::uint8_t magic[4] = {0xAB, 0xCD, 0xEF, 0x42};
    std::copy(magic, magic + 4, prog.begin() + 28);
    prog[28 + 8] = 0x08;
    prog[100] = 0x4E;
    path = testrom::writeFile("cart", prog);
    Logger::instance().clear();
    EXPECT_TRUE(m.loadCartridge(path.c_str()));
    EXPECT_TRUE(logged("Cartridge loaded: 200 bytes [Auto-executable] [HDD Driver]"));
    EXPECT_TRUE(logged("HDD driver format detected - shifting header by 28 bytes"));
    EXPECT_EQ(m.peekLong(0xFA0000), 0xABCDEF42u);
    EXPECT_EQ(m.read8(0xFA0008), 0x08);
    EXPECT_EQ(m.read8(0xFA0064), 0x4E) << "code keeps its place";
    EXPECT_EQ(m.read8(0xFA00C8), 0xFF);

    m.ejectCartridge();
    EXPECT_FALSE(m.hasCartridge());
    EXPECT_EQ(m.read8(0xFA0000), 0xFF);
    std::remove(path.c_str());
}

TEST_F(Bus, SoundChipAndFloppySelect)
{
    m.write8(0xFF8800, 7);
    m.write8(0xFF8802, 0x3F);
    EXPECT_EQ(m.psgRegisters[7], 0x3F);
    m.write8(0xFF8803, 0x01);
    EXPECT_EQ(m.psgRegisters[7], 0x3F) << "A & 3 = 3 writes nothing";
    m.write8(0xFF8801, 0x2A);
    EXPECT_EQ(m.psgRegisters[7], 0x2A);
    EXPECT_EQ(m.read16(0xFF8800), 0x2AFF);
    EXPECT_EQ(m.read8(0xFF8802), 0xFF);

    struct Case {
        std::uint8_t portA;
        int drive, side;
    };
    const Case cases[] = {{0x05, 0, 0}, {0x02, 1, 1}, {0x00, -1, 1}, {0x07, -1, 0}};
    for (const Case &c : cases) {
        m.write16(0xFF8800, std::uint16_t(0x0E00 | c.portA));
        EXPECT_EQ(m.fdc->selectedDrive, c.drive) << int(c.portA);
        EXPECT_EQ(m.fdc->side, c.side) << int(c.portA);
    }
    m.reset(false);
    EXPECT_EQ(m.psgRegisters[14], 0xFF);
    EXPECT_EQ(m.psgRegisters[7], 0);
}

TEST_F(Bus, DmaWordLatch)
{
    m.write16(0xFF8606, 0x0090); // select the sector count
    m.dma->sectorCount = 0;
    m.write8(0xFF8605, 0x07);
    EXPECT_EQ(m.dma->sectorCount, 0) << "low byte alone sends nothing";
    m.write16(0xFF8604, 0x0005);
    EXPECT_EQ(m.dma->sectorCount, 5);
    EXPECT_EQ(m.read16(0xFF8604), 5);
    m.write8(0xFF8609, 0x01);
    m.write8(0xFF860B, 0x23);
    m.write8(0xFF860D, 0x45);
    EXPECT_EQ(m.read8(0xFF860D), 0x44) << "bit 0 of the low byte is clear";
}

TEST_F(Bus, IoPageRows)
{
    Logger::instance().clear();
    EXPECT_EQ(tryRead(m, 0xFF8924), 0xFF) << "no ROM: unmapped";
    EXPECT_TRUE(logged("Read 0xff8924"));
    m.tosVersion = 104;
    EXPECT_EQ(tryRead(m, 0xFF8924), 7);
    EXPECT_EQ(tryRead(m, 0xFF8925), 0xFF);
    EXPECT_EQ(tryRead(m, 0xFF8961), 0);
    EXPECT_EQ(tryRead(m, 0xFFFA41), std::nullopt);
    EXPECT_FALSE(writeFaults(m, 0xFFFA41, 1));
    EXPECT_EQ(tryRead(m, 0xFFFA33), 0xFF);
    EXPECT_EQ(tryRead(m, 0xFF8000), std::nullopt);
    EXPECT_TRUE(writeFaults(m, 0xFF8002, 0));
    EXPECT_EQ(tryRead(m, 0xFFFC00), 0x02);
    EXPECT_EQ(tryRead(m, 0xFFFC04), 2);
    m.blitterEnabled = false;
    EXPECT_EQ(tryRead(m, 0xFF8A00), std::nullopt);
    EXPECT_TRUE(logged("Read 0xff8a00 -> BUS ERROR (blitter disabled)"));
    EXPECT_TRUE(writeFaults(m, 0xFF7F30, 1));
    m.blitterEnabled = true;
    m.write8(0xFF7F30, 0x5C);
    EXPECT_EQ(m.read8(0xFF8A00), 0x5C) << "the alias reaches $FF8A00";

    m.trapStatus = 0;
    m.trapRedirect = 1;
    EXPECT_EQ(m.read8(0xFFF722), 0);
    EXPECT_EQ(m.read8(0xFFF722), 0xFF);
    EXPECT_EQ(m.read8(0xFFF724), 1);
    EXPECT_EQ(m.read8(0xFFF724), 0);

    // MC146818: RAM from register 10 up keeps writes; the clock registers drop them.
    m.write8(0xFFFE01, 20);
    m.write8(0xFFFE05, 0xA5);
    EXPECT_EQ(m.read8(0xFFFE07), 0xA5);
    m.write8(0xFFFE03, 1);
    m.write8(0xFFFE05, 0x33);
    EXPECT_EQ(m.read8(0xFFFE05), 0);
    EXPECT_EQ(m.read8(0xFFFE03), 1);
    // Nothing answers on its even byte lane, so EmuTOS finds no MonSTer board there.
    for (std::uint32_t a = 0xFFFE00; a <= 0xFFFE0E; a += 2) {
        EXPECT_FALSE(tryRead(m, a).has_value()) << std::hex << a;
        EXPECT_TRUE(writeFaults(m, a, 0)) << std::hex << a;
    }
    EXPECT_EQ(m.read8(0xFFFE03), 1) << "a refused write leaves the address register alone";
    // Both clocks count the year from 1980, the way TOS reads them.
    auto hostYear = [] {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        return t.tm_year + 1900;
    };
    int before = hostYear();
    m.write8(0xFFFE01, 9);
    int mcYear = 1980 + m.read8(0xFFFE05);
    m.write8(0xFFFC3B, 0x08);
    int rpYear = 1980 + m.read8(0xFFFC39) * 10 + m.read8(0xFFFC37);
    int after = hostYear();
    EXPECT_TRUE(mcYear == before || mcYear == after) << mcYear;
    EXPECT_TRUE(rpYear == before || rpYear == after) << rpYear;
    // RP5C15 bank 1.
    m.write8(0xFFFC3B, 0x09);
    m.write8(0xFFFC25, 0x3C);
    EXPECT_EQ(m.read8(0xFFFC25), 0x0C);
    EXPECT_EQ(m.read8(0xFFFC3B), 0xF9);
}

// Below $FF8000 and above $FFFE0F no chip answers (but the Blitter's alias
// for writes): every address there is the unmapped row, logged and, with
// extended bus errors, a fault; the first addresses inside decode as before.
TEST_F(Bus, HolesOfTheIoPage)
{
    core().setSR(0x2700);
    core().reg.a[7] = 0x8000;
    m.blitterEnabled = true;
    const std::uint32_t holes[] = {0xFF0000, 0xFF4321, 0xFF7F2F, 0xFF7F6E, 0xFF7FFF, 0xFFFE10, 0xFFFFFF};
    for (bool ext : {false, true}) {
        m.extendedBusErrors = ext;
        for (std::uint32_t a : holes) {
            Logger::instance().clear();
            EXPECT_EQ(tryRead(m, a), ext ? std::nullopt : std::optional<int>(0xFF)) << std::hex << a;
            EXPECT_EQ(writeFaults(m, a, 0x5A), ext) << std::hex << a;
            EXPECT_EQ(bodies(), (std::vector<std::string>{"Read 0x" + zelvor::hex(a), "Write 0x" + zelvor::hex(a) +
                                                                                      " = 0x5a"}))
                << std::hex << a << " ext " << ext;
        }
    }
    m.extendedBusErrors = false;
    Logger::instance().clear();
    m.write8(0xFF7F30, 0x5C);
    EXPECT_EQ(m.read8(0xFF8A00), 0x5C) << "the Blitter's alias at the hole's edge";
    EXPECT_EQ(tryRead(m, 0xFF7F30), 0xFF) << "which takes no reads";
    EXPECT_EQ(tryRead(m, 0xFF8000), std::nullopt) << "the MMU's page";
    m.write8(0xFFFE01, 20);
    m.write8(0xFFFE0F, 0x77);
    EXPECT_EQ(m.read8(0xFFFE0F), 0x77) << "the clock chip's last data port";
    EXPECT_EQ(bodies(), std::vector<std::string>{"Read 0xff7f30"});
}

// Under EmuTOS the registers of the STE and later machines are absent, as on
// a plain ST, on both bus-error settings; Atari's TOS keeps its stubs. Those
// inside a page an ST chip decodes answer as that chip does: ST programs
// save and restore the STE's video base low byte without a guard.
TEST_F(Bus, LaterMachineRegistersAbsentUnderEmuTos)
{
    const auto fault = std::nullopt;
    struct Case {
        std::uint32_t addr;
        std::optional<int> plain, extended; // what Atari's TOS 2.06 reads there
        std::optional<int> emutos;          // what EmuTOS reads, on both settings
    };
    const Case cases[] = {
        {0xFF820D, 0x45, 0x45, 0x00},   {0xFF860E, 0xFF, 0xFF, 0xFF},   {0xFF860F, 0xFF, 0xFF, 0xFF},
        {0xFF8901, 0x00, 0x00, fault},  {0xFF8924, 0x07, 0x07, fault},  {0xFF8943, 0xFF, fault, fault},
        {0xFF8C80, 0xFF, fault, fault}, {0xFF8C81, 0x00, 0x00, fault},  {0xFF8E09, 0xFF, fault, fault},
        {0xFF8E0D, 0x00, 0x00, fault},  {0xFF9201, 0x00, 0x00, fault},  {0xFF9800, 0x00, 0x00, fault},
    };
    testrom::Rom rom(0x0206, 0x40000, 0xE00000);
    for (bool emutos : {false, true}) {
        for (int i = 0; i < 4; i++) rom.bytes[std::size_t(44 + i)] = emutos ? std::uint8_t("ETOS"[i]) : 0;
        std::string path = rom.write("later.img");
        ASSERT_TRUE(m.loadRom(path.c_str()));
        std::remove(path.c_str());
        ASSERT_EQ(m.emuTos, emutos);
        for (bool ext : {false, true}) {
            m.extendedBusErrors = ext;
            m.video->base = 0x012345;
            for (const Case &c : cases) {
                std::optional<int> want = emutos ? c.emutos : ext ? c.extended : c.plain;
                EXPECT_EQ(tryRead(m, c.addr), want) << std::hex << c.addr << " emutos=" << emutos << " ext=" << ext;
            }
        }
    }
    core().setSR(0x2700);
    for (bool ext : {false, true}) {
        m.extendedBusErrors = ext;
        // The ST's Glue takes the write and keeps nothing: EmuTOS's write and
        // read-back finds no STE Shifter.
        m.video->base = 0x012300;
        EXPECT_FALSE(writeFaults(m, 0xFF820D, 0x5A)) << "ext=" << ext;
        EXPECT_EQ(tryRead(m, 0xFF820D), 0) << "ext=" << ext;
        EXPECT_EQ(m.video->base, 0x012300u) << "no STE video base low byte";
        EXPECT_FALSE(wordWriteFaults(m, 0xFF820C, 0x5A5A)) << "ext=" << ext;
        EXPECT_EQ(m.video->base, 0x012300u);
        EXPECT_FALSE(writeFaults(m, 0xFF860F, 0x03)) << "ext=" << ext;
        EXPECT_EQ(tryRead(m, 0xFF860F), 0xFF);
    }
    // Writes to the chips an ST lacks go nowhere: dropped without extended
    // bus errors, faults with them.
    m.extendedBusErrors = false;
    Logger::instance().clear();
    EXPECT_FALSE(writeFaults(m, 0xFF8901, 0x01));
    EXPECT_TRUE(logged("Write 0xff8901 = 0x1"));
    m.extendedBusErrors = true;
    EXPECT_TRUE(writeFaults(m, 0xFF8901, 0x01));
    EXPECT_TRUE(writeFaults(m, 0xFF8E01, 0x01));
    // What an ST has keeps answering.
    EXPECT_EQ(tryRead(m, 0xFF8960), 0) << "the stub that every TOS sees";
    EXPECT_EQ(tryRead(m, 0xFF8203), 0x23);
    EXPECT_EQ(tryRead(m, 0xFF8A3C), 0);
    EXPECT_TRUE(tryRead(m, 0xFFFC21).has_value());
}

TEST_F(Bus, VdiTrapLinesStopAfterTen)
{
    Logger::instance().clear();
    for (int v = 0x10; v < 0x30; v++) m.write8(0xFFF707, std::uint8_t(v));
    m.write8(0xFFF707, 0x73);
    auto b = bodies();
    EXPECT_EQ(std::count_if(b.begin(), b.end(), [](auto &s) { return s.rfind("[VDI] TRAP #2: D0=0x", 0) == 0; }), 10);
    EXPECT_TRUE(logged("[VDI] TRAP #2: D0=0x10"));
}

TEST_F(Bus, DoubleFaultReportOnWriteToFFFFFE)
{
    Logger::instance().clear();
    core().reg.d[3] = 0xDEADBEEF;
    core().setSR(0x2715);
    m.write8(0xFFFFFE, 0);
    auto b = bodies();
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], "Write 0xfffffe = 0x0");
    EXPECT_EQ(b[1], "DOUBLE FAULT detected! Write to 0xFFFFFE (SSP wraparound: stack at 0x000000)");
    EXPECT_NE(b[2].find("  D0=00000000  D1=00000000  D2=00000000  D3=DEADBEEF\n"), std::string::npos) << b[2];
    EXPECT_NE(b[2].find("  SR flags: X-Z-C  IPL=7  SUPERVISOR"), std::string::npos) << b[2];
    EXPECT_EQ(b[3].rfind("MFP Interrupt State:\n", 0), 0u);
}

} // namespace
