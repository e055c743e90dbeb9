// A 68000 program on the machine reads and writes a FAT12 floppy made by
// mformat through the DMA chip and the WD1772: it reads the boot sector, the
// FAT, the root folder and a file mcopy put there, then writes a new file
// into the FAT, the folder and two clusters on another track. After eject
// the image file holds every written sector and mtools reads the new file.
#include "FloppyTestSupport.h"
#include "HostRestrictions.h"

#include "../machine/TestRom.h"
#include "machine/CpuController.h"
#include "machine/Scheduler.h"
#include "storage/DMAController.h"
#include "storage/FloppyDisk.h"
#include "storage/WD1772.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>

using floppytest::readFile;
using floppytest::writeFile;

namespace {

// The test and the 68000 program talk through these RAM addresses. The request table is built at
// kTable, kGo is set to 1 to start it, and kDone becomes 1 when the program is through. kResult
// then holds 0 or the number of the failing entry, counted from 1, and kStatus the status
// belonging to it.
constexpr std::uint32_t kGo = 0x2F000, kDone = 0x2F004, kResult = 0x2F008, kStatus = 0x2F00C, kTable = 0x2F100;
// Must equal the target of the jump that ends the ROM stub in SetUp.
constexpr std::uint32_t kProgram = 0x10000;

// Returns what the command prints on standard output. Error output is caught only when cmd itself
// redirects it.
std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        // A failing command gets a marker in front of its output, so a comparison with the
        // expected text fails and shows the command.
        if (pclose(p) != 0) out = "<failed: " + cmd + ">" + out;
    }
    return out;
}

// Positions are linear sector numbers from the start of the image, in the order boot sector, FAT
// copies, root folder, clusters.
struct Layout {
    unsigned clusterSectors, reserved, fats, rootEntries, fatSectors, spt, heads;
    unsigned fatStart() const { return reserved; }
    unsigned rootStart() const { return reserved + fats * fatSectors; }
    // A folder entry takes 32 bytes, so 112 entries fill 7 sectors.
    unsigned rootSectors() const { return rootEntries * 32 / 512; }
    unsigned dataStart() const { return rootStart() + rootSectors(); }
    // FAT numbers its data clusters from 2; a smaller c would wrap around in the unsigned
    // subtraction.
    unsigned clusterSector(unsigned c) const { return dataStart() + (c - 2) * clusterSectors; }
};

Layout layoutOf(const std::vector<std::uint8_t> &img)
{
    // The 16-bit fields of the boot sector are little-endian, unlike the words the 68000 program
    // reads.
    auto le = [&](std::size_t o) { return unsigned(img[o] | img[o + 1] << 8); };
    // The values fill Layout by position, so their order must stay that of its members.
    return {img[13], le(14), img[16], le(17), le(22), le(24), le(26)};
}

// Two 12-bit entries share three bytes, so the neighbour's four bits must survive the change.
// Entry 3 starts at byte 4: it takes the high half of that byte and all of byte 5, while the low
// half of byte 4 belongs to entry 2.
void setFat12(std::uint8_t *fat, unsigned n, unsigned v)
{
    std::uint8_t *p = fat + n * 3 / 2;
    if (n & 1) {
        p[0] = std::uint8_t((p[0] & 0x0F) | (v << 4));
        p[1] = std::uint8_t(v >> 4);
    } else {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t((p[1] & 0xF0) | ((v >> 8) & 0x0F));
    }
}

unsigned fat12(const std::uint8_t *fat, unsigned n)
{
    const std::uint8_t *p = fat + n * 3 / 2;
    unsigned w = unsigned(p[0] | p[1] << 8);
    // An odd entry is the upper 12 bits of the little-endian word, an even one the lower 12.
    return (n & 1) ? w >> 4 : w & 0xFFF;
}

class FloppyProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(system("mformat -i '" + imagePath() + "' -C -t 80 -h 2 -s 9 :: 2>/dev/null"), 0);
        writeFile(scratch.path("host.txt"), std::vector<std::uint8_t>(hostText.begin(), hostText.end()));
        ASSERT_EQ(system("mcopy -i '" + imagePath() + "' '" + scratch.path("host.txt") + "' ::HOST.TXT"), 0);

        testrom::Rom rom;
        // lea $8000,a7 ; move.b #1,$FF8001 (overlay off) ; jmp $10000
        rom.code(0x30, {0x4FF9, 0x0000, 0x8000, 0x13FC, 0x0001, 0x00FF, 0x8001, 0x4EF9, 0x0001, 0x0000});
        std::string romPath = rom.write("floppy_program.img");
        ASSERT_TRUE(m.loadRom(romPath.c_str()));
        std::remove(romPath.c_str());
        m.reset(true);
        std::vector<std::uint8_t> program = readFile(KORVALDEN_FIXTURE_DIR "/floppy_io.bin");
        ASSERT_FALSE(program.empty());
        // No frame runs before this copy, so the program is in place when the ROM stub jumps to
        // it.
        std::copy(program.begin(), program.end(), m.ram.get() + kProgram);
        ASSERT_TRUE(m.insertDiskA(imagePath().c_str()));
        m.dma->slowFDC = true;
    }
    int system(const std::string &cmd) { return std::system(cmd.c_str()); }
    std::string imagePath() const { return scratch.path("disk.st"); }

    std::uint32_t peek32(std::uint32_t a) const
    {
        return std::uint32_t(m.ram[a] << 24 | m.ram[a + 1] << 16 | m.ram[a + 2] << 8 | m.ram[a + 3]);
    }
    // Stores the low 16 bits of v high byte first, the order in which the 68000 reads a word.
    void poke16(std::uint32_t a, unsigned v)
    {
        m.ram[a] = std::uint8_t(v >> 8);
        m.ram[a + 1] = std::uint8_t(v);
    }
    void poke32(std::uint32_t a, std::uint32_t v)
    {
        poke16(a, v >> 16);
        poke16(a + 2, v & 0xFFFF);
    }

    // Requests for linear sectors first.. first+count-1 at addr, split where
    // a track side ends (one DMA command never leaves its track).
    void request(unsigned op, unsigned first, unsigned count, std::uint32_t addr)
    {
        while (count) {
            // Sector numbers start at 1 on each side, and a track holds 2 x 9 sectors. Linear
            // sector 30 is track 1, side 1, sector 4.
            unsigned track = first / 18, side = first % 18 / 9, sector = first % 9 + 1;
            // 10 - sector is what is left on this side. Seven sectors from linear sector 7 become
            // two from sector 8 of side 0 and five from sector 1 of side 1.
            unsigned n = std::min(count, 10 - sector);
            // Only queues the entry; nothing reaches the machine before runTable. Operation 1
            // reads and 2 writes.
            table.push_back({op, track, side, sector, n, addr});
            first += n;
            count -= n;
            addr += n * 512;
        }
    }
    // Hands the table to the program and runs frames until it is through.
    void runTable(bool expectSuccess = true)
    {
        std::uint32_t a = kTable;
        for (const auto &e : table) {
            // An entry is 16 bytes: five words, a zero word and the long RAM address at offset 12.
            for (unsigned i = 0; i < 5; i++) poke16(a + 2 * i, e[i]);
            poke16(a + 10, 0);
            poke32(a + 12, std::uint32_t(e[5]));
            a += 16;
        }
        // A zero in the place of the operation ends the table, also when an earlier, longer table
        // left entries behind it.
        poke16(a, 0);
        table.clear();
        // Cleared before kGo is set: the 1 left by an earlier table would end the loop below at
        // once.
        poke32(kDone, 0);
        poke32(kGo, 1);
        // The frame limit turns a program that hangs into a failed assertion.
        for (int frame = 0; frame < 100 && !peek32(kDone); frame++) m.sched->runFrame();
        ASSERT_EQ(peek32(kDone), 1u) << "the program finishes its table";
        if (expectSuccess) {
            ASSERT_EQ(peek32(kResult), 0u) << "failing entry, status $" << std::hex << peek32(kStatus);
        }
    }
    const std::uint8_t *ram(std::uint32_t a) const { return m.ram.get() + a; }

    floppytest::ScratchDir scratch;
    std::string hostText = "Written on the host by mcopy.\r\n";
    std::vector<std::array<unsigned, 6>> table;
    // Declared after scratch and so destroyed before it: a changed disk still in a drive is
    // written back while scratch exists.
    zelvor::AtariST m;
};

TEST_F(FloppyProgram, GuestReadsAndWritesAFileSystem)
{
    std::vector<std::uint8_t> before = readFile(imagePath());
    ASSERT_EQ(before.size(), 737280u);
    Layout fs = layoutOf(before);
    // request() counts with 9 sectors and two sides, so another format would send it to wrong
    // places.
    ASSERT_EQ(fs.spt, 9u);
    ASSERT_EQ(fs.heads, 2u);

    // Reads: boot sector, FAT, root folder (it crosses to side 1) and the
    // first cluster, where HOST.TXT lives.
    constexpr std::uint32_t kBoot = 0x40000, kFat = 0x40200, kRoot = 0x41000, kHost = 0x43000;
    request(1, 0, 1, kBoot);
    // The buffers lie close together: there is room for 7 FAT sectors before kRoot and for 16
    // folder sectors before kHost.
    request(1, fs.fatStart(), fs.fatSectors, kFat);
    request(1, fs.rootStart(), fs.rootSectors(), kRoot);
    request(1, fs.clusterSector(2), fs.clusterSectors, kHost);
    runTable();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 512, ram(kBoot))) << "boot sector";
    EXPECT_TRUE(std::equal(before.begin() + fs.fatStart() * 512,
                           before.begin() + (fs.fatStart() + fs.fatSectors) * 512, ram(kFat)));
    EXPECT_TRUE(std::equal(before.begin() + fs.rootStart() * 512, before.begin() + fs.dataStart() * 512, ram(kRoot)));
    // A folder entry pads the name to eight characters and stores no dot.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ram(kRoot)), 11), "HOST    TXT");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ram(kHost)), hostText.size()), hostText);

    // The new file: the FAT and folder the guest read, changed, and two
    // clusters on track 3.
    std::string text;
    // More than 1024 and less than 2048 bytes, so the file needs both of its 1024-byte clusters.
    for (int i = 0; text.size() < 1500; i++) text += "Line " + std::to_string(i) + " written by the guest.\r\n";
    // With data from sector 14 and two sectors per cluster this is 2 + 40 / 2 = 22, which starts
    // at sector 54. The division rounds down, so the next line checks that the cluster is not
    // still on track 2.
    unsigned first = 2 + (3 * 18 - fs.dataStart()) / fs.clusterSectors; // first cluster on track 3
    ASSERT_EQ(fs.clusterSector(first) / 18, 3u);
    // The edits go straight into the buffers the guest filled, and the second table writes those
    // same buffers to the disk.
    std::uint8_t *fat = m.ram.get() + kFat;
    ASSERT_EQ(fat12(fat, first), 0u);
    ASSERT_EQ(fat12(fat, first + 1), 0u);
    setFat12(fat, first, first + 1);
    // 0xFFF marks the last cluster of a chain.
    setFat12(fat, first + 1, 0xFFF);
    std::uint8_t *entry = m.ram.get() + kRoot + 32;
    ASSERT_EQ(entry[0], 0) << "the second folder slot is free";
    std::memcpy(entry, "GUEST   TXT", 11);
    entry[11] = 0x20;
    entry[26] = std::uint8_t(first);
    entry[27] = std::uint8_t(first >> 8);
    // The size field has four bytes, but the text is far below 65536, so the upper two stay as
    // they were.
    entry[28] = std::uint8_t(text.size());
    entry[29] = std::uint8_t(text.size() >> 8);
    constexpr std::uint32_t kData = 0x44000, kCheck = 0x48000;
    std::memset(m.ram.get() + kData, 0, 2048);
    std::memcpy(m.ram.get() + kData, text.data(), text.size());

    // Every FAT copy is written from the one edited buffer, which keeps the copies equal.
    for (unsigned f = 0; f < fs.fats; f++) request(2, fs.fatStart() + f * fs.fatSectors, fs.fatSectors, kFat);
    request(2, fs.rootStart(), fs.rootSectors(), kRoot);
    request(2, fs.clusterSector(first), 2 * fs.clusterSectors, kData);
    // Reads into another buffer, so the comparison shows what came from the disk and not what was
    // sent to it.
    request(1, fs.clusterSector(first), 2 * fs.clusterSectors, kCheck);
    runTable();
    EXPECT_TRUE(std::equal(ram(kData), ram(kData) + 2048, ram(kCheck))) << "read back as written";
    EXPECT_EQ(m.fdc->headTrack[0], 3);
    EXPECT_TRUE(m.driveA->modified);

    // The eject writes the changed image back, so the file is read only after it.
    m.ejectDiskA();
    std::vector<std::uint8_t> after = readFile(imagePath());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(ram(kData), ram(kData) + 2048, after.begin() + fs.clusterSector(first) * 512));
    EXPECT_TRUE(std::equal(ram(kRoot), ram(kRoot) + fs.rootSectors() * 512, after.begin() + fs.rootStart() * 512));
    for (unsigned f = 0; f < fs.fats; f++)
        EXPECT_TRUE(std::equal(ram(kFat), ram(kFat) + fs.fatSectors * 512,
                               after.begin() + (fs.fatStart() + f * fs.fatSectors) * 512));

    std::string listing = run("MTOOLS_SKIP_CHECK=1 mdir -i '" + imagePath() + "' :: 2>&1");
    // mdir puts a space between the padded name and the extension, hence four spaces here and
    // three in the folder entry.
    EXPECT_NE(listing.find("GUEST    TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("HOST     TXT"), std::string::npos) << listing;
    // Equal text also proves the size in the folder entry, as the zeros that fill the second
    // cluster are not printed.
    EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mtype -i '" + imagePath() + "' ::GUEST.TXT"), text);
    EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mtype -i '" + imagePath() + "' ::HOST.TXT"), hostText);
}

TEST_F(FloppyProgram, ProtectedDiskFailsTheWrite)
{
    m.driveA->writeProtected = true;
    std::vector<std::uint8_t> before = readFile(imagePath());
    for (std::uint32_t i = 0; i < 512; i++) m.ram[0x40000 + i] = 0x5A;
    request(2, 30, 1, 0x40000);
    runTable(false);
    EXPECT_EQ(peek32(kResult), 1u) << "the first entry fails";
    // Of the WD1772 status, 0x40 is write protect and 0x10 record not found.
    EXPECT_EQ(peek32(kStatus) & 0x50, 0x40u) << "write protect alone, no record missing";
    m.ejectDiskA();
    EXPECT_EQ(readFile(imagePath()), before);
}

TEST_F(FloppyProgram, ReadOnlyImageFileLoadsProtected)
{
    // The user took write permission away; the folder stays writable, so a
    // write-back could still rename a new file over the image.
    ASSERT_EQ(chmod(scratch.dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(imagePath().c_str(), 0444), 0);
    const std::vector<std::uint8_t> before = readFile(imagePath());
    struct stat was {}, now {};
    ASSERT_EQ(stat(imagePath().c_str(), &was), 0);
    // Drops the messages of the insertion in SetUp, so the one expected below comes from this
    // insertion.
    zelvor::Logger::instance().clear();
    {
        // Root may write to a file of mode 0444, so the image has to be inserted without those
        // rights.
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        ASSERT_TRUE(m.insertDiskA(imagePath().c_str()));
    }
    EXPECT_TRUE(floppytest::logged("Image " + imagePath() + " cannot be written on the host"));
    // isWriteProtected() also counts the protection that comes from the file, while writeProtected
    // is the switch alone.
    EXPECT_TRUE(m.driveA->isWriteProtected());
    EXPECT_FALSE(m.driveA->writeProtected) << "the drive's switch is left as it was";

    for (std::uint32_t i = 0; i < 512; i++) m.ram[0x40000 + i] = 0x5A;
    request(2, 30, 1, 0x40000);
    runTable(false);
    EXPECT_EQ(peek32(kResult), 1u) << "the write fails";
    EXPECT_EQ(peek32(kStatus) & 0x40, 0x40u) << "with write protect";
    EXPECT_FALSE(m.driveA->modified);
    m.ejectDiskA();
    EXPECT_EQ(readFile(imagePath()), before);
    ASSERT_EQ(stat(imagePath().c_str(), &now), 0);
    // A file renamed over the image would have another inode even with the same bytes, which the
    // comparison above cannot tell.
    EXPECT_EQ(now.st_ino, was.st_ino) << "the file was not replaced";

    // The protection belonged to that file: a writable one is not protected.
    ASSERT_EQ(chmod(imagePath().c_str(), 0644), 0);
    ASSERT_TRUE(m.insertDiskA(imagePath().c_str()));
    EXPECT_FALSE(m.driveA->isWriteProtected());
}

} // namespace
