// A crash of the host program at any moment: a child process runs a machine
// whose guest writes to floppy A (raw), floppy B (MSA), the ACSI disk and
// partition drive C through the chips' registers, with idle spells between
// bursts, and is killed with SIGKILL at random moments, many times. Every
// floppy image must then hold a state the drive really had (never a mix),
// at least the one it had after the last two idle seconds; no file is left
// that a later start would take for an image, and a later start clears the
// leftovers of a killed write-back; every ACSI and partition sector write the
// guest saw complete is in its file.
#include "../ChildReports.h"
#include "../machine/TestRom.h"
#include "chips/MFP68901.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "machine/Logger.h"
#include "machine/Scheduler.h"
#include "storage/ACSI.h"
#include "storage/FloppyDisk.h"
#include "storage/HDDDrives.h"
#include "storage/MsaImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kFloppySectors = 80 * 2 * 9;
constexpr std::uint32_t kHardSectors = 256;
constexpr std::uint32_t kBuffer = 0x20000;

// What the child tells the parent, one record per event.
enum Kind : std::uint8_t { FloppyWrite = 1, FloppyIdle = 2, HardWrite = 3 };
struct Record {
    std::uint8_t kind, device;
    std::uint16_t pad;
    std::uint32_t generation, sector;
};

// A sector that says which write made it: generation, sector, then a fill.
Bytes stamp(std::uint32_t generation, std::uint32_t sector)
{
    Bytes b(512, std::uint8_t(generation * 13 + sector));
    for (int i = 0; i < 4; i++) {
        b[std::size_t(i)] = std::uint8_t(generation >> (24 - 8 * i));
        b[std::size_t(4 + i)] = std::uint8_t(sector >> (24 - 8 * i));
    }
    return b;
}

std::uint32_t floppySector(std::uint32_t generation) { return generation * 37 % kFloppySectors; }
std::uint32_t hardSector(std::uint32_t generation) { return 1 + generation * 11 % (kHardSectors - 1); }

Bytes readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path &p, const Bytes &b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// The images as they are before the first run: every sector stamped with generation 0.
Bytes floppyImage()
{
    Bytes b;
    for (std::uint32_t s = 0; s < kFloppySectors; s++) {
        Bytes st = stamp(0, s);
        b.insert(b.end(), st.begin(), st.end());
    }
    b[11] = 0x00; // BPB: 512 bytes a sector, 1440 sectors, 9 a track, 2 sides
    b[12] = 0x02;
    b[19] = std::uint8_t(kFloppySectors);
    b[20] = std::uint8_t(kFloppySectors >> 8);
    b[24] = 9;
    b[25] = 0;
    b[26] = 2;
    b[27] = 0;
    return b;
}

// The partition image of drive C: the stamped sectors behind a FAT12 boot
// sector the drive can serve (one sector a cluster, one FAT sector each,
// one root directory sector); the guest's writes never reach sector 0.
Bytes partitionImage(Bytes sectors)
{
    std::fill(sectors.begin(), sectors.begin() + 512, 0);
    const std::uint8_t bpb[] = {0x00, 0x02, 1, 1, 0, 2, 16, 0, std::uint8_t(kHardSectors), kHardSectors >> 8, 0xF8, 1, 0};
    std::copy(std::begin(bpb), std::end(bpb), sectors.begin() + 11);
    return sectors;
}

// Guest side: the chips driven through their registers, as a driver would.
class Guest {
public:
    Guest(zelvor::AtariST &m, int pipe) : m(m), pipe(pipe) {}

    void report(Kind kind, int device, std::uint32_t generation, std::uint32_t sector)
    {
        Record r{kind, std::uint8_t(device), 0, generation, sector};
        if (write(pipe, &r, sizeof r) != sizeof r) _exit(3);
    }

    void fill(const Bytes &b)
    {
        for (std::size_t i = 0; i < b.size(); i++) m.write8(kBuffer + std::uint32_t(i), b[i]);
    }

    void dmaAddress()
    {
        m.write8(0xFF8609, std::uint8_t(kBuffer >> 16));
        m.write8(0xFF860B, std::uint8_t(kBuffer >> 8));
        m.write8(0xFF860D, std::uint8_t(kBuffer));
    }

    // One sector through the floppy controller's WRITE SECTOR on a drive.
    bool floppyWrite(int drive, std::uint32_t linear, const Bytes &data)
    {
        std::uint32_t track = linear / 18, side = linear / 9 % 2, sector = linear % 9 + 1;
        fill(data);
        m.write8(0xFF8800, 14);
        m.write8(0xFF8802, std::uint8_t((drive ? 0x02 : 0x04) | (side ? 0 : 1)));
        // One track register serves both drives: restore, then seek.
        fdc(0, 0x00, false);
        m.cpuController->runCycles(4000);
        fdc(3, std::uint8_t(track), false);
        fdc(0, 0x10, false);
        m.cpuController->runCycles(4000);
        dmaAddress();
        m.write16(0xFF8606, 0x90);
        m.write16(0xFF8606, 0x190);
        m.write16(0xFF8604, 1);
        fdc(2, std::uint8_t(sector), true);
        zelvor::FloppyDisk *disk = drive ? m.driveB : m.driveA;
        std::uint64_t before = disk->writeCount;
        fdc(0, 0xA0, true);
        m.cpuController->runCycles(4000);
        return disk->writeCount == before + 1;
    }

    // One sector through the ACSI controller; true once the guest saw it
    // complete: the interrupt line low and status 0.
    bool acsiWrite(std::uint32_t lba, const Bytes &data)
    {
        fill(data);
        const std::uint8_t cdb[6] = {0x0A, std::uint8_t(lba >> 16), std::uint8_t(lba >> 8), std::uint8_t(lba), 1, 0};
        for (int i = 0; i < 6; i++) {
            m.write16(0xFF8606, i == 0 ? 0x88 : 0x8A);
            m.write16(0xFF8604, cdb[i]);
        }
        dmaAddress();
        m.write16(0xFF8606, 0x198);
        m.write16(0xFF8604, 1);
        m.write16(0xFF8606, 0x10A);
        for (int i = 0; i < 20 && (m.mfp->regs[zelvor::MFP68901::GPIP] & 0x20); i++) m.cpuController->runCycles(1000);
        if (m.mfp->regs[zelvor::MFP68901::GPIP] & 0x20) return false;
        m.write16(0xFF8606, 0x8A);
        return (m.read16(0xFF8604) & 0xFF) == 0;
    }

    // One sector through the driver cartridge's BIOS sector call; true on D0 = 0.
    bool partitionWrite(std::uint32_t sector, const Bytes &data)
    {
        constexpr std::uint32_t sp = 0x7000;
        fill(data);
        m.write16(sp + 4, 1);
        m.write16(sp + 6, std::uint16_t(kBuffer >> 16));
        m.write16(sp + 8, std::uint16_t(kBuffer));
        m.write16(sp + 10, 1);
        m.write16(sp + 12, std::uint16_t(sector));
        m.write16(sp + 14, m.hdd->firstDrive);
        zelvor::setAddressRegister(7, sp);
        zelvor::setDataRegister(0, 0xFFFFFFFF);
        m.write8(0xFFF701, 'E');
        return zelvor::getDataRegister(0) == 0;
    }

private:
    void fdc(int reg, std::uint8_t value, bool write)
    {
        m.write16(0xFF8606, std::uint16_t((write ? 0x180 : 0x80) | reg << 1));
        m.write16(0xFF8604, value);
    }

    zelvor::AtariST &m;
    int pipe;
};

// The child: bursts of writes on every disk, then idle spells of more
// than two emulated seconds, forever (until killed).
[[noreturn]] void child(const fs::path &dir, int pipe, std::uint32_t start)
{
    zelvor::AtariST m;
    std::string rom = (dir / "loop.img").string();
    writeAll(rom, testrom::loopRom().bytes);
    if (!m.loadRom(rom.c_str())) _exit(4);
    m.reset(true);
    m.resume();
    m.acsi->acsiEnabled = true;
    if (!m.insertDiskA((dir / "a.st").c_str()) || !m.insertDiskB((dir / "b.msa").c_str())) _exit(5);
    m.driveB->setWriteProtected(false);
    if (!m.acsi->mountImage((dir / "hd.img").c_str()) || !m.hdd->loadDriveC((dir / "c.img").c_str())) _exit(6);
    Guest guest(m, pipe);
    const int fps = m.sched->framesPerSecond();
    std::mt19937 rng(start);
    std::uint32_t generation = start;
    for (;;) {
        int burst = 1 + int(rng() % 6);
        for (int i = 0; i < burst; i++) {
            generation++;
            for (int d = 0; d < 2; d++) {
                std::uint32_t s = floppySector(generation);
                if (!guest.floppyWrite(d, s, stamp(generation, s))) {
                    for (auto &l : zelvor::Logger::instance().lastLines(20)) fprintf(stderr, "%s\n", l.c_str());
                    _exit(7);
                }
                guest.report(FloppyWrite, d, generation, s);
            }
            std::uint32_t s = hardSector(generation);
            if (!guest.acsiWrite(s, stamp(generation, s))) _exit(8);
            guest.report(HardWrite, 0, generation, s);
            if (!guest.partitionWrite(s, stamp(generation, s))) _exit(9);
            guest.report(HardWrite, 1, generation, s);
            m.runFrame();
        }
        // More than two idle seconds of emulated time: both floppies must be
        // in their files now. Seconds at the frame rate the machine has now:
        // some runs switch it from 50 to 60 Hz, and two seconds of 50 Hz
        // frames then fall short of two seconds at 60 Hz.
        const std::uint64_t idleFrom = m.sched->clock;
        const std::uint64_t idleCycles =
            std::uint64_t(2 * m.sched->framesPerSecond() + 8) * std::uint64_t(m.sched->frameCycles);
        for (int f = 0; f < 20 * fps && m.sched->clock - idleFrom < idleCycles; f++) m.runFrame();
        guest.report(FloppyIdle, 0, generation, 0);
    }
}

// Applies the run's write of generation g to a floppy state.
void applyFloppyWrite(Bytes &state, std::uint32_t g)
{
    std::uint32_t s = floppySector(g);
    Bytes st = stamp(g, s);
    std::copy(st.begin(), st.end(), state.begin() + std::ptrdiff_t(s) * 512);
}

// state is the image as the run began, before its write start + 1: the
// generation after which the image equals the drive's state, or -1 when it
// holds no state the drive ever had.
std::int64_t floppyState(const Bytes &image, std::uint32_t start, std::uint32_t last, Bytes state)
{
    for (std::uint32_t g = start;; g++) {
        if (image == state) return g;
        if (g == last) return -1;
        applyFloppyWrite(state, g + 1);
    }
}

Bytes unpackMsa(const Bytes &file)
{
    std::uint64_t size = zelvor::msaExpectedSize(file.data(), file.size());
    Bytes out(size);
    if (!size || zelvor::msaDecode(file.data(), file.size(), out.data(), out.size()) != size) return {};
    return out;
}

TEST(CrashKill, ImagesSurviveSigkillAtAnyMoment)
{
    char tmpl[] = "/tmp/korvalden_kill_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const Bytes floppy = floppyImage();
    zelvor::MsaHeader header{9, 2, 0, 79};
    writeAll(dir / "a.st", floppy);
    writeAll(dir / "b.msa", zelvor::msaEncode(floppy.data(), floppy.size(), header));
    Bytes hard;
    for (std::uint32_t s = 0; s < kHardSectors; s++) {
        Bytes st = stamp(0, s);
        hard.insert(hard.end(), st.begin(), st.end());
    }
    writeAll(dir / "hd.img", hard);
    writeAll(dir / "c.img", partitionImage(hard));

    // Per floppy, the image as the next run starts with it.
    Bytes state[2] = {floppy, floppy};
    std::map<std::uint32_t, std::uint32_t> seen[2]; // hard disks: sector -> generation seen complete
    std::uint32_t generation = 0;
    std::mt19937 rng(25);
    int idleSpells = 0, killsInWriteBack = 0;
    const int kRuns = 24;
    for (int run = 0; run < kRuns; run++) {
        childreports::Child running([&](int reports) { child(dir, reports, generation); });
        ASSERT_TRUE(running.started());
        // Read what the child reports until the moment picked for the kill.
        std::vector<Record> records;
        auto readRecords = [&](int timeout) {
            running.takeReports<Record>(timeout, [&](const Record &r) { records.push_back(r); });
        };
        // Every fourth run waits for an idle spell first, so slow builds too
        // see write-backs and kills right after them.
        auto now = std::chrono::steady_clock::now;
        auto killAt = now() + std::chrono::milliseconds(100 + rng() % 900);
        if (run % 4 == 3) {
            auto limit = now() + std::chrono::seconds(120);
            auto idle = [&] {
                return std::any_of(records.begin(), records.end(), [](const Record &r) { return r.kind == FloppyIdle; });
            };
            while (!idle() && now() < limit) readRecords(5);
            killAt = now() + std::chrono::milliseconds(rng() % 300);
        }
        while (now() < killAt) readRecords(5);
        const int status = running.kill();
        ASSERT_NE(status, -1) << "no child to wait for";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
        readRecords(0);

        // Each run's writes are generation + 1 onwards.
        std::uint32_t issued = generation, idleAt = generation;
        for (const Record &r : records) {
            if (r.kind == FloppyWrite) issued = std::max(issued, r.generation);
            if (r.kind == FloppyIdle) {
                idleAt = r.generation;
                idleSpells++;
            }
            if (r.kind == HardWrite) seen[r.device][r.sector] = r.generation;
        }
        // The write after the last one reported may have reached the drive.
        std::uint32_t upTo = issued + 1;

        for (int d = 0; d < 2; d++) {
            fs::path file = dir / (d ? "b.msa" : "a.st");
            Bytes image = d ? unpackMsa(readAll(file)) : readAll(file);
            ASSERT_EQ(image.size(), floppy.size()) << "run " << run << " drive " << d;
            std::int64_t g = floppyState(image, generation, upTo, state[d]);
            ASSERT_GE(g, 0) << "run " << run << ": drive " << d << " holds a state it never had";
            EXPECT_GE(std::uint64_t(g), idleAt) << "run " << run << ": drive " << d
                                                << " lost writes followed by two idle seconds";
            for (std::uint32_t k = generation + 1; k <= std::uint32_t(g); k++) applyFloppyWrite(state[d], k);
        }
        for (int d = 0; d < 2; d++) {
            Bytes image = readAll(dir / (d ? "c.img" : "hd.img"));
            ASSERT_EQ(image.size(), hard.size()) << "run " << run;
            for (const auto &[sector, gen] : seen[d]) {
                const std::uint8_t *p = image.data() + std::size_t(sector) * 512;
                std::uint32_t inFile = std::uint32_t(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
                EXPECT_GE(inFile, gen) << "run " << run << ": " << (d ? "partition" : "ACSI") << " sector "
                                       << sector << " reported written is not in the file";
                EXPECT_LE(inFile, upTo);
            }
        }

        // Only the images and the ROM, or a hidden temporary file of a
        // killed write-back, which no image name matches.
        for (const auto &e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name == "a.st" || name == "b.msa" || name == "hd.img" || name == "c.img" || name == "loop.img")
                continue;
            killsInWriteBack++;
            EXPECT_EQ(name[0], '.') << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        }
        generation = upTo; // the next child's writes come after every one of these
    }

    // A later start clears what killed write-backs left behind.
    {
        zelvor::AtariST m;
        ASSERT_TRUE(m.insertDiskA((dir / "a.st").c_str()));
        ASSERT_TRUE(m.insertDiskB((dir / "b.msa").c_str()));
    }
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.st", "b.msa", "c.img", "hd.img", "loop.img"}));
    EXPECT_GT(idleSpells, 0) << "no run reached an idle spell";
    std::cout << kRuns << " kills, " << idleSpells << " idle spells, " << killsInWriteBack
              << " temporary files left by killed write-backs\n";
    fs::remove_all(dir);
}

} // namespace
