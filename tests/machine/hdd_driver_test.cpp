// The built-in driver cartridge: the committed bytes are what the source
// assembles to, the install step, and the five entry points run on the CPU
// against a stand-in TOS.
#include "machine/atarist_bridge.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/CpuHooks.h"
#include "machine/HddDriverImage.h"
#include "machine/Logger.h"
#include "storage/HDDDrives.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using zelvor::AtariST;
using zelvor::Logger;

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

TEST(HddDriverImage, MatchesItsAssemblySource)
{
    if (std::system("m68k-linux-gnu-as --version > /dev/null 2>&1") != 0 ||
        std::system("m68k-linux-gnu-objcopy --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "m68k-linux-gnu-as/objcopy not installed: the source comparison needs them";
    std::string obj = testrom::tempPath("hdd.o"), bin = testrom::tempPath("hdd.bin");
    std::string cmd = std::string("m68k-linux-gnu-as -m68000 ") + KORVALDEN_HDD_DRIVER_SOURCE + " -o " + obj +
                      " && m68k-linux-gnu-objcopy -O binary " + obj + " " + bin;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(bin, std::ios::binary);
    std::vector<std::uint8_t> built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(obj.c_str());
    std::remove(bin.c_str());
    ASSERT_EQ(built.size(), zelvor::kHddDriverImageSize);
    for (std::size_t i = 0; i < built.size(); i++)
        ASSERT_EQ(built[i], zelvor::kHddDriverImage[i]) << "first difference at offset 0x" << std::hex << i;
}

TEST(HddDriverImage, InstallFillsTheWindowAndLogs)
{
    AtariST m;
    m.cartridge[0x1000] = 0x12;
    Logger::instance().clear();
    m.installHddDriver();
    EXPECT_TRUE(m.hasCartridge());
    EXPECT_EQ(m.cartridgeSize, 1589u);
    EXPECT_EQ(m.read8(0xFA0000), 0xAB);
    EXPECT_EQ(m.peekLong(0xFA0008), 0x08FA0110u) << "init before the boot disk, at routprin";
    EXPECT_EQ(m.peekLong(0xFA000C), 0x00FA0500u);
    EXPECT_EQ(m.peekLong(0xFA0014), 0x200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m.cartridge[0x18])), "HDD.TOS");
    EXPECT_EQ(m.peekWord(0xFA0020), 0x4EF9) << "second entry: JMP to routprin";
    EXPECT_EQ(m.peekLong(0xFA0022), 0xFA0110u);
    EXPECT_EQ(m.peekWord(0xFA00B0), 2);
    EXPECT_EQ(m.cartridge[0x634], 0);
    EXPECT_EQ(m.read8(0xFA1000), 0xFF) << "the rest of the window is blank";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m.cartridge[0x1F0])),
              "\r\nKorvalden Hardware Driver\r\nVersion 0.6 (built-in)\r\n\r\n");

    auto b = bodies();
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0], "HDD Driver: routprin ends at 0x18e");
    EXPECT_EQ(b[1], "Built-in Korvalden Hardware Driver installed at 0xFA0000 (with VDI trap #2)");
    EXPECT_EQ(b[2], "Header (0x00-0x1F): AB CD EF 42 00 00 00 00 08 FA 01 10 00 FA 05 00 00 00 00 00 00 00 02 00 48 44 44 2E 54 4F 53 00 ");
    EXPECT_EQ(b[3].rfind("routprin (0x110-0x12F): 48 E7 ", 0), 0u) << b[3];
    EXPECT_EQ(b[4], "CA_INIT points to: 0x8fa0110");
}

// A stand-in TOS: sets the Line-A, TRAP #1 and TRAP #2 vectors and the BIOS
// disk vectors to stubs, calls the cartridge's init, makes one GEMDOS call
// (Dgetdrv) and one VDI open-workstation call, then loops. The GEMDOS stub
// counts calls in D7 and sums their function numbers in D5; the GEM stub
// counts in D6; the disk stub counts in D4 and answers -7.
constexpr std::uint32_t kIdle = 0xFC008A;
constexpr std::uint32_t kDiskStub = 0xFC0130;
constexpr std::int32_t kDiskStubAnswer = -7;

testrom::Rom standInTos()
{
    testrom::Rom rom;
    rom.code(0x30, {0x4FF9, 0x0000, 0x8000,                 // lea $8000,a7
                    0x13FC, 0x0001, 0x00FF, 0x8001,         // overlay off
                    0x21FC, 0x00FC, 0x0100, 0x0028,         // Line-A vector
                    0x21FC, 0x00FC, 0x0110, 0x0084,         // TRAP #1 vector
                    0x21FC, 0x00FC, 0x0120, 0x0088,         // TRAP #2 vector
                    0x21FC, 0x00FC, 0x0130, 0x0472,         // hdv_bpb
                    0x21FC, 0x00FC, 0x0130, 0x0476,         // hdv_rw
                    0x21FC, 0x00FC, 0x0130, 0x047E,         // hdv_mediach
                    0x4EB9, 0x00FA, 0x0110,                 // jsr routprin
                    0x3F3C, 0x0019, 0x4E41, 0x548F,         // Dgetdrv
                    0x203C, 0x0000, 0x0073,                 // d0 = $73 (VDI)
                    0x223C, 0x00FC, 0x0200,                 // d1 = parameter block
                    0x4E42,                                 // trap #2
                    0x60FE});                               // idle
    rom.code(0x100, {0x54AF, 0x0002, 0x203C, 0x0000, 0x2A00, 0x4E73}); // Line-A: base $2A00
    rom.code(0x110, {0xDA6F, 0x0006, 0x5287, 0x4E73});                 // GEMDOS
    rom.code(0x120, {0x5286, 0x4E73});                                 // GEM
    rom.code(0x130, {0x70F9, 0x5284, 0x4E75});                         // disks
    rom.code(0x200, {0x00FC, 0x0210});                                 // pb -> control
    rom.code(0x210, {0x0001});                                         // opcode 1
    return rom;
}

class DriverRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        atarist_clear_breakpoint_hit();
        path = standInTos().write("driver.img");
        h = atarist_create();
        m = reinterpret_cast<AtariST *>(h);
        ASSERT_TRUE(atarist_load_rom(h, path.c_str()));
        atarist_install_hdd_driver(h);
    }
    void TearDown() override
    {
        atarist_destroy(h);
        std::remove(path.c_str());
        atarist_set_debugger_active(false);
        atarist_clear_breakpoint_hit();
    }
    // Runs until the PC reaches addr (a breakpoint there).
    void runTo(std::uint32_t addr)
    {
        atarist_add_breakpoint(h, addr);
        atarist_set_debugger_active(true);
        for (int i = 0; i < 50 && !atarist_breakpoint_hit(); i++) atarist_run_cycles(h, 20000);
        atarist_set_debugger_active(false);
        atarist_clear_breakpoint_hit();
        atarist_remove_breakpoint(h, addr);
        ASSERT_EQ(atarist_cpu_get_pc(h), addr);
    }
    void boot()
    {
        Logger::instance().clear();
        atarist_hard_reset(h);
        atarist_resume(h);
        runTo(kIdle);
    }
    atarist_handle h = nullptr;
    AtariST *m = nullptr;
    std::string path;
};

TEST_F(DriverRun, HostFolderOffPrintsTheBannerAndLeavesGemdosAlone)
{
    boot();
    EXPECT_EQ(atarist_peek_word(h, 0xFA00B0), 3) << "the hard-disk drives start at D:";
    EXPECT_EQ(atarist_peek_long(h, 0x4C2), 0u) << "_drvbits unchanged";
    EXPECT_EQ(atarist_peek_long(h, 0x84), 0xFC0110u) << "TRAP #1 stays with TOS";
    EXPECT_EQ(atarist_peek_long(h, 0x88), 0xFA0430u) << "TRAP #2 hooked";
    EXPECT_EQ(atarist_peek_long(h, 0xFA0420), 0xFC0120u);
    EXPECT_EQ(atarist_cpu_get_d(h, 7), 3u) << "banner, disabled text, Dgetdrv";
    EXPECT_EQ(atarist_cpu_get_d(h, 5) & 0xFFFF, 9u + 9 + 0x19);
    EXPECT_EQ(atarist_cpu_get_d(h, 6), 1u) << "the VDI call reached TOS once";
    EXPECT_EQ(atarist_cpu_get_a(h, 7), 0x8000u) << "every frame unwound";
    EXPECT_EQ(zelvor::getLineABase(), 0x2A00u);
    EXPECT_TRUE(logged("Line-A Base address captured after RTE: 0x2a00"));
    EXPECT_TRUE(logged("[VDI] write $FFF706.w <- 1 (getlinea)"));
    EXPECT_TRUE(logged("VDI getlinea called, g_lineABase = 0x2a00"));
    // The open-workstation call asks for the VDI mode once, after TOS returned.
    auto b = bodies();
    EXPECT_EQ(std::count(b.begin(), b.end(), "[VDI] write $FFF706.w <- 2 (init_linea)"), 1);
    // The request reaches the VDI set-up, which refuses it on the colour monitor.
    EXPECT_TRUE(logged("VDI init_linea called but not in VDI mode"));
    EXPECT_FALSE(zelvor::vdiReady);
}

TEST_F(DriverRun, HostFolderOnRegistersTheDriveAndHooksGemdos)
{
    struct Case {
        int firstDrive;
        std::uint16_t stored;
    };
    for (Case c : {Case{3, 3}, Case{25, 2}, Case{1, 2}}) {
        atarist_set_shared_folder_enabled(h, true);
        // The bridge refuses numbers outside C-Y; the driver's own check
        // is reached by a value stored behind its back.
        if (c.firstDrive >= 2 && c.firstDrive <= 24) atarist_set_hdd_first_drive(h, c.firstDrive);
        else m->hdd->firstDrive = std::uint16_t(c.firstDrive);
        boot();
        EXPECT_EQ(atarist_peek_word(h, 0xFA00B0), c.stored) << c.firstDrive;
        EXPECT_EQ(atarist_peek_long(h, 0x4C2), 1u << c.stored) << c.firstDrive;
        EXPECT_EQ(atarist_peek_long(h, 0x84), 0xFA0026u);
        EXPECT_EQ(atarist_peek_long(h, 0xFA00B4), 0xFC0110u);
        // The host does not claim Dgetdrv: it runs in TOS unchanged.
        EXPECT_EQ(atarist_cpu_get_d(h, 7), 2u);
        EXPECT_EQ(atarist_cpu_get_d(h, 5) & 0xFFFF, 9u + 0x19);
        EXPECT_EQ(atarist_cpu_get_a(h, 7), 0x8000u);
    }
}

TEST_F(DriverRun, SecondEntryAndRunProgram)
{
    boot();
    // $FA0020 jumps to routprin again: one more banner and disabled text.
    auto &core = *m->cpuController->core;
    {
        std::lock_guard<std::recursive_mutex> lock(m->lock);
        core.reg.a[7] -= 4;
        m->write16(core.reg.a[7], 0x00FC);
        m->write16(core.reg.a[7] + 2, std::uint16_t(kIdle));
        core.debugger.jump(0xFA0020);
    }
    runTo(kIdle);
    EXPECT_EQ(atarist_cpu_get_d(h, 7), 5u);

    // The run program: Cconws of the information text, Crawcin, Pterm0.
    {
        std::lock_guard<std::recursive_mutex> lock(m->lock);
        core.reg.d[5] = core.reg.d[7] = 0;
        core.debugger.jump(0xFA0500);
    }
    runTo(0xFA0518);
    EXPECT_EQ(atarist_cpu_get_d(h, 7), 3u);
    EXPECT_EQ(atarist_cpu_get_d(h, 5) & 0xFFFF, 9u + 7 + 0);
    EXPECT_EQ(atarist_peek_word(h, 0xFA0520), 0x1B45) << "ESC E";
}

// A 64 KB FAT12 volume: one reserved sector, two FATs of one sector, 16 root
// entries.
std::vector<std::uint8_t> smallVolume()
{
    std::vector<std::uint8_t> v(128 * 512, 0);
    v[0] = 0xE9;
    v[3] = 'K';
    v[12] = 2;   // 512 bytes per sector
    v[13] = 1;   // sectors per cluster
    v[14] = 1;   // reserved
    v[16] = 2;   // FATs
    v[17] = 16;  // root entries
    v[19] = 128; // sectors
    v[22] = 1;   // sectors per FAT
    return v;
}

// The BIOS hooks on the CPU: calls for the drive that had an image at boot
// reach the host, every other call reaches the OS's handler with its stack
// as it was; an ejected drive answers as one without a medium.
TEST_F(DriverRun, BiosHooksServeTheDrivesWithAnImage)
{
    std::string image = testrom::writeFile("hddc.img", smallVolume());
    atarist_set_hdd_first_drive(h, 2);
    ASSERT_TRUE(atarist_load_hdd_c(h, image.c_str()));
    boot();
    EXPECT_EQ(atarist_peek_long(h, 0x4C2), 1u << 2) << "C: registered; D: has no image";
    EXPECT_EQ(atarist_peek_long(h, 0xFA00B8), kDiskStub);
    EXPECT_EQ(atarist_peek_long(h, 0xFA00BC), kDiskStub);
    EXPECT_EQ(atarist_peek_long(h, 0xFA00C0), kDiskStub);
    for (std::uint32_t v : {0x472u, 0x476u, 0x47Eu}) {
        EXPECT_GE(atarist_peek_long(h, v), 0xFA0312u) << std::hex << v;
        EXPECT_LT(atarist_peek_long(h, v), 0xFA0400u) << std::hex << v;
    }

    auto &core = *m->cpuController->core;
    constexpr std::uint32_t kBuffer = 0x6000;
    // Calls the routine behind the vector with the BIOS arguments (first
    // argument first, as words) and returns D0.
    auto call = [&](std::uint32_t vector, const std::vector<std::uint16_t> &args, const char *what) {
        std::uint32_t sp, stubCalls = atarist_cpu_get_d(h, 4);
        {
            std::lock_guard<std::recursive_mutex> lock(m->lock);
            sp = core.reg.a[7];
            std::uint32_t a = sp - 2 * std::uint32_t(args.size()) - 4;
            m->write16(a, std::uint16_t(kIdle >> 16));
            m->write16(a + 2, std::uint16_t(kIdle));
            for (std::size_t i = 0; i < args.size(); i++) m->write16(a + 4 + 2 * std::uint32_t(i), args[i]);
            core.reg.a[7] = a;
            core.reg.d[0] = 0x55555555;
            core.debugger.jump(atarist_peek_long(h, vector));
        }
        runTo(kIdle);
        std::int32_t d0 = std::int32_t(atarist_cpu_get_d(h, 0));
        EXPECT_EQ(atarist_cpu_get_a(h, 7), sp - 2 * args.size()) << what << ": the caller's arguments stay";
        std::lock_guard<std::recursive_mutex> lock(m->lock);
        core.reg.a[7] = sp;
        return std::pair<std::int32_t, bool>(d0, atarist_cpu_get_d(h, 4) != stubCalls);
    };
    const std::uint16_t hi = kBuffer >> 16, lo = kBuffer & 0xFFFF;
    struct Case {
        const char *what;
        std::uint32_t vector;
        std::vector<std::uint16_t> args;
        std::int32_t d0;
        bool toTheOs;
    };
    const std::vector<Case> loaded = {
        {"Getbpb C", 0x472, {2}, 0xFA0300, false},
        {"Getbpb A", 0x472, {0}, kDiskStubAnswer, true},
        {"Getbpb D, no image at boot", 0x472, {3}, kDiskStubAnswer, true},
        {"Getbpb of drive 34", 0x472, {34}, kDiskStubAnswer, true},
        {"Mediach C", 0x47E, {2}, 0, false},
        {"Mediach B", 0x47E, {1}, kDiskStubAnswer, true},
        {"Rwabs read of C", 0x476, {0, hi, lo, 1, 0, 2, 0, 0}, 0, false},
        {"Rwabs of physical unit 2", 0x476, {8, hi, lo, 1, 0, 2, 0, 0}, kDiskStubAnswer, true},
        {"Rwabs of A", 0x476, {0, hi, lo, 1, 0, 0, 0, 0}, kDiskStubAnswer, true},
    };
    for (const Case &c : loaded) {
        auto [d0, toTheOs] = call(c.vector, c.args, c.what);
        EXPECT_EQ(d0, c.d0) << c.what;
        EXPECT_EQ(toTheOs, c.toTheOs) << c.what;
    }
    EXPECT_EQ(atarist_peek_word(h, kBuffer), 0xE900) << "C's boot sector was read";
    EXPECT_EQ(atarist_peek_word(h, 0xFA0300), 512) << "the BPB";

    atarist_eject_hdd_c(h);
    const std::vector<Case> ejected = {
        {"Mediach of the ejected C", 0x47E, {2}, 2, false},
        {"Getbpb of the ejected C", 0x472, {2}, 0, false},
        {"Rwabs of the ejected C", 0x476, {0, hi, lo, 1, 0, 2, 0, 0}, zelvor::HDDDrives::kDriveNotReady, false},
    };
    for (const Case &c : ejected) {
        auto [d0, toTheOs] = call(c.vector, c.args, c.what);
        EXPECT_EQ(d0, c.d0) << c.what;
        EXPECT_EQ(toTheOs, c.toTheOs) << c.what;
    }
    std::remove(image.c_str());
}

TEST_F(DriverRun, NoImageLeavesTheBiosAlone)
{
    atarist_set_hdd_first_drive(h, 2);
    boot();
    EXPECT_EQ(atarist_peek_long(h, 0x4C2), 0u);
    for (std::uint32_t v : {0x472u, 0x476u, 0x47Eu}) EXPECT_EQ(atarist_peek_long(h, v), kDiskStub) << std::hex << v;
    EXPECT_EQ(atarist_peek_long(h, 0xFA00C4), 0u);
}

} // namespace
