// The host-folder drive behind the real driver cartridge: a user-mode 68000
// program makes GEMDOS calls through the driver's TRAP #1 hook, which hands
// them to the host, lets a stand-in TOS create the basepage for Pexec and
// has the host load the program into it.
#include "../machine/TestRom.h"
#include "PrgWriter.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Scheduler.h"
#include "storage/GemdosDrive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kProgram = 0x30000, kResults = 0x3F000, kDone = 0x3F040;
constexpr std::uint32_t kBasepage = KORVALDEN_PRG_LOAD_ADDRESS - 256;

std::vector<std::uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DriverCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/korvalden_pexec_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        prgtest::Prg prg;
        ASSERT_TRUE(prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/relocs.elf", prg));
        auto file = prg.file();
        std::ofstream(root / "RELOCS.PRG", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        prg.bss = 0x20000; // past the top of the TPA the stand-in TOS gives
        file = prg.file();
        std::ofstream(root / "BIG.PRG", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));

        testrom::Rom rom(0x0104);
        // lea $3C000,a7 ; move.b #1,$FF8001 (overlay off) ; jmp program
        rom.code(0x30, {0x4FF9, 0x0003, 0xC000, 0x13FC, 0x0001, 0x00FF, 0x8001, 0x4EF9, 0x0003, 0x0000});
        std::string romPath = rom.write("pexec_driver.img");
        ASSERT_TRUE(m.loadRom(romPath.c_str()));
        std::remove(romPath.c_str());
        m.reset(true);
        auto program = readBytes(KORVALDEN_FIXTURE_DIR "/gemdos_calls.bin");
        ASSERT_FALSE(program.empty());
        std::copy(program.begin(), program.end(), m.ram.get() + kProgram);

        m.installHddDriver();
        poke32(0x84, 0xFA0026);             // TRAP #1 -> the driver's GEMDOS hook
        poke32(0xFA00B4, kProgram + 0x400); // the hook's TOS vector -> the stand-in
        poke32(0x4F2, 0x800);               // _sysbase, whose run pointer names
        poke32(0x800 + 40, 0x900);          // the current process
        poke32(0x900, 0x20000);
        poke32(0x20000 + 32, 0x20100);      // its DTA
        poke32(kBasepage, kBasepage);       // the basepage TOS will hand out
        poke32(kBasepage + 4, 0x20000);
        m.sharedFolderEnabled = true;
        m.gemdos->setRootPath(root.string());
        m.gemdos->setDriveNumber(2);
    }
    void TearDown() override { fs::remove_all(root); }
    void poke32(std::uint32_t a, std::uint32_t v)
    {
        m.write16(a, std::uint16_t(v >> 16));
        m.write16(a + 2, std::uint16_t(v));
    }
    zelvor::AtariST m;
    fs::path root;
};

TEST_F(DriverCalls, FilesAndPexecThroughTheHook)
{
    for (int frame = 0; frame < 50 && !m.peekLong(kDone); frame++) m.sched->runFrame();
    ASSERT_EQ(m.peekLong(kDone), 1u) << "PC=0x" << std::hex << m.cpuController->getPC();
    const std::vector<std::uint32_t> want = {0x40, 12, 0, 0x40, 12, kBasepage, std::uint32_t(-32),
                                             std::uint32_t(-39), 0x3E000};
    for (std::size_t i = 0; i < want.size(); i++) EXPECT_EQ(m.peekLong(kResults + 4 * i), want[i]) << "result " << i;
    std::string back;
    for (std::uint32_t a = kProgram + 0x600; back.size() < 12; a++) back += char(m.peek8(a));
    EXPECT_EQ(back, "from the ST\n");
    std::ifstream note(root / "NOTE.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "from the ST\n");
    EXPECT_EQ(m.peekLong(kResults + 0x30), 4u) << "only two basepages, Dgetdrv and one Mfree reached TOS";
    EXPECT_EQ(m.peekLong(kResults + 0x38), kBasepage) << "the failed load's basepage is freed";
    EXPECT_EQ(m.peekWord(kResults + 0x34), 5) << "TOS 1.04 creates the basepage with mode 5";
    auto loaded = readBytes(std::string(KORVALDEN_PRG_DIR) + "/relocs_loaded.bin");
    ASSERT_FALSE(loaded.empty());
    for (std::size_t i = 0; i < loaded.size(); i++)
        ASSERT_EQ(m.peek8(KORVALDEN_PRG_LOAD_ADDRESS + std::uint32_t(i)), loaded[i]) << "offset " << i;
    EXPECT_EQ(m.peekLong(kBasepage + 8), std::uint32_t(KORVALDEN_PRG_LOAD_ADDRESS));
    EXPECT_EQ(m.cpuController->core->reg.isp, 0x3C000u) << "the supervisor stack is balanced";
}

} // namespace
