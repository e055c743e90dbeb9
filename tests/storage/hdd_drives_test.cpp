// Hard-disk drives C/D on partition images made by mkfs.fat and filled by
// mtools: the BPB handed to TOS, sector reads and writes through the
// driver's register window, and the calls that must be refused.
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Logger.h"
#include "storage/ACSI.h"
#include "storage/HDDDrives.h"
#include "HostRestrictions.h"
#include "HostTools.h"
#include "../machine/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using storagetest::readImage;
using storagetest::run;
using zelvor::AtariST;

namespace {

// The simulated stack pointer for the calls. Arguments are written upward from here, the last
// ending at kSp + 19, so the frame stays clear of kBuffer, where sector data goes.
constexpr std::uint32_t kSp = 0x7000;
constexpr std::uint32_t kBuffer = 0x10000;

// mkfs.fat often sits in /usr/sbin, which an ordinary user's PATH may not contain, so it is looked
// for there as well. mkfs() below makes the same choice and must be kept in step with this test.
bool haveTools()
{
    return std::system("command -v mkfs.fat >/dev/null 2>&1 || test -x /usr/sbin/mkfs.fat") == 0 &&
           std::system("command -v mcopy >/dev/null 2>&1 && command -v mtype >/dev/null 2>&1") == 0;
}

std::string mkfs()
{
    return std::system("command -v mkfs.fat >/dev/null 2>&1") == 0 ? "mkfs.fat" : "/usr/sbin/mkfs.fat";
}

class Drives : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp with dir still empty. GoogleTest runs TearDown even then,
        // which is why TearDown checks dir before removing anything.
        if (!haveTools()) GTEST_SKIP() << "dosfstools and mtools are needed";
        // mkdtemp writes the directory's final name over the X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/korvalden_hdd_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // A FAT image of kb kilobytes; returns its path.
    std::string makeImage(const std::string &name, int fat, int kb, int clusterSectors, int reserved = 1,
                          const std::string &more = "-S 512 -f 2")
    {
        // -C creates the file and refuses one that exists, so a name can be used once per test
        // unless the file is removed first. -a turns off mkfs.fat's alignment of the layout, which
        // would upset sector positions computed from the options. -r 256 gives a root directory of
        // 256 * 32 = 8192 bytes, 16 sectors of 512.
        std::string path = (dir / name).string();
        std::string cmd = mkfs() + " -a -C -F " + std::to_string(fat) + " " + more + " -s " +
                          std::to_string(clusterSectors) + " -R " + std::to_string(reserved) + " -r 256 " + path +
                          " " + std::to_string(kb) + " >/dev/null 2>&1";
        // A non-fatal check, because ASSERT_ macros return without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }
    void copyIn(const std::string &image, const std::string &name, const std::string &text)
    {
        fs::path src = dir / "src.tmp";
        // The stream is a temporary, closed and flushed at the end of this statement, so mcopy
        // sees the whole text. src.tmp is overwritten by each call.
        std::ofstream(src, std::ios::binary) << text;
        std::string cmd = "mcopy -i " + image + " " + src.string() + " ::" + name;
        // A failure here leaves only copyIn; the calling test goes on with its next statement.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The driver's BPB ('F') or Mediach ('M') routine: A7 at the BIOS return
    // address, the drive above it.
    std::uint32_t driveCall(char command, std::uint16_t dev)
    {
        zelvor::setAddressRegister(7, kSp);
        // The four bytes at kSp stand for the return address, so the first argument begins at kSp
        // + 4.
        m.write16(kSp + 4, dev);
        // A marker value: if D0 still holds it afterwards, the call was not handled at all, which
        // differs from being handled and refused.
        zelvor::setDataRegister(0, 0xDEADBEEF);
        // The byte write itself runs the call, so registers and stack must be ready before it, and
        // the result can be read from D0 straight after.
        m.write8(0xFFF701, std::uint8_t(command));
        return zelvor::getDataRegister(0);
    }
    std::uint32_t bpb(std::uint16_t dev) { return driveCall('F', dev); }
    std::uint32_t mediach(std::uint16_t dev) { return driveCall('M', dev); }
    // Builds the Rwabs frame above the return address: flag at +4, buffer long at +6, count at
    // +10, sector at +12, drive at +14 and the long sector number at +16. Longs are stored high
    // word first, as the 68000 keeps them. The result is signed so that error codes compare as
    // negative numbers.
    std::int32_t rwabs(std::uint16_t rwflag, std::uint32_t buffer, std::uint16_t count, std::uint16_t sector,
                       std::uint16_t dev, std::uint32_t longSector = 0)
    {
        zelvor::setAddressRegister(7, kSp);
        // The long sector number is filled in for every call, but counts only when sector is
        // 0xFFFF.
        m.write16(kSp + 16, std::uint16_t(longSector >> 16));
        m.write16(kSp + 18, std::uint16_t(longSector));
        m.write16(kSp + 4, rwflag);
        m.write16(kSp + 6, std::uint16_t(buffer >> 16));
        m.write16(kSp + 8, std::uint16_t(buffer));
        m.write16(kSp + 10, count);
        m.write16(kSp + 12, sector);
        m.write16(kSp + 14, dev);
        zelvor::setDataRegister(0, 0xDEADBEEF);
        // 'E' at 0xFFF700 starts the sector transfer, while driveCall's letters go to the next
        // address, 0xFFF701.
        m.write8(0xFFF700, 'E');
        return std::int32_t(zelvor::getDataRegister(0));
    }
    // Reads the nine words the BPB call leaves at 0xFA0300, in order: recsiz, clsiz, clsizb,
    // rdlen, fsiz, fatrec, datrec, numcl, bflags. Valid only after a successful bpb(), since the
    // words are not refreshed here.
    std::vector<std::uint16_t> bpbWords()
    {
        std::vector<std::uint16_t> w;
        for (int i = 0; i < 9; i++) w.push_back(m.peekWord(0xFA0300 + 2 * i));
        return w;
    }
    AtariST m;
    fs::path dir;
};

// Compares each BPB with values worked out independently of the driver: the FAT size comes from
// minfo, everything else from the options given to mkfs.fat. The cases vary FAT width, cluster
// size and reserved sectors, as each shifts the later fields.
TEST_F(Drives, BpbOfMkfsImages)
{
    struct Case {
        int fat, kb, spc, reserved;
    };
    // mkfs.fat reserves four sectors for FAT16 when left to itself.
    for (Case c : {Case{12, 2048, 2, 1}, Case{12, 128, 1, 1}, Case{16, 16384, 4, 1}, Case{16, 32768, 2, 1},
                   Case{16, 16384, 4, 4}, Case{12, 2048, 2, 8}}) {
        std::string img = makeImage("bpb" + std::to_string(c.fat) + "_" + std::to_string(c.kb) + "_" +
                                        std::to_string(c.reserved) + ".img",
                                    c.fat, c.kb, c.spc, c.reserved);
        copyIn(img, "README.TXT", "x");
        // minfo reads the boot sector on its own; the rest follows from the
        // layout mkfs.fat was asked for.
        std::string info = run("minfo -i " + img + " ::");
        std::size_t at = info.find("sectors per fat: ");
        ASSERT_NE(at, std::string::npos) << info;
        // The searched text is 17 characters long, so the number starts at at + 17; stoi stops at
        // the first character that is not a digit.
        std::uint16_t fsiz = std::uint16_t(std::stoi(info.substr(at + 17)));
        std::uint32_t total = std::uint32_t(c.kb) * 2;
        // Data starts after the reserved sectors, two FATs and the 16 root sectors. For the 2048
        // KB image with 1 reserved sector and a FAT of 6, that is 16 + 12 + 1 = 29, leaving (4096
        // - 29) / 2 = 2033 clusters; an incomplete last cluster is dropped.
        std::uint16_t datrec = std::uint16_t(16 + 2 * fsiz + c.reserved);
        std::uint16_t numcl = std::uint16_t((total - datrec) / c.spc);
        // Emptied for each case, because two cases can log the same label: with FATs of 32
        // sectors, both 16384 KB images come to 8171 clusters, and an old line would satisfy the
        // check.
        zelvor::Logger::instance().clear();
        ASSERT_TRUE(m.hdd->loadDriveC(img.c_str()));
        std::string label = "C: " + std::to_string(numcl) + " clusters, " + std::to_string(512 * c.spc) +
                            " bytes/cluster, " + (c.fat == 16 ? "FAT16" : "FAT12");
        bool logged = false;
        for (auto &l : zelvor::Logger::instance().lines()) logged |= l.find(label) != std::string::npos;
        EXPECT_TRUE(logged) << label;
        // BIOS drive numbers count from A = 0, so first drive 2 makes unit 0 drive C (2) and unit
        // 1 drive D (3).
        m.hdd->setFirstDrive(2);
        ASSERT_EQ(bpb(2), 0xFA0300u);
        // The sixth word, fatrec, is the start of the second FAT: the reserved sectors plus one
        // FAT. The last word is 1 for FAT16 and 0 for FAT12.
        std::vector<std::uint16_t> want = {512, std::uint16_t(c.spc), std::uint16_t(512 * c.spc), 16, fsiz,
                                           std::uint16_t(fsiz + c.reserved), datrec, numcl, std::uint16_t(c.fat == 16)};
        EXPECT_EQ(bpbWords(), want) << "FAT" << c.fat << " " << c.kb << " KB, " << c.reserved << " reserved";
    }
}

// Finds a root-directory entry by reading the root sectors through the BIOS
// call, as GEMDOS would, and rewrites the file's first cluster.
TEST_F(Drives, GuestReadsAndWritesAFileMtoolsSees)
{
    struct Case {
        int fat, kb, spc;
    };
    for (Case c : {Case{16, 16384, 4}, Case{12, 2048, 2}}) {
        std::string img = makeImage("rw" + std::to_string(c.fat) + ".img", c.fat, c.kb, c.spc);
        // 700 bytes need two sectors yet fit in one cluster of either case (1024 or 2048 bytes),
        // so the test can read the file without following a FAT chain.
        std::string original(700, '.');
        original.replace(0, 19, "hello from the host");
        copyIn(img, "HELLO.TXT", original);
        ASSERT_TRUE(m.hdd->loadDriveC(img.c_str()));
        m.hdd->setFirstDrive(2);
        ASSERT_EQ(bpb(2), 0xFA0300u);
        std::uint16_t clsiz = m.peekWord(0xFA0300 + 2), rdlen = m.peekWord(0xFA0300 + 6);
        std::uint16_t fatrec = m.peekWord(0xFA0300 + 10), datrec = m.peekWord(0xFA0300 + 12);
        // fatrec points at the second FAT, so adding one FAT length (the word at +8) gives the
        // first root-directory sector.
        std::uint16_t root = std::uint16_t(fatrec + m.peekWord(0xFA0300 + 8));
        ASSERT_EQ(rwabs(0, kBuffer, rdlen, root, 2), 0);
        std::uint32_t cluster = 0, size = 0;
        // Directory entries are 32 bytes each. The name is stored as 8 + 3 characters padded with
        // spaces and without a dot, hence "HELLO   TXT".
        for (std::uint32_t e = kBuffer; e < kBuffer + rdlen * 512u; e += 32) {
            std::string name;
            for (int i = 0; i < 11; i++) name += char(m.peek8(e + i));
            if (name == "HELLO   TXT") {
                // FAT fields are little-endian while the 68000 side reads big-endian. The cluster
                // is put together byte by byte; the size is read as a long and then reversed: 700
                // is stored as BC 02 00 00, peekLong gives 0xBC020000, and the swap makes it
                // 0x2BC.
                cluster = m.peek8(e + 26) | m.peek8(e + 27) << 8;
                size = m.peekLong(e + 28);
                size = (size >> 24) | ((size >> 8) & 0xFF00) | ((size << 8) & 0xFF0000) | (size << 24);
            }
        }
        // Data clusters are numbered from 2. The initial 0 remains if the entry was not found, and
        // would make the subtraction below wrap.
        ASSERT_GE(cluster, 2u) << "FAT" << c.fat;
        EXPECT_EQ(size, 700u);
        // Cluster 2 lies at datrec itself, cluster 3 at datrec + clsiz, and so on.
        std::uint16_t first = std::uint16_t(datrec + (cluster - 2) * clsiz);
        ASSERT_EQ(rwabs(0, kBuffer, 2, first, 2), 0);
        std::string read;
        for (std::uint32_t i = 0; i < 700; i++) read += char(m.peek8(kBuffer + i));
        EXPECT_EQ(read, original) << "FAT" << c.fat;

        std::string changed = original;
        changed.replace(0, 20, "written by the guest");
        // Only the file's 700 bytes change. The other 324 bytes of the two sectors still hold what
        // was just read and go back unaltered. The length stays the same too, so the directory
        // entry needs no update.
        for (std::uint32_t i = 0; i < 700; i++) m.write8(kBuffer + i, std::uint8_t(changed[i]));
        ASSERT_EQ(rwabs(1, kBuffer, 2, first, 2), 0);
        m.hdd->ejectDriveC();
        EXPECT_EQ(run("mtype -i " + img + " ::HELLO.TXT"), changed) << "FAT" << c.fat;
        EXPECT_EQ(fs::file_size(img), std::uint64_t(c.kb) * 1024);
    }
}

// Runs one table of calls against two loaded images and compares checksums afterwards, then covers
// the disabled driver, a read-only image and an absent drive C. The order matters: each part
// builds on the drives the previous one left loaded.
TEST_F(Drives, RefusedCalls)
{
    std::string c = makeImage("c.img", 12, 2048, 2), d = makeImage("d.img", 12, 2048, 2);
    std::string ro = makeImage("ro.img", 12, 2048, 2);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // mkdtemp creates the directory for its owner alone. The read-only image is loaded later under
    // another user, who needs search permission here to reach it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // 2048 KB at 512 bytes a sector, so valid sectors run from 0 to 4095.
    std::uint32_t sectors = 4096;
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    ASSERT_TRUE(m.hdd->loadDriveD(d.c_str()));
    m.hdd->setFirstDrive(2);
    // Covers two sectors, the largest count in the table, with a pattern that would alter the
    // checksum if a refused write got through.
    for (std::uint32_t i = 0; i < 1024; i++) m.write8(kBuffer + i, 0x5A);
    std::string before = run("md5sum " + c + " " + d);
    struct Case {
        const char *what;
        std::uint16_t rwflag, count, sector, dev;
        std::int32_t d0;
    };
    // The two calls past the end start on the last valid sector with a count of 2, so only their
    // second sector is out of range; the whole call must still fail. The last two rows are the
    // accepted counterparts: a count of 0 succeeds without moving data, and sector 4095 alone is
    // readable.
    const std::vector<Case> cases = {
        {"drive past D", 0, 1, 0, 4, -1},
        {"below C", 0, 1, 0, 1, -1},
        {"read past the end", 0, 2, std::uint16_t(sectors - 1), 2, -1},
        {"write past the end", 1, 2, std::uint16_t(sectors - 1), 3, -1},
        {"write far past the end", 1, 1, 60000, 2, -1},
        {"unknown flag", 0x10, 1, 0, 2, -1},
        {"unknown flag on a write", 0x11, 1, 0, 2, -1},
        {"physical unit", 8, 1, 0, 2, -1},
        {"nothing to move", 1, 0, 0, 2, 0},
        {"last sector of D", 0, 1, std::uint16_t(sectors - 1), 3, 0},
    };
    for (const Case &k : cases) EXPECT_EQ(rwabs(k.rwflag, kBuffer, k.count, k.sector, k.dev), k.d0) << k.what;
    EXPECT_EQ(run("md5sum " + c + " " + d), before) << "no refused call changed an image";
    EXPECT_EQ(fs::file_size(c), 2048u * 1024);

    m.hdd->enabled = false;
    EXPECT_EQ(rwabs(0, kBuffer, 1, 0, 2), std::int32_t(0xDEADBEEF)) << "disabled: D0 untouched";
    m.hdd->enabled = true;

    // A read-only image loads and reads; writes fail and leave it as it was.
    {
        std::string roBefore = run("md5sum " + ro);
        {
            // Permission bits do not hold back root, so the load runs unprivileged to make the
            // image open read-only even when the tests run as root. Later calls use the file
            // already opened, so the scope need not cover them.
            storagetest::Unprivileged user;
            ASSERT_TRUE(user.ok());
            ASSERT_TRUE(m.hdd->loadDriveC(ro.c_str()));
        }
        EXPECT_TRUE(m.hdd->unit(0).readOnly);
        EXPECT_EQ(rwabs(0, kBuffer, 1, 0, 2), 0);
        EXPECT_EQ(rwabs(1, kBuffer, 1, 5, 2), -1);
        EXPECT_EQ(run("md5sum " + ro), roBefore);
    }

    // Only D loaded: drive C is not served by D; it is a drive without its medium.
    m.hdd->ejectDriveC();
    EXPECT_EQ(rwabs(0, kBuffer, 1, 0, 2), zelvor::HDDDrives::kDriveNotReady);
    EXPECT_EQ(bpb(2), 0u);
    EXPECT_EQ(bpb(3), 0xFA0300u);
}

// Rwabs's bit 0 is the direction; bits 1 (no media-change check) and 2 (no
// retries) change nothing for an image: each form reads or writes its sectors.
TEST_F(Drives, MediaChangeAndRetryBitsKeepTheDirection)
{
    std::string c = makeImage("c.img", 12, 2048, 2);
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    m.hdd->setFirstDrive(2);
    // The loop takes the even flags for reading and sets bit 0 for the matching write. Sectors 200
    // + flags are two apart and each transfer moves two, so the four rounds use 200-201, 202-203,
    // 204-205 and 206-207 without overlap, each with its own fill byte.
    for (std::uint16_t flags : {0, 2, 4, 6}) {
        SCOPED_TRACE(testing::Message() << "rwflag " << (flags | 1));
        const std::uint16_t sector = std::uint16_t(200 + flags);
        const std::uint8_t fill = std::uint8_t(0x40 + flags);
        for (std::uint32_t i = 0; i < 1024; i++) m.write8(kBuffer + i, fill);
        EXPECT_EQ(rwabs(std::uint16_t(flags | 1), kBuffer, 2, sector, 2), 0);
        // Cleared so that the fill bytes counted below can only have come from the read.
        for (std::uint32_t i = 0; i < 1024; i++) m.write8(kBuffer + i, 0);
        SCOPED_TRACE(testing::Message() << "read back with rwflag " << flags);
        EXPECT_EQ(rwabs(flags, kBuffer, 2, sector, 2), 0);
        int same = 0;
        for (std::uint32_t i = 0; i < 1024; i++) same += m.peek8(kBuffer + i) == fill;
        EXPECT_EQ(same, 1024);
    }
    m.hdd->ejectDriveC();
    // The last round has flags 6: written with 7 to sector 200 + 6 = 206, filled with 0x40 + 6 =
    // 0x46. The file is read directly, without the driver.
    const std::vector<std::uint8_t> sector = readImage(c, 206 * 512, 1024);
    EXPECT_EQ(std::count(sector.begin(), sector.end(), 0x46), 1024) << "the write with flags 7 reached the file";
}

// Lowers the process's file size limit to make the host fail a write partway through the image.
// The failing write comes first, so the succeeding one also shows that the drive still works after
// an error.
TEST_F(Drives, AWriteTheHostCannotFinishFails)
{
    std::string c = makeImage("c.img", 12, 2048, 2);
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    m.hdd->setFirstDrive(2);
    for (std::uint32_t i = 0; i < 512; i++) m.write8(kBuffer + i, 0x5A);
    std::string before = run("md5sum " + c);
    std::int32_t low, high;
    {
        // The sector goes into the stream's buffer; only the flush meets the limit.
        storagetest::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        // The 64 KiB limit falls at sector 128. Sector 1000 starts at byte 512000, beyond it;
        // sector 100 starts at 51200 and ends well below it.
        high = rwabs(1, kBuffer, 1, 1000, 2);
        low = rwabs(1, kBuffer, 1, 100, 2);
    }
    EXPECT_EQ(high, -1) << "a failed flush is a failed write";
    EXPECT_EQ(low, 0) << "below the limit the same write succeeds";
    std::string after = run("md5sum " + c);
    EXPECT_NE(after, before);
    // Ejecting before the file is read shows that the failed sector is not written late, when the
    // image is closed and the limit is gone.
    m.hdd->ejectDriveC();
    const std::vector<std::uint8_t> sector = readImage(c, 1000 * 512, 512);
    EXPECT_EQ(std::count(sector.begin(), sector.end(), 0x5A), 0) << "nothing of the failed write arrived";
}

// What cannot be served honestly is refused at the load, with its reason as
// the last line the loader logs, and the file is left as it was. A named
// pipe is opened without blocking, so no load waits for a writer.
TEST_F(Drives, ImagesThatCannotBeServedAreRefused)
{
    // Makes a valid image with 2 sectors per cluster and overwrites boot-sector bytes at the given
    // offset. Offset 11 holds bytes per sector, 13 sectors per cluster and 22 sectors per FAT,
    // words being little-endian: {0, 1} means 256.
    auto patched = [&](const std::string &name, int fat, int kb, int at, std::vector<std::uint8_t> bytes) {
        std::string img = makeImage(name, fat, kb, 2);
        // Opened for both reading and writing, since opening for output alone would empty the
        // image.
        std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return img;
    };
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe.img").c_str(), 0644), 0);
    std::ofstream(dir / "empty.img", std::ios::binary).close();
    std::ofstream(dir / "short.img", std::ios::binary) << std::string(300, '\0');
    std::string truncated = makeImage("truncated.img", 12, 2048, 2);
    // Cuts the file to half the size its boot sector still claims: 1048576 bytes of 2097152.
    fs::resize_file(truncated, 1024 * 1024);
    struct Case {
        const char *what;
        std::string path, reason;
    };
    // For the small FAT, the patched size of 1 sector moves the data start to 1 + 2 + 16 = 19, so
    // the 32768 sectors give (32768 - 19) / 2 = 16374 clusters. At two bytes each these need far
    // more than 512 bytes of FAT.
    const Case cases[] = {
        {"a folder", (dir / "folder").string(), "not a regular file (a folder)"},
        {"a named pipe", (dir / "pipe.img").string(), "not a regular file (a named pipe)"},
        {"a device", "/dev/zero", "not a regular file (a device)"},
        {"an empty file", (dir / "empty.img").string(), "the image (0 bytes) holds no boot sector"},
        {"300 bytes", (dir / "short.img").string(), "the image (300 bytes) holds no boot sector"},
        {"one FAT", makeImage("onefat.img", 12, 2048, 2, 1, "-S 512 -f 1"), "1 FATs; TOS keeps 2"},
        {"FAT32", makeImage("fat32.img", 32, 262144, 1, 32), "a FAT32 file system; TOS reads FAT12 and FAT16"},
        {"64 KiB clusters", makeImage("64k.img", 16, 524288, 128), "64 KiB clusters; TOS takes at most 32 KiB"},
        {"no cluster size", patched("zero.img", 12, 2048, 13, {0}), "the boot sector gives 0 sectors per cluster"},
        {"256-byte sectors", patched("256.img", 12, 2048, 11, {0, 1}), "the boot sector gives 256 bytes per sector"},
        {"a FAT too small", patched("smallfat.img", 16, 16384, 22, {1, 0}),
         "a FAT of 512 bytes, too small for its 16374 clusters"},
        {"a truncated image", truncated, "the boot sector gives 2097152 bytes, the image holds 1048576"},
    };
    // What a load reads is the boot sector; the first megabyte and the size
    // show that nothing was written.
    auto contents = [](const std::string &path) {
        return run("head -c 1048576 " + path + " | md5sum") + std::to_string(fs::file_size(path));
    };
    for (const Case &c : cases) {
        // Only regular files are fingerprinted: reading the pipe would wait for a writer, and a
        // folder or device has no usable file size.
        const bool regular = fs::is_regular_file(c.path);
        const std::string before = regular ? contents(c.path) : "";
        // Emptied so that the last line looked at below belongs to this load.
        zelvor::Logger::instance().clear();
        EXPECT_FALSE(m.hdd->loadDriveD(c.path.c_str())) << c.what;
        EXPECT_FALSE(m.hdd->isLoaded(1)) << c.what;
        const auto lines = zelvor::Logger::instance().lines();
        ASSERT_FALSE(lines.empty()) << c.what;
        // The first letter is left out so that both "Drive D" and "drive D" match.
        EXPECT_NE(lines.back().find("rive D"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find(c.reason + ": " + c.path), std::string::npos) << c.what << ": " << lines.back();
        if (regular) {
            EXPECT_EQ(contents(c.path), before) << c.what;
        }
    }
    // The register at 0xFFF707 reads 1 while drive D is loaded; after all these refusals it must
    // still be 0.
    EXPECT_EQ(m.read8(0xFFF707), 0) << "no drive D";
    EXPECT_FALSE(m.hdd->loadDriveD((dir / "missing.img").c_str()));
}

// One image file in two drives would be written from two views of it: a
// file another drive holds, by any name that reaches it, is refused. The
// drive that holds it may take it again.
TEST_F(Drives, AFileAnotherDriveHoldsIsRefused)
{
    std::string img = makeImage("disk.img", 12, 2048, 2);
    std::string floppy = makeImage("floppy.st", 12, 720, 2);
    // The hard link is another directory entry for the same file, the symbolic link resolves to
    // it, and the path with "." is merely spelled differently. Comparing path strings would miss
    // all three.
    fs::create_hard_link(img, dir / "linked.img");
    fs::create_symlink(img, dir / "symlinked.img");
    auto lastLine = [] {
        const auto lines = zelvor::Logger::instance().lines();
        return lines.empty() ? std::string() : lines.back();
    };
    ASSERT_TRUE(m.hdd->loadDriveC(img.c_str()));
    ASSERT_TRUE(m.hdd->loadDriveC(img.c_str())) << "the same drive again";
    for (const fs::path &name : {fs::path(img), dir / "linked.img", dir / "symlinked.img", dir / "." / "disk.img"}) {
        EXPECT_FALSE(m.hdd->loadDriveD(name.c_str())) << name;
        EXPECT_NE(lastLine().find("Drive D refused, the image is already in use as drive C"), std::string::npos)
            << lastLine();
        EXPECT_FALSE(m.acsi->mountImage(name.c_str())) << name;
        EXPECT_NE(lastLine().find("ACSI: Image already in use as drive C"), std::string::npos) << lastLine();
    }
    // Ejecting gives up the claim on the file, so the ACSI disk can take it next. From here on the
    // checks run the other way round, with ACSI and then floppy drive A as the holder.
    m.hdd->ejectDriveC();
    ASSERT_TRUE(m.acsi->mountImage(img.c_str()));
    EXPECT_FALSE(m.hdd->loadDriveC((dir / "linked.img").c_str()));
    EXPECT_NE(lastLine().find("Drive C refused, the image is already in use as the ACSI disk"), std::string::npos)
        << lastLine();
    m.acsi->unmountImage();
    ASSERT_TRUE(m.insertDiskA(floppy.c_str()));
    EXPECT_FALSE(m.hdd->loadDriveC(floppy.c_str()));
    EXPECT_NE(lastLine().find("the image is already in use as drive A"), std::string::npos) << lastLine();
    m.ejectDiskA();
    EXPECT_TRUE(m.hdd->loadDriveC(floppy.c_str()));
    EXPECT_TRUE(m.hdd->loadDriveD(img.c_str()));
    // And the other way: a floppy drive refuses what a hard disk holds.
    for (const auto &[file, holder] : {std::pair{floppy, "Drive C"}, std::pair{img, "Drive D"}}) {
        EXPECT_FALSE(m.insertDiskB(file.c_str())) << file;
        // The text up to "] " is the log line's prefix; the remainder is compared exactly.
        EXPECT_EQ(lastLine().substr(lastLine().find("] ") + 2), std::string(holder) + " holds this image already: " + file);
    }
    m.hdd->ejectDriveD();
    ASSERT_TRUE(m.acsi->mountImage(img.c_str()));
    EXPECT_FALSE(m.insertDiskB(img.c_str()));
    EXPECT_NE(lastLine().find("The ACSI disk holds this image already: " + img), std::string::npos) << lastLine();
    // Drive index 1 is B: a refused insert must leave it empty.
    EXPECT_FALSE(m.drive(1)->loaded);
}

// The largest clusters the BPB's word holds, and file systems whose own
// sectors are larger than 512 bytes: each is served in 512-byte sectors.
TEST_F(Drives, LargeClustersAndSectorsAreServed)
{
    struct Case {
        const char *what;
        int fat, kb, spc;
        std::string options;
        std::uint16_t clsiz;
    };
    // clsiz is the cluster's byte size divided by 512, whatever the file system's own sector size:
    // 1 * 4096 / 512 = 8 and 2 * 1024 / 512 = 4. 64 sectors make 32768 bytes, which still fits the
    // unsigned 16-bit clsizb; 128 would make 65536 and not fit.
    const Case cases[] = {
        {"32 KiB clusters", 16, 262144, 64, "-S 512 -f 2", 64},
        {"4096-byte sectors", 16, 32768, 1, "-S 4096 -f 2", 8},
        {"1024-byte sectors", 12, 2048, 2, "-S 1024 -f 2", 4},
    };
    m.hdd->setFirstDrive(2);
    for (const Case &c : cases) {
        std::string img = makeImage("large.img", c.fat, c.kb, c.spc, 1, c.options);
        ASSERT_TRUE(m.hdd->loadDriveC(img.c_str())) << c.what;
        ASSERT_EQ(bpb(2), 0xFA0300u) << c.what;
        const std::vector<std::uint16_t> w = bpbWords();
        EXPECT_EQ(w[0], 512) << c.what;
        EXPECT_EQ(w[1], c.clsiz) << c.what;
        EXPECT_EQ(w[2], 512 * c.clsiz) << c.what;
        EXPECT_EQ(w[8], c.fat == 16) << c.what;
        m.hdd->ejectDriveC();
        // The next case uses the same name, and mkfs.fat -C will not replace an existing file.
        fs::remove(img);
    }
}

// The first-drive register and the drive-D flag.
TEST_F(Drives, TheRegisterWindow)
{
    std::string img = makeImage("d.img", 12, 2048, 2);
    m.hdd->setFirstDrive(2);
    // Neither 1 nor 25 is accepted, so the register still reads 2 below.
    m.hdd->setFirstDrive(1);
    m.hdd->setFirstDrive(25);
    EXPECT_EQ(m.read8(0xFFF709), 2);
    m.write8(0xFFF709, 4);
    EXPECT_EQ(m.hdd->firstDrive, 4);
    EXPECT_EQ(m.read8(0xFFF707), 0);
    ASSERT_TRUE(m.hdd->loadDriveD(img.c_str()));
    EXPECT_EQ(m.read8(0xFFF707), 1);
}

// A buffer where nothing answers gets one log line for the call, not one a
// byte. The driver's own window is such a place for the call: a sector
// read into it used to start the call again from inside itself, without
// end, until the host's stack ran out.
TEST_F(Drives, BuffersWhereNothingAnswers)
{
    std::string c = makeImage("c.img", 12, 2048, 2);
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    m.hdd->setFirstDrive(2);
    auto unmapped = [] { return testlog::take("Unmapped"); };
    using Lines = std::vector<std::string>;
    // Sector 5 holds the driver's command letters.
    for (std::uint32_t i = 0; i < 512; i++) m.write8(kBuffer + i, i & 1 ? 'F' : 'E');
    // The sector alternates 'E' and 'F', so reading it to 0xFFF700 puts 'E' on the transfer
    // register and 'F' on the BPB register, the exact bytes that would start new calls.
    ASSERT_EQ(rwabs(1, kBuffer, 1, 5, 2), 0);
    zelvor::Logger::instance().clear();
    EXPECT_EQ(rwabs(0, 0xFFF700, 1, 5, 2), 0);
    const Lines calls = testlog::lines("HDD");
    EXPECT_EQ(calls, Lines{"READ drv=2 sec=5 cnt=1 @0xfff700"}) << "no sector or BPB call from the sector's bytes";
    // One summary line stands for the call's 512 byte accesses and shows the first of them; 0x45
    // is 'E'.
    EXPECT_EQ(unmapped(), Lines{"HDD: 512 accesses found nothing, the first: Write 0xfff700 = 0x45"});

    // Four sectors make 2048 accesses. The first byte, 0xeb, is the jump instruction that opens
    // the image's boot sector.
    EXPECT_EQ(rwabs(0, 0xFF0000, 4, 0, 2), 0);
    EXPECT_EQ(unmapped(), Lines{"HDD: 2048 accesses found nothing, the first: Write 0xff0000 = 0xeb"});
    // The opposite direction: a disk write reads its data from addresses where nothing answers.
    // Each such byte counts as 0xFF, which the file is checked for at the end.
    EXPECT_EQ(rwabs(1, 0xFF0200, 1, 7, 2), 0);
    EXPECT_EQ(unmapped(), Lines{"HDD: 512 accesses found nothing, the first: Read 0xff0200"});
    m.hdd->ejectDriveC();
    const std::vector<std::uint8_t> sector = readImage(c, 7 * 512, 512);
    EXPECT_EQ(std::count(sector.begin(), sector.end(), 0xFF), 512) << "what a read of nothing gives";
}

// Mediach tells TOS of a new image until it has asked for the BPB, and an
// ejected drive has no medium: a change for Mediach, no BPB, and Rwabs'
// not-ready error instead of sectors.
TEST_F(Drives, MediaChangeAndEjectedDrive)
{
    std::string c = makeImage("c.img", 12, 2048, 2);
    m.hdd->setFirstDrive(2);
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaChanged) << "a new image";
    ASSERT_EQ(bpb(2), 0xFA0300u);
    // Asked twice to show that the answer is stable once the BPB has been fetched.
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaUnchanged);
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaUnchanged);
    EXPECT_EQ(mediach(9), zelvor::HDDDrives::kMediaUnchanged) << "not a drive of ours";

    m.hdd->ejectDriveC();
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaChanged);
    EXPECT_EQ(bpb(2), 0u);
    EXPECT_EQ(rwabs(0, kBuffer, 1, 0, 2), zelvor::HDDDrives::kDriveNotReady);
    EXPECT_EQ(rwabs(1, kBuffer, 1, 0, 2), zelvor::HDDDrives::kDriveNotReady);
    // The BPB call above returned 0, and a failed fetch does not clear the change.
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaChanged) << "still no medium";

    // Loading the very same file again still counts as a new medium.
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaChanged);
    ASSERT_EQ(bpb(2), 0xFA0300u);
    EXPECT_EQ(mediach(2), zelvor::HDDDrives::kMediaUnchanged);
    m.hdd->enabled = false;
    EXPECT_EQ(mediach(2), 0xDEADBEEFu) << "disabled: D0 untouched";
}

// Sector -1 stands for the long sector number after the drive number.
TEST_F(Drives, LongSectorNumbers)
{
    // 32768 KB is exactly 65536 sectors, 0 to 65535, so sector 40000 is in range and 65536 is the
    // first one past the end.
    std::string c = makeImage("c.img", 16, 32768, 2);
    m.hdd->setFirstDrive(2);
    ASSERT_TRUE(m.hdd->loadDriveC(c.c_str()));
    // Keeps the low byte of i * 7, so byte 3 is 21, the value looked for in memory and in the
    // file.
    for (std::uint32_t i = 0; i < 512; i++) m.write8(kBuffer + i, std::uint8_t(i * 7));
    ASSERT_EQ(rwabs(1, kBuffer, 1, 0xFFFF, 2, 40000), 0);
    for (std::uint32_t i = 0; i < 512; i++) m.write8(kBuffer + i, 0);
    ASSERT_EQ(rwabs(0, kBuffer, 1, 0xFFFF, 2, 40000), 0);
    EXPECT_EQ(m.peek8(kBuffer + 3), 21);
    // 65536 cut to 16 bits would be sector 0 and would read successfully, so this also shows that
    // the full long is used.
    EXPECT_EQ(rwabs(0, kBuffer, 1, 0xFFFF, 2, 65536), -1) << "past the end of the 65536 sectors";
    m.hdd->ejectDriveC();
    EXPECT_EQ(readImage(c, 40000 * 512 + 3, 1)[0], 21) << "sector 40000 of the file";
}

// Feeds bpbFromBootSector a hand-made sector, without any image or machine. The reserved count
// (offset 14) and the FAT count (offset 16) stay 0, and the expected values show them taken as 1
// and 2.
TEST(HddBpb, FieldsFromABootSector)
{
    std::uint8_t s[512] = {};
    auto put16 = [&s](int at, unsigned v) {
        s[at] = std::uint8_t(v);
        s[at + 1] = std::uint8_t(v >> 8);
    };
    put16(11, 512);
    s[13] = 2;
    put16(17, 512);
    // A zero 16-bit total means that the count is in the long at offset 32.
    put16(19, 0);
    put16(22, 128);
    s[32] = 0xFF; // total from the long at 32: 65535
    s[33] = 0xFF;
    zelvor::HddBpb b = zelvor::HDDDrives::bpbFromBootSector(s);
    EXPECT_EQ(b.recsiz, 512);
    EXPECT_EQ(b.clsiz, 2);
    EXPECT_EQ(b.clsizb, 1024);
    // 512 root entries of 32 bytes fill 16384 bytes, or 32 sectors.
    EXPECT_EQ(b.rdlen, 32);
    EXPECT_EQ(b.fsiz, 128);
    EXPECT_EQ(b.fatrec, 129);
    // 1 reserved sector + 2 * 128 FAT sectors + 32 root sectors = 289.
    EXPECT_EQ(b.datrec, 289);
    EXPECT_EQ(b.numcl, (65535 - 289) / 2) << "clusters of the data area only";
    // 65246 data sectors give 32623 clusters, too many for 12-bit entries, so the FAT16 flag is
    // set.
    EXPECT_EQ(b.bflags, 1);
}

} // namespace
