// Floppy images: geometry of images made by mformat in every standard
// layout, the boot-sector rules and the size table, refused files, sector
// access, skip-boot-sector, write protection, and the write-back that keeps
// what the guest wrote without ever damaging the image file.
#include "FloppyTestSupport.h"
#include "HostRestrictions.h"

#include "machine/Scheduler.h"
#include "machine/atarist_bridge.h"
#include "storage/FloppyDisk.h"
#include "storage/MsaImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <future>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using floppytest::logged;
using floppytest::patternImage;
using floppytest::putLe16;
using floppytest::readFile;
using floppytest::writeFile;
using zelvor::FloppyDisk;
using zelvor::Logger;

namespace {

struct Geometry {
    std::uint32_t tracks, sides, spt;
};

bool operator==(const Geometry &a, const Geometry &b)
{
    return a.tracks == b.tracks && a.sides == b.sides && a.spt == b.spt;
}

std::ostream &operator<<(std::ostream &out, const Geometry &g)
{
    return out << g.tracks << "/" << g.sides << "/" << g.spt;
}

Geometry geometryOf(const FloppyDisk &d) { return {d.tracks, d.sides, d.sectorsPerTrack}; }

std::vector<std::string> folderEntries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint16_t bootSum(const std::uint8_t *s)
{
    unsigned sum = 0;
    for (int i = 0; i < 512; i += 2) sum += unsigned(s[i] << 8 | s[i + 1]);
    return std::uint16_t(sum);
}

// Makes sector 0 of b sum to 0x1234 by its last word.
void makeExecutable(std::vector<std::uint8_t> &b)
{
    b[510] = b[511] = 0;
    std::uint16_t fix = std::uint16_t(0x1234 - bootSum(b.data()));
    b[510] = std::uint8_t(fix >> 8);
    b[511] = std::uint8_t(fix);
}

class Floppy : public floppytest::ImageTest {};

TEST_F(Floppy, MformatImagesGetTheirGeometry)
{
    // Each layout as mformat writes it (BPB), and again with the BPB wiped
    // so that only the size table or the truncated rule can decide.
    struct Case {
        Geometry formatted;
        Geometry bySize; // tracks 0: no geometry from the size alone
    } cases[] = {
        {{80, 1, 9}, {80, 1, 9}},   {{80, 1, 10}, {80, 1, 10}}, {{80, 1, 11}, {80, 1, 11}},
        {{80, 2, 9}, {80, 2, 9}},   {{80, 2, 10}, {80, 2, 10}}, {{80, 2, 11}, {80, 2, 11}},
        {{81, 2, 9}, {81, 2, 9}},   {{81, 2, 10}, {81, 2, 10}}, {{81, 2, 11}, {81, 2, 11}},
        {{82, 2, 9}, {82, 2, 9}},   {{82, 2, 10}, {82, 2, 10}}, {{82, 2, 11}, {0, 0, 0}},
        {{40, 2, 9}, {80, 1, 9}},   {{40, 1, 9}, {40, 1, 9}},   {{80, 2, 8}, {80, 2, 8}},
    };
    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    for (const Case &c : cases) {
        const Geometry &g = c.formatted;
        std::string name = std::to_string(g.tracks) + "_" + std::to_string(g.sides) + "_" + std::to_string(g.spt);
        std::string p = scratch.path(name + ".st");
        std::string cmd = "mformat -i '" + p + "' -C -t " + std::to_string(g.tracks) + " -h " +
                          std::to_string(g.sides) + " -s " + std::to_string(g.spt) + " :: 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<std::uint8_t> bytes = readFile(p);
        Logger::instance().clear();
        ASSERT_EQ(bytes.size(), std::size_t(g.tracks) * g.sides * g.spt * 512) << name;

        ASSERT_TRUE(atarist_insert_disk_a(h, p.c_str())) << name;
        atarist_disk_info info{};
        atarist_get_disk_a_info(h, &info);
        EXPECT_TRUE(info.inserted);
        EXPECT_EQ((Geometry{std::uint32_t(info.tracks), std::uint32_t(info.sides),
                            std::uint32_t(info.sectors_per_track)}),
                  g)
            << name;
        EXPECT_EQ(info.total_sectors, int(g.tracks * g.sides * g.spt)) << name;
        EXPECT_EQ(info.size_kb, info.total_sectors / 2) << name;
        EXPECT_TRUE(logged("Geometry detected from boot sector")) << name;
        atarist_eject_disk_a(h);

        for (int i = 11; i < 28; i++) bytes[std::size_t(i)] = 0;
        std::string wiped = image(name + "_nobpb.st", bytes);
        FloppyDisk d;
        bool ok = d.load(wiped.c_str());
        EXPECT_EQ(ok, c.bySize.tracks != 0) << name;
        if (ok) {
            EXPECT_EQ(geometryOf(d), c.bySize) << name;
        }
    }
    atarist_disk_info info{};
    atarist_get_disk_a_info(h, &info);
    EXPECT_FALSE(info.inserted);
    EXPECT_EQ(info.tracks | info.sides | info.sectors_per_track | info.total_sectors | info.size_kb, 0);
    atarist_destroy(h);
}

TEST_F(Floppy, BootSectorRulesAndCorrections)
{
    auto sized = [](std::size_t bytes, int total, int spt, int heads) {
        std::vector<std::uint8_t> b = patternImage(1, 1, 9);
        b.resize(bytes, 0x11);
        putLe16(b, 11, 512);
        putLe16(b, 19, unsigned(total));
        putLe16(b, 24, unsigned(spt));
        putLe16(b, 26, unsigned(heads));
        return b;
    };
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        bool loads;
        Geometry g;
        const char *message;
    } cases[] = {
        {"360K with an unusable BPB is single-sided", sized(368640, 720, 7, 2), true, {80, 1, 9},
         "Boot sector: invalid SPT=7"},
        {"360K with a double-sided 40-track BPB", sized(368640, 720, 9, 2), true, {40, 2, 9},
         "Geometry detected from boot sector"},
        {"single-sided BPB on a double-sided file", sized(737280, 720, 9, 1), true, {80, 2, 9},
         "Boot sector correction: forcing double-sided (file=737280, boot=368640)"},
        {"truncated image keeps the whole tracks", sized(720000, 1440, 9, 2), true, {78, 2, 9},
         "Boot sector: truncated image, adjusting tracks from 80 to 78"},
        {"file much smaller than the BPB", sized(368640, 1440, 9, 2), true, {80, 1, 9},
         "Boot sector: file too small for geometry. Expected 737280, got 368640"},
        {"non-standard track count", sized(737280, 1080, 9, 2), true, {80, 2, 9},
         "Boot sector: non-standard tracks=60, rejecting BPB"},
        {"track count out of range", sized(737280, 1720, 10, 2), true, {80, 2, 9}, "Boot sector: invalid tracks=86"},
        {"bytes per sector", [&] { auto b = sized(819200, 1600, 10, 2); putLe16(b, 11, 1024); return b; }(), true,
         {80, 2, 10}, "Boot sector: invalid BPS=1024"},
        {"heads", sized(901120, 1760, 11, 3), true, {80, 2, 11}, "Boot sector: invalid heads=3"},
        {"total sectors", sized(655360, 0, 8, 2), true, {80, 2, 8}, "Boot sector: invalid total sectors=0"},
        {"1430 sectors by the truncated rule", sized(1430 * 512, 0, 0, 0), true, {79, 2, 9},
         "Geometry guessed (truncated image): 79 tracks, 2 sides, 9 spt"},
        {"1300 sectors", sized(1300 * 512, 0, 0, 0), false, {80, 2, 9}, "Cannot determine geometry for 665600 bytes"},
        {"the smallest file is read", sized(512, 720, 9, 2), false, {80, 2, 9}, "Cannot determine geometry for 512 bytes"},
        {"the largest file is read", sized(2097152, 1804, 11, 2), true, {82, 2, 11}, "Geometry detected from boot sector"},
        {"one byte short", sized(511, 0, 0, 0), false, {80, 2, 9}, "File too small: 511 bytes"},
        {"one byte over", sized(2097153, 1804, 11, 2), false, {80, 2, 9}, "File too large: 2097153 bytes"},
    };
    for (Case &c : cases) {
        Logger::instance().clear();
        std::string p = image("bpb.st", c.bytes);
        FloppyDisk d;
        EXPECT_EQ(d.load(p.c_str()), c.loads) << c.what;
        EXPECT_EQ(d.loaded, c.loads) << c.what;
        EXPECT_EQ(geometryOf(d), c.g) << c.what << " (a failed load leaves the default)";
        EXPECT_TRUE(logged(c.message)) << c.what << ": " << c.message;
        if (!c.loads) {
            EXPECT_EQ(d.size, 0u) << c.what;
            EXPECT_FALSE(d.data) << c.what;
        }
    }
}

TEST_F(Floppy, FilesThatCannotBeRead)
{
    FloppyDisk d;
    ASSERT_TRUE(d.load(image("good.st", patternImage(80, 2, 9)).c_str()));
    EXPECT_FALSE(d.load(scratch.path("missing.st").c_str()));
    EXPECT_TRUE(logged("Cannot open file: " + scratch.path("missing.st")));
    EXPECT_FALSE(d.loaded) << "a failed load leaves the drive empty";
    EXPECT_EQ(geometryOf(d), (Geometry{80, 2, 9}));
    EXPECT_FALSE(d.load(""));
    EXPECT_FALSE(d.load(nullptr));
    std::uint8_t buf[512];
    EXPECT_FALSE(d.readSector(0, 0, 1, buf));
    EXPECT_FALSE(d.writeSector(0, 0, 1, buf));
}

// What is not a regular file is refused for what it is, without blocking:
// a named pipe with no writer would hold open(2) for good. An MSA name and
// a name whose first bytes the loader probes for the MSA signature alike.
TEST_F(Floppy, FilesThatAreNoRegularFilesAreRefusedAtOnce)
{
    const std::string pipe = scratch.path("p.st"), pipeMsa = scratch.path("p.msa"), pipeDat = scratch.path("p.dat");
    for (const std::string &p : {pipe, pipeMsa, pipeDat}) ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p;
    struct Case {
        std::string path, says;
    } cases[] = {
        {pipe, " is not a regular file (a named pipe)"},
        {pipeMsa, " is not a regular file (a named pipe)"},
        {pipeDat, " is not a regular file (a named pipe)"},
        {scratch.dir(), " is not a regular file (a folder)"},
        {"/dev/zero", " is not a regular file (a device)"},
    };
    for (const Case &c : cases) {
        Logger::instance().clear();
        std::future<bool> load = std::async(std::launch::async, [&c] {
            FloppyDisk d;
            return d.load(c.path.c_str()) || d.loaded;
        });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << ": the load blocks";
            // A writer that comes and goes lets the blocked open return.
            close(open(c.path.c_str(), O_RDWR | O_NONBLOCK));
        }
        EXPECT_FALSE(load.get()) << c.path;
        EXPECT_TRUE(logged("Cannot open file: " + c.path + c.says)) << c.path;
    }
}

TEST_F(Floppy, SectorAddressing)
{
    FloppyDisk d;
    std::vector<std::uint8_t> img = patternImage(80, 2, 9);
    // 720000 bytes: the last track is cut short; geometry says 78 tracks.
    img.resize(720000);
    ASSERT_TRUE(d.load(image("short.st", img).c_str()));
    ASSERT_EQ(geometryOf(d), (Geometry{78, 2, 9}));
    struct Case {
        int track, side, sector;
        std::int64_t offset;
    } cases[] = {
        {0, 0, 1, 0},         {0, 0, 9, 8 * 512},  {0, 1, 1, 9 * 512}, {1, 0, 1, 18 * 512},
        {77, 1, 9, (77 * 18 + 17) * 512},          {0, 0, 0, -1},      {0, 0, 10, -1},
        {78, 0, 1, -1},       {-1, 0, 1, -1},      {0, 2, 1, -1},      {0, -1, 1, -1},
    };
    std::vector<std::uint8_t> buf(512);
    for (const Case &c : cases) {
        EXPECT_EQ(d.sectorOffset(c.track, c.side, c.sector), c.offset) << c.track << "/" << c.side << "/" << c.sector;
        bool ok = d.readSector(c.track, c.side, c.sector, buf.data());
        EXPECT_EQ(ok, c.offset >= 0);
        if (ok && c.offset > 0) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), img.begin() + c.offset));
        }
    }
    EXPECT_TRUE(logged("Read error: invalid sector T78/S0/N1"));

    EXPECT_TRUE(d.readSectorLinear(1403, buf.data()));
    EXPECT_FALSE(d.readSectorLinear(1404, buf.data())) << "beyond 78 x 2 x 9";
    EXPECT_FALSE(d.readSectorLinear(-1, buf.data()));
    EXPECT_FALSE(d.readSectorLinear(0, nullptr));
    EXPECT_TRUE(d.writeSectorLinear(5, buf.data()));
    EXPECT_TRUE(d.modified);
    d.writeProtected = true;
    EXPECT_FALSE(d.writeSectorLinear(6, buf.data()));
    d.writeProtected = false;
}

TEST_F(Floppy, SkipBootSectorNeverChangesTheImage)
{
    std::vector<std::uint8_t> img = patternImage(80, 2, 9);
    makeExecutable(img);
    FloppyDisk d;
    ASSERT_TRUE(d.load(image("boot.st", img).c_str()));
    EXPECT_TRUE(d.hasExecutableBootSector);
    EXPECT_TRUE(logged("executable=YES"));
    std::vector<std::uint8_t> buf(512);
    ASSERT_TRUE(d.skipBootSector) << "on by default";
    ASSERT_TRUE(d.readSector(0, 0, 1, buf.data()));
    EXPECT_EQ(bootSum(buf.data()), 0x1235);
    EXPECT_TRUE(logged("Boot sector read, skipBootSector=ON, hasExecutableBootSector=YES"));
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 512, d.data.get())) << "the image keeps its boot code";
    d.skipBootSector = false;
    ASSERT_TRUE(d.readSector(0, 0, 1, buf.data()));
    EXPECT_EQ(bootSum(buf.data()), 0x1234);

    // The guest replaces the boot sector: reads give what it wrote, and the
    // option follows the new contents.
    std::vector<std::uint8_t> fresh(img.begin(), img.begin() + 512);
    fresh[100] ^= 0xFF;
    ASSERT_TRUE(d.writeSector(0, 0, 1, fresh.data()));
    EXPECT_FALSE(d.hasExecutableBootSector);
    d.skipBootSector = true;
    ASSERT_TRUE(d.readSector(0, 0, 1, buf.data()));
    EXPECT_EQ(buf, fresh);
    std::vector<std::uint8_t> exec = img;
    exec[100] ^= 0x55;
    makeExecutable(exec);
    ASSERT_TRUE(d.writeSector(0, 0, 1, exec.data()));
    EXPECT_TRUE(d.hasExecutableBootSector);
    d.skipBootSector = false;
    ASSERT_TRUE(d.readSector(0, 0, 1, buf.data()));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), exec.begin()));
}

TEST_F(Floppy, WriteProtectionAndTheBridge)
{
    std::string p = image("wp.st", patternImage(80, 2, 9));
    atarist_handle h = atarist_create();
    EXPECT_FALSE(atarist_get_write_protect_a(h)) << "no disk";
    atarist_set_write_protect_a(h, true);
    EXPECT_FALSE(atarist_get_write_protect_a(h)) << "the setter does nothing without a disk";
    ASSERT_TRUE(atarist_insert_disk_a(h, p.c_str()));
    atarist_set_write_protect_a(h, true);
    EXPECT_TRUE(atarist_get_write_protect_a(h));
    atarist_destroy(h);

    FloppyDisk d;
    ASSERT_TRUE(d.load(p.c_str()));
    d.writeProtected = true;
    std::vector<std::uint8_t> zero(512, 0);
    EXPECT_FALSE(d.writeSector(3, 1, 2, zero.data()));
    EXPECT_TRUE(logged("Write error: disk is write-protected"));
    EXPECT_FALSE(d.modified);
    EXPECT_FALSE(d.save(p.c_str()));
    EXPECT_TRUE(logged("Disk is write-protected"));
    d.eject();
    EXPECT_TRUE(d.writeProtected) << "eject keeps the switch";
    ASSERT_TRUE(d.load(p.c_str()));
    EXPECT_TRUE(d.writeProtected) << "and so does loading a raw image";
    EXPECT_EQ(readFile(p), patternImage(80, 2, 9));
}

TEST_F(Floppy, WriteBackOnEjectReplaceAndDestruction)
{
    std::vector<std::uint8_t> original = patternImage(80, 2, 9);
    std::vector<std::uint8_t> sector(512);
    for (int i = 0; i < 512; i++) sector[std::size_t(i)] = std::uint8_t(0xC0 ^ i);
    auto expected = [&](int track, int side, int s) {
        std::vector<std::uint8_t> e = original;
        std::copy(sector.begin(), sector.end(), e.begin() + ((track * 2 + side) * 9 + s - 1) * 512);
        return e;
    };

    // Eject.
    std::string a = image("a.st", original);
    chmod(a.c_str(), 0640);
    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(a.c_str()));
        ASSERT_TRUE(d.writeSector(10, 1, 3, sector.data()));
        d.eject();
        EXPECT_TRUE(logged("Written back: " + a));
        EXPECT_EQ(readFile(a), expected(10, 1, 3));
        struct stat st {};
        ASSERT_EQ(stat(a.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the image keeps its permissions";
    }

    // Replacement by another image, and the drive's destruction.
    std::string b = image("b.st", original), c = image("c.st", original);
    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(b.c_str()));
        ASSERT_TRUE(d.writeSector(0, 0, 9, sector.data()));
        ASSERT_TRUE(d.load(c.c_str()));
        EXPECT_EQ(readFile(b), expected(0, 0, 9));
        ASSERT_TRUE(d.writeSector(79, 1, 1, sector.data()));
    }
    EXPECT_EQ(readFile(c), expected(79, 1, 1));

    // The machine going away takes its drives with it.
    std::string e = image("e.st", original);
    {
        zelvor::AtariST m;
        ASSERT_TRUE(m.insertDiskB(e.c_str()));
        ASSERT_TRUE(m.driveB->writeSector(40, 0, 5, sector.data()));
    }
    EXPECT_EQ(readFile(e), expected(40, 0, 5));

    // Unchanged images are not rewritten at all: the file stays the same inode.
    std::string u = image("u.st", original);
    struct stat before {}, after {};
    stat(u.c_str(), &before);
    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(u.c_str()));
    }
    stat(u.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Through a symbolic link the target changes and the link stays.
    std::string target = image("target.st", original), link = scratch.path("link.st");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(link.c_str()));
        ASSERT_TRUE(d.writeSector(1, 0, 1, sector.data()));
    }
    struct stat ls {};
    ASSERT_EQ(lstat(link.c_str(), &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));
    EXPECT_EQ(readFile(target), expected(1, 0, 1));

    EXPECT_EQ(folderEntries(scratch.dir()),
              (std::vector<std::string>{"a.st", "b.st", "c.st", "e.st", "link.st", "target.st", "u.st"}))
        << "no temporary file is left behind";
}

// The write-back counts host time; these frames run unpaced, so its clock
// here is the machine's own.
zelvor::AtariST *g_timed = nullptr;
std::chrono::steady_clock::time_point emulatedNow()
{
    const double seconds = double(g_timed->cycles()) / double(ATARIST_CPU_CLOCK_HZ);
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds + 1000.0)));
}
void countEmulatedTime(zelvor::AtariST &m)
{
    g_timed = &m;
    m.hostClock = emulatedNow;
}

// Between frames the machine writes a changed disk back once its drive has
// seen no write for two seconds: raw and MSA alike, never while writes go
// on, also once the switch is on, and no temporary file remains.
TEST_F(Floppy, ChangedDiskIsWrittenBackAfterTwoIdleSeconds)
{
    zelvor::AtariST m;
    countEmulatedTime(m);
    ASSERT_TRUE(floppytest::startLoopRom(m, "idle.img"));
    const int fps = m.sched->framesPerSecond();
    int frame = 0;
    auto runTo = [&](double seconds) {
        for (; frame < int(seconds * fps); frame++) m.runFrame();
    };

    std::vector<std::uint8_t> original = patternImage(80, 2, 9);
    zelvor::MsaHeader header{9, 2, 0, 79};
    std::vector<std::uint8_t> packed = zelvor::msaEncode(original.data(), original.size(), header);
    ASSERT_FALSE(packed.empty());
    std::string a = image("a.st", original), b = image("b.msa", packed);
    ASSERT_TRUE(m.insertDiskA(a.c_str()));
    ASSERT_TRUE(m.insertDiskB(b.c_str()));
    m.driveB->setWriteProtected(false); // MSA images come in protected

    std::vector<std::uint8_t> one(512, 0x11), two(512, 0x22), three(512, 0x33);
    ASSERT_TRUE(m.driveA->writeSector(3, 0, 1, one.data()));
    ASSERT_TRUE(m.driveB->writeSector(5, 1, 2, two.data()));
    runTo(1.0);
    ASSERT_TRUE(m.driveA->writeSector(3, 0, 2, three.data())); // drive A keeps busy
    runTo(2.5);
    EXPECT_EQ(readFile(a), original) << "drive A was written 1.5 s ago";
    std::vector<std::uint8_t> wantB = original;
    std::copy(two.begin(), two.end(), wantB.begin() + ((5 * 2 + 1) * 9 + 1) * 512);
    EXPECT_FALSE(m.driveB->modified);
    std::vector<std::uint8_t> fileB = readFile(b), unpackedB(original.size());
    ASSERT_EQ(zelvor::msaDecode(fileB.data(), fileB.size(), unpackedB.data(), unpackedB.size()), original.size())
        << "drive B went back as MSA";
    EXPECT_EQ(unpackedB, wantB);

    runTo(2.8);
    EXPECT_EQ(readFile(a), original);
    runTo(3.2);
    std::vector<std::uint8_t> wantA = original;
    std::copy(one.begin(), one.end(), wantA.begin() + (3 * 2 * 9) * 512);
    std::copy(three.begin(), three.end(), wantA.begin() + (3 * 2 * 9 + 1) * 512);
    EXPECT_EQ(readFile(a), wantA) << "two idle seconds after its last write";
    EXPECT_FALSE(m.driveA->modified);

    // The write-protect switch refuses later writes only: a change made
    // before it went on still goes back.
    ASSERT_TRUE(m.driveB->writeSector(0, 0, 3, one.data()));
    m.driveB->writeProtected = true;
    EXPECT_FALSE(m.driveB->writeSector(0, 0, 4, two.data()));
    runTo(6.0);
    std::copy(one.begin(), one.end(), wantB.begin() + 2 * 512);
    fileB = readFile(b);
    ASSERT_EQ(zelvor::msaDecode(fileB.data(), fileB.size(), unpackedB.data(), unpackedB.size()), original.size());
    EXPECT_EQ(unpackedB, wantB);
    EXPECT_FALSE(m.driveB->modified);
    EXPECT_EQ(folderEntries(scratch.dir()), (std::vector<std::string>{"a.st", "b.msa"}));
}

// Writes that never stop for two seconds still reach the file, each at most
// five seconds after it was made.
TEST_F(Floppy, ADriveThatNeverStaysIdleIsWrittenBackWithinFiveSeconds)
{
    zelvor::AtariST m;
    countEmulatedTime(m);
    ASSERT_TRUE(floppytest::startLoopRom(m, "busy.img"));
    const int fps = m.sched->framesPerSecond();
    std::vector<std::uint8_t> original = patternImage(80, 2, 9);
    std::string a = image("a.st", original);
    ASSERT_TRUE(m.insertDiskA(a.c_str()));
    // Write n, every half second for 12 s, puts n + 1 into sector n % 9 + 1
    // of track 10: the file must hold it, or a later write of that sector,
    // five seconds on.
    const int every = fps / 2, last = 12 * fps;
    for (int frame = 0; frame <= last; frame++) {
        if (frame % every == 0) {
            const int n = frame / every;
            std::vector<std::uint8_t> sector(512, std::uint8_t(n + 1));
            ASSERT_TRUE(m.driveA->writeSector(10, 0, 1 + n % 9, sector.data()));
        }
        m.runFrame();
        if (frame % 5) continue;
        const std::vector<std::uint8_t> file = readFile(a);
        for (int n = 0; n * every + 5 * fps < frame; n++)
            ASSERT_GE(file[std::size_t((10 * 2 * 9 + n % 9) * 512)], n + 1)
                << "the write of second " << n / 2.0 << " is not in the file at second " << double(frame) / fps;
    }
    EXPECT_EQ(folderEntries(scratch.dir()), std::vector<std::string>{"a.st"}) << "no temporary file is left";
}

// A process killed during a write-back leaves its hidden temporary file; the
// next load of that image removes it, but never one a living write-back
// holds locked, one of another image, or any other file.
TEST_F(Floppy, LoadRemovesTemporaryFilesOfKilledWriteBacks)
{
    std::vector<std::uint8_t> original = patternImage(80, 2, 9);
    std::string a = image("a.st", original);
    image(".a.st.Xy12Zq.tmp", original);                    // left by a killed write-back
    std::string held = image(".a.st.Held00.tmp", original); // a write-back still running
    image(".b.st.Xy12Zq.tmp", original);                    // another image's
    image(".a.st.Xy12Zq.tmp.st", original);                 // not the pattern
    image("a.st.Xy12Zq.tmp", original);
    int fd = open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(a.c_str()));
        EXPECT_TRUE(logged("Removed the temporary file of an unfinished write-back: "));
    }
    close(fd);
    EXPECT_EQ(folderEntries(scratch.dir()),
              (std::vector<std::string>{".a.st.Held00.tmp", ".a.st.Xy12Zq.tmp.st", ".b.st.Xy12Zq.tmp", "a.st",
                                        "a.st.Xy12Zq.tmp"}));
    EXPECT_EQ(readFile(a), original);
}

TEST_F(Floppy, FailedWriteBackLeavesTheImageAlone)
{
    std::string folder = scratch.path("disks");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string p = folder + "/work.st";
    writeFile(p, patternImage(80, 2, 9));
    FloppyDisk d;
    ASSERT_TRUE(d.load(p.c_str()));
    std::vector<std::uint8_t> zero(512, 0);
    ASSERT_TRUE(d.writeSector(2, 0, 1, zero.data()));

    // The folder is moved away and a plain file takes its name: no
    // temporary file can be made next to the image.
    std::string moved = scratch.path("moved");
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
    writeFile(folder, {1, 2, 3});
    d.eject();
    EXPECT_TRUE(logged("Write-back failed"));
    EXPECT_FALSE(d.loaded);
    EXPECT_EQ(readFile(moved + "/work.st"), patternImage(80, 2, 9)) << "the original is untouched";
    EXPECT_EQ(readFile(folder), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(folderEntries(moved), std::vector<std::string>{"work.st"});

    // The file is made read-only while the disk is in the drive: its folder
    // would let a new file be renamed over it, but it stays as it is, and
    // the changes go to a new file beside it.
    std::string shared = scratch.path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(scratch.dir().c_str(), 0755), 0);
    std::string ro = shared + "/ro.st";
    writeFile(ro, patternImage(80, 2, 9));
    ASSERT_TRUE(d.load(ro.c_str()));
    ASSERT_TRUE(d.writeSector(2, 0, 1, zero.data()));
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    {
        storagetest::Unprivileged user;
        ASSERT_TRUE(user.ok());
        d.eject();
    }
    EXPECT_TRUE(logged("Write-back failed: " + ro + " is not writable"));
    EXPECT_EQ(readFile(ro), patternImage(80, 2, 9));
    EXPECT_EQ(folderEntries(shared), (std::vector<std::string>{"ro (changes made in Korvalden).st", "ro.st"}));
    std::vector<std::uint8_t> changed = patternImage(80, 2, 9);
    std::fill(changed.begin() + 36 * 512, changed.begin() + 37 * 512, 0);
    EXPECT_EQ(readFile(shared + "/ro (changes made in Korvalden).st"), changed);
}

// A host tool changes the image while it is in the drive: the write-back
// leaves the host's file as it is and puts the machine's version beside it
// under a name that says what it is and is taken by no other file; the
// drive goes on with that file and the failure list tells of both files.
// Making the file read-only and writable again is no change; a file that is
// gone is made anew with the mode a new file gets.
TEST_F(Floppy, ChangeMadeOnTheHostIsKeptAndTheMachinesVersionGoesBeside)
{
    const std::string x = scratch.path("x.st"), note = scratch.path("HOST.TXT");
    ASSERT_EQ(std::system(("mformat -i '" + x + "' -C -f 720 :: && echo host > '" + note + "'").c_str()), 0);
    const std::vector<std::uint8_t> blank = readFile(x);
    const std::string taken = scratch.path("x (changes made in Korvalden).st");
    writeFile(taken, {9, 9, 9});
    zelvor::WriteBackFailures failures;
    zelvor::WriteBackFailures::Failure f;
    FloppyDisk d;
    d.failures = &failures;
    ASSERT_TRUE(d.load(x.c_str()));
    const std::vector<std::uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(d.writeSector(79, 1, 9, sector.data()));
    std::vector<std::uint8_t> machine = blank;
    std::copy(sector.begin(), sector.end(), machine.end() - 512);

    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i '" + x + "' '" + note + "' ::HOST.TXT").c_str()), 0);
    const std::vector<std::uint8_t> host = readFile(x);
    ASSERT_NE(host, blank);
    ASSERT_TRUE(d.writeBack());
    const std::string beside = scratch.path("x (changes made in Korvalden 2).st");
    EXPECT_EQ(readFile(x), host) << "the host's change stays";
    EXPECT_EQ(readFile(beside), machine);
    EXPECT_EQ(readFile(taken), (std::vector<std::uint8_t>{9, 9, 9})) << "an existing file is never replaced";
    ASSERT_TRUE(failures.take(f));
    EXPECT_EQ(f.path, x);
    EXPECT_EQ(f.kept, beside);
    EXPECT_EQ(d.path, beside);
    EXPECT_FALSE(failures.take(f));

    // Later writes go to the drive's file, which a mode change does not make foreign.
    ASSERT_TRUE(d.writeSector(0, 1, 1, sector.data()));
    std::copy(sector.begin(), sector.end(), machine.begin() + 9 * 512);
    ASSERT_EQ(chmod(beside.c_str(), 0400), 0);
    ASSERT_EQ(chmod(beside.c_str(), 0640), 0);
    ASSERT_TRUE(d.writeBack());
    EXPECT_EQ(readFile(beside), machine);
    EXPECT_EQ(readFile(x), host);
    EXPECT_FALSE(failures.take(f));
    struct stat st {};
    ASSERT_EQ(stat(beside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its mode";

    // Deleted on the host: made anew, with 0666 less the umask.
    ASSERT_EQ(unlink(beside.c_str()), 0);
    ASSERT_TRUE(d.writeSector(0, 1, 2, sector.data()));
    const mode_t mask = umask(027);
    const bool written = d.writeBack();
    umask(mask);
    ASSERT_TRUE(written);
    ASSERT_EQ(stat(beside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(d.path, beside);
    EXPECT_FALSE(failures.take(f));
}

TEST_F(Floppy, SaveAndInfoBlock)
{
    FloppyDisk d;
    d.dumpInfo();
    EXPECT_TRUE(logged("│ No disk loaded"));
    std::vector<std::uint8_t> img = patternImage(80, 2, 9);
    std::copy_n("\x01KORV\x7F", 6, img.begin() + 2);
    ASSERT_TRUE(d.load(image("info.st", img).c_str()));
    for (const char *line : {"│ FLOPPY DISK INFO", "│ Size: 737280 bytes", "│   Tracks: 80", "│   Sides: 2",
                             "│   Sectors/Track: 9", "│   Bytes/Sector: 512", "│   Total Sectors: 1440",
                             "│   Capacity: 720 KB", "│ Modified: No", "│ Write Protected: No", "│   OEM: .KORV.",
                             "│   BPS: 512, SPT: 9, Heads: 2"})
        EXPECT_TRUE(logged(line)) << line;

    std::string copy = scratch.path("copy.st");
    ASSERT_TRUE(d.writeSector(0, 1, 1, std::vector<std::uint8_t>(512, 7).data()));
    ASSERT_TRUE(d.save(copy.c_str()));
    EXPECT_TRUE(logged("Saved: " + copy));
    EXPECT_FALSE(d.modified);
    EXPECT_EQ(d.path, copy);
    EXPECT_EQ(readFile(copy).size(), 737280u);
    EXPECT_FALSE(d.save(scratch.path("no/such/dir.st").c_str()));
    EXPECT_TRUE(logged("Cannot create file: "));
}

} // namespace
