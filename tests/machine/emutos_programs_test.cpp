// EmuTOS runs a program from the AUTO folder of its boot drive: the program
// (fixtures/auto_result.s) writes \RESULT.TXT, which the test reads back from
// the drive's image with mtools after the run. fixtures/cookies.s reports the
// machine EmuTOS found in the same way.
#include "machine/atarist_bridge.h"
#include "AutoFloppy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

using autofloppy::sh;

// The program file of fixtures/<fixture>.s: a GEMDOS header, the
// position-independent text, no relocations.
bool writeProgram(const std::string &path, const std::string &fixture = "auto_result")
{
    return autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/" + fixture + ".bin", path);
}

class AutoFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/auto-" + name;
        ASSERT_TRUE(sh("rm -rf '" + dir + "' && mkdir -p '" + dir + "'"));
        ASSERT_TRUE(writeProgram(dir + "/RESULT.PRG"));
        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    }
    void TearDown() override
    {
        atarist_set_monitor_type(h, 0); // the monitor type is process-wide
        atarist_destroy(h);
    }
    // A double-density boot floppy with the program as \AUTO\<program>.
    std::string bootFloppy(const std::string &program)
    {
        const std::string image = dir + "/boot.st";
        EXPECT_TRUE(autofloppy::makeFloppy(image, dir + "/" + program, program));
        return image;
    }
    void boot(int frames)
    {
        atarist_clear_stop_request();
        atarist_hard_reset(h);
        atarist_resume(h);
        for (int i = 0; i < frames && !atarist_stop_requested(); i++) atarist_run_frame(h);
        EXPECT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
        // EmuTOS marks $380 (proc_lives) when an exception reaches its crash handler.
        EXPECT_NE(atarist_peek_long(h, 0x380), 0x12345678u) << "an exception the OS did not expect";
    }
    std::string dir;
    atarist_handle h = nullptr;
};

TEST_F(AutoFolder, ProgramOnABootFloppyRunsAndWritesItsFile)
{
    const std::string image = bootFloppy("RESULT.PRG");
    ASSERT_TRUE(atarist_insert_disk_a(h, image.c_str()));
    boot(1000);
    atarist_eject_disk_a(h); // writes the changed image back
    EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mtype -i '" + image + "' ::/RESULT.TXT 2>&1"), "KORVALDEN AUTO OK\r\n");
}

// A 17 MB disk with a DOS partition table and one 16 MB FAT16 partition,
// which EmuTOS's own ACSI driver mounts as C: and boots from.
TEST_F(AutoFolder, ProgramOnAHardDiskPartitionRunsAndWritesItsFile)
{
    const std::string image = dir + "/disk.img";
    {
        std::vector<unsigned char> mbr(512, 0);
        const unsigned start = 2048, sectors = 32768;
        const unsigned char entry[8] = {0, 0xFE, 0xFF, 0xFF, 0x06, 0xFE, 0xFF, 0xFF};
        std::copy(entry, entry + 8, mbr.begin() + 0x1BE);
        for (int i = 0; i < 4; i++) {
            mbr[std::size_t(0x1C6 + i)] = static_cast<unsigned char>(start >> (8 * i));
            mbr[std::size_t(0x1CA + i)] = static_cast<unsigned char>(sectors >> (8 * i));
        }
        mbr[510] = 0x55, mbr[511] = 0xAA;
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(mbr.data()), 512);
        out.seekp(17 * 1024 * 1024 - 1);
        out.put(0);
    }
    const std::string part = "'" + image + "@@1M'";
    ASSERT_TRUE(sh("mformat -i " + part + " -T 32768 -h 16 -s 32 -H 2048 ::"));
    ASSERT_TRUE(sh("mmd -i " + part + " ::/AUTO"));
    ASSERT_TRUE(sh("mcopy -i " + part + " '" + dir + "/RESULT.PRG' ::/AUTO/RESULT.PRG"));
    atarist_set_acsi_enabled(h, true);
    ASSERT_TRUE(atarist_acsi_mount(h, image.c_str()));
    boot(1000);
    atarist_acsi_unmount(h);
    EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mtype -i " + part + " ::/RESULT.TXT 2>&1"), "KORVALDEN AUTO OK\r\n");
}

// A host folder as C: through the built-in driver cartridge.
TEST_F(AutoFolder, ProgramInAHostFolderRunsAndWritesItsFile)
{
    const std::string root = dir + "/host";
    ASSERT_TRUE(sh("mkdir -p '" + root + "/AUTO' && cp '" + dir + "/RESULT.PRG' '" + root + "/AUTO/RESULT.PRG'"));
    atarist_install_hdd_driver(h);
    ASSERT_TRUE(atarist_has_cartridge(h));
    atarist_set_shared_folder(h, root.c_str());
    atarist_set_shared_folder_enabled(h, true);
    atarist_set_hdd_first_drive(h, 2); // the folder is C:, the drive TOS boots from without a floppy
    boot(1000);
    std::ifstream in(root + "/RESULT.TXT", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "KORVALDEN AUTO OK\r\n");
}

// EmuTOS must find a plain ST whatever the bus-error setting, RAM size and
// monitor: no Mega STE or STE hardware, so programs that ask the cookie jar
// take the ST's code paths.
struct Machine {
    const char *name;
    bool extendedBusErrors;
    std::size_t ram;
    int monitor;
};

void PrintTo(const Machine &m, std::ostream *os) { *os << m.name; }

class CookieJar : public AutoFolder, public ::testing::WithParamInterface<Machine> {};

TEST_P(CookieJar, ReportsAPlainSt)
{
    const Machine &m = GetParam();
    ASSERT_TRUE(writeProgram(dir + "/COOKIES.PRG", "cookies"));
    atarist_set_extended_bus_errors(h, m.extendedBusErrors);
    atarist_set_ram_size(h, m.ram);
    atarist_set_monitor_type(h, m.monitor);
    const std::string image = bootFloppy("COOKIES.PRG");
    ASSERT_TRUE(atarist_insert_disk_a(h, image.c_str()));
    boot(1000);
    EXPECT_EQ(atarist_peek_long(h, 0x42E), m.ram) << "phystop";
    atarist_eject_disk_a(h);
    // _SND 1: the sound chip alone, no DMA sound.
    EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mtype -i '" + image + "' ::/COOKIES.TXT 2>&1"),
              "_MCH=00000000\r\n_CPU=00000000\r\n_VDO=00000000\r\n_SND=00000001\r\n");
}

INSTANTIATE_TEST_SUITE_P(Machines, CookieJar,
                         ::testing::Values(Machine{"Lenient1MbColour", false, 0x100000, 0},
                                           Machine{"Lenient4MbMono", false, 0x400000, 1},
                                           Machine{"Lenient1MbMono", false, 0x100000, 1},
                                           Machine{"Lenient4MbColour", false, 0x400000, 0},
                                           Machine{"Extended1MbColour", true, 0x100000, 0},
                                           Machine{"Extended4MbMono", true, 0x400000, 1},
                                           Machine{"Extended1MbMono", true, 0x100000, 1},
                                           Machine{"Extended4MbColour", true, 0x400000, 0}),
                         [](const ::testing::TestParamInfo<Machine> &info) { return std::string(info.param.name); });

} // namespace
