// The ACSI hard disk driven through the DMA chip's registers as a hard-disk
// driver drives it: command bytes with A1, the status byte, DMA blocks in
// both directions, sense data in both forms, and the image at mount.
#include "chips/MFP68901.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"
#include "storage/ACSI.h"
#include "storage/DMAController.h"
#include "HostRestrictions.h"
#include "HostTools.h"
#include "../machine/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zelvor::AtariST;
using zelvor::MFP68901;
using Bytes = std::vector<std::uint8_t>;
using storagetest::readImage;

namespace {

// Drives the disk controller of a whole emulated machine through its bus and checks the result in
// three places: the status byte, the RAM at kBuffer and the image file on the host. The usual path
// is command(), status(), dma(), then memory() or readImage(). No test here runs the machine's
// clock, so transferComplete() is called by hand where the DMA event would end a block. Test
// images carry the sector number plus one in their bytes, so a block from the wrong sector shows
// at once.
constexpr std::uint32_t kBuffer = 0x20000;

// Matches part of a line anywhere in the kept log, so tests clear the logger before the step they
// ask about; otherwise a line from an earlier mount would satisfy them.
bool logged(const std::string &text)
{
    for (auto &l : zelvor::Logger::instance().lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

using storagetest::Unprivileged;

// Gives a test its own machine and its own temporary directory. The controller is enabled but has
// no image until the test mounts one.
class Acsi : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/korvalden_acsi_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // mkdtemp makes the directory for its owner alone. The read-only tests mount as another
        // user, who must be able to pass through it.
        chmod(tmpl, 0755);
        m.acsi->acsiEnabled = true;
    }
    void TearDown() override
    {
        // The image is let go before its file is deleted.
        m.acsi->unmountImage();
        fs::remove_all(dir);
    }
    // An image whose sector n is filled with the byte n + 1 (sector 0 too,
    // so the mount leaves it alone).
    fs::path image(const std::string &name, std::uint32_t sectors)
    {
        fs::path p = dir / name;
        std::ofstream out(p, std::ios::binary);
        // The fill byte wraps: sector 150 holds 151, but sector 255 holds 0. Content checks have
        // to stay below that or allow for it.
        for (std::uint32_t s = 0; s < sectors; s++) out << std::string(512, char(s + 1));
        return p;
    }
    // resize_file extends the empty file with zeros and writes no data, so even huge images cost
    // next to no disk space where sparse files are supported.
    fs::path zeros(const std::string &name, std::uint64_t sectors)
    {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, sectors * 512);
        return p;
    }
    // The controller's line is active low on GPIP bit 5, so a clear bit means an interrupt is
    // asserted.
    bool irq() { return (m.mfp->regs[MFP68901::GPIP] & 0x20) == 0; }
    // The first byte carries the target in its top three bits, so opcodes
    // from $20 on need the ICD marker before them.
    void command(const Bytes &bytes)
    {
        // An opcode such as $28 sent as a first byte would be read as target 1, since $28 >> 5 is
        // 1. The marker $1F is itself a first byte for target 0.
        bool icd = !bytes.empty() && bytes[0] >= 0x20;
        if (icd) {
            m.write16(0xFF8606, 0x88);
            m.write16(0xFF8604, 0x1F);
        }
        for (std::size_t i = 0; i < bytes.size(); i++) {
            // $88 and $8A differ in bit 1, which is A1. It is low for the byte that starts a
            // command and high for the rest; after the marker the command has already begun, so
            // the opcode goes out with A1 high too.
            m.write16(0xFF8606, i == 0 && !icd ? 0x88 : 0x8A);
            m.write16(0xFF8604, bytes[i]);
        }
    }
    // Selects the controller's register with A1 high and reads it. The mode stays in the command
    // phase, so a pending block is not started.
    std::uint8_t status()
    {
        m.write16(0xFF8606, 0x8A);
        return std::uint8_t(m.read16(0xFF8604));
    }
    // Leaves the command phase: the controller moves its block.
    void dma(bool toDevice, std::uint32_t addr = kBuffer)
    {
        m.write8(0xFF8609, std::uint8_t(addr >> 16));
        m.write8(0xFF860B, std::uint8_t(addr >> 8));
        m.write8(0xFF860D, std::uint8_t(addr));
        // This write starts the transfer, so the address has to be complete before it. Leaving out
        // $80 ends the command phase, and $100 sets the direction from memory to disk.
        m.write16(0xFF8606, toDevice ? 0x10A : 0x0A);
    }
    Bytes memory(std::size_t n, std::uint32_t addr = kBuffer)
    {
        Bytes b;
        for (std::size_t i = 0; i < n; i++) b.push_back(m.peek8(addr + std::uint32_t(i)));
        return b;
    }
    // The default length covers more than the largest block read back here, so bytes that a
    // transfer left alone keep the fill value.
    void fill(std::uint8_t v, std::size_t n = 0x2000)
    {
        for (std::size_t i = 0; i < n; i++) m.write8(kBuffer + std::uint32_t(i), v);
    }
    AtariST m;
    fs::path dir;
};

// Runs one list of commands against a single mount and compares status, data and DMA address after
// each. The steps depend on their order: a request for sense reports what the command before it
// left behind.
TEST_F(Acsi, CommandAndSenseTable)
{
    ASSERT_TRUE(m.acsi->mountImage(image("disk.img", 100).c_str()));
    const Bytes inquiryText = {'K', 'o', 'r', 'v', 'a', 'l', 'd', 'e', 'n', ' ', 'A', 'C', 'S', 'I',
                               ' ', 'H', 'a', 'r', 'd', 'D', 'i', 's', 'k', ' ', '1', '.', '0', '0'};
    // The fifth byte, $1F, counts the bytes after itself: 31, which with the first five makes 36,
    // the 8 bytes here plus the 28 of text.
    Bytes inquiry = {0x00, 0x00, 0x01, 0x00, 0x1F, 0x00, 0x00, 0x00};
    inquiry.insert(inquiry.end(), inquiryText.begin(), inquiryText.end());
    Bytes inquiry40 = inquiry;
    // A request for more than the 36 bytes there are is padded with zeros up to the length asked
    // for.
    inquiry40.insert(inquiry40.end(), 4, 0);
    Bytes lun1 = inquiry;
    // The logical unit sits in the top three bits of CDB byte 1. INQUIRY answers for a unit that
    // does not exist with $7F in place of the device type, and still with good status, while a
    // READ of unit 2 fails below.
    lun1[0] = 0x7F;
    struct Step {
        const char *what;
        Bytes cdb;
        std::uint8_t status;
        Bytes data; // what a DMA read then brings, when anything
    };
    // The image has 100 sectors, so READ CAPACITY gives 99, the last sector, while MODE SENSE
    // gives the count, 100. Short sense sets $80 when an address comes with the code: $21 for a
    // sector out of range becomes $A1, followed by sector 99. An opcode that is not known leaves
    // no address, so its extended form starts with $70, not $F0.
    const std::vector<Step> steps = {
        {"test unit ready", {0x00, 0, 0, 0, 0, 0}, 0, {}},
        {"inquiry of 40 bytes", {0x12, 0, 0, 0, 40, 0}, 0, inquiry40},
        {"inquiry of logical unit 1", {0x12, 0x20, 0, 0, 36, 0}, 0, lun1},
        {"read capacity", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 99, 0, 0, 2, 0}},
        {"mode sense page 0", {0x1A, 0, 0x00, 0, 16, 0}, 0,
         {0x00, 0x0E, 0x00, 0x08, 0x00, 0, 0, 100, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {"two sectors from the last one", {0x08, 0, 0, 99, 2, 0}, 2, {}},
        {"short sense", {0x03, 0, 0, 0, 4, 0}, 0, {0xA1, 0, 0, 99}},
        {"extended sense", {0x03, 0, 0, 0, 18, 0}, 0,
         {0xF0, 0, 0x05, 0, 0, 0, 99, 0x0E, 0, 0, 0, 0, 0x21, 0, 0, 0, 0, 0}},
        {"a sense length of 0 is the short form", {0x03, 0, 0, 0, 0, 0}, 0, {0xA1, 0, 0, 99}},
        {"mode sense page 1", {0x1A, 0, 0x01, 0, 16, 0}, 2, {}},
        {"its sense", {0x03, 0, 0, 0, 4, 0}, 0, {0x24, 0, 0, 0}},
        {"logical unit 2", {0x08, 0x40, 0, 1, 1, 0}, 2, {}},
        {"its sense", {0x03, 0, 0, 0, 4, 0}, 0, {0x25, 0, 0, 0}},
        {"unknown opcode", {0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, {}},
        {"its sense", {0x03, 0, 0, 0, 18, 0}, 0, {0x70, 0, 0x05, 0, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}},
        {"seek past the end", {0x0B, 0, 0, 200, 0, 0}, 2, {}},
        {"its sense", {0x03, 0, 0, 0, 4, 0}, 0, {0xA1, 0, 0, 200}},
        {"format leaves the image", {0x04, 0, 0, 0, 0, 0}, 0, {}},
        {"the sense is cleared", {0x03, 0, 0, 0, 4, 0}, 0, {0, 0, 0, 0}},
        {"read of 6 bytes", {0x08, 0, 0, 5, 1, 0}, 0, Bytes(512, 6)},
        {"read of 10 bytes", {0x28, 0, 0, 0, 0, 7, 0, 0, 2, 0}, 0, [] {
             // Sectors 7 and 8 are filled with 8 and 9, so the order of the two blocks is checked
             // as well.
             Bytes b(512, 8);
             b.insert(b.end(), 512, 9);
             return b;
         }()},
    };
    for (const Step &s : steps) {
        // $EE marks the buffer, so a step without data can show that memory was left alone.
        fill(0xEE);
        command(s.cdb);
        EXPECT_TRUE(irq()) << s.what << ": every byte is answered";
        EXPECT_EQ(status(), s.status) << s.what;
        // The DMA is started even after a failed command, to prove that no old block is still
        // waiting.
        dma(false);
        if (!s.data.empty()) {
            EXPECT_EQ(memory(s.data.size()), s.data) << s.what;
            // The address counter moves by the bytes delivered, not by whole sectors: 4 bytes of
            // sense leave it at $20004, two sectors at $20400.
            EXPECT_EQ(m.read8(0xFF860D) | m.read8(0xFF860B) << 8 | m.read8(0xFF8609) << 16,
                      int(kBuffer + s.data.size()))
                << s.what << ": the DMA address advances";
        } else {
            EXPECT_EQ(m.peek8(kBuffer), 0xEE) << s.what << ": nothing moves";
        }
    }
}

// Each failure as the ST's driver meets it: the short form gives the code
// alone, the extended one the code in byte 12 and its sense key in byte 2.
TEST_F(Acsi, ExtendedSenseCarriesTheKeyOfItsCode)
{
    struct Case {
        const char *what;
        std::uint8_t code, key;
        bool addressed; // the failing command set the sense address
    };
    const Case cases[] = {
        {"a good read", 0x00, 0, true},
        {"a read the image cannot give", 0x01, 3, true},
        {"a write the host refuses", 0x03, 3, true},
        {"an unknown opcode", 0x20, 5, false},
        {"a read past the end", 0x21, 5, true},
        {"an unknown mode page", 0x24, 5, false},
        {"logical unit 2", 0x25, 5, false},
        {"a write to a read-only image", 0x27, 7, true},
    };
    for (const Case &c : cases) {
        // A fresh image per case keeps the cut made for one failure from reaching the next. With
        // 200 sectors, 150 is in range and 250 is not.
        const fs::path p = image(std::string("disk-") + std::to_string(c.code) + ".img", 200);
        if (c.code == 0x27) {
            fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            // The change of user lasts to the end of this branch, which is long enough for the
            // mount. The later WRITE is refused because the image was opened read-only, whoever
            // the process is by then.
            Unprivileged user;
            ASSERT_TRUE(user.ok());
            ASSERT_TRUE(m.acsi->mountImage(p.c_str()));
        } else {
            ASSERT_TRUE(m.acsi->mountImage(p.c_str())) << c.what;
        }
        fill(0x99, 512);
        switch (c.code) {
        case 0x00: command({0x08, 0, 0, 150, 1, 0}); break;
        case 0x01:
            // The file is cut after the mount, so sector 150 still passes the controller's range
            // check but the host has no data for it. The failure shows in the status before any
            // DMA.
            fs::resize_file(p, 100 * 512);
            command({0x08, 0, 0, 150, 1, 0});
            break;
        case 0x03: {
            // Sector 150 starts at byte 76800, beyond the limit of 65536. The command itself is
            // accepted and the block fails when it is written, so the DMA must run while the limit
            // is in force.
            storagetest::FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.ok());
            command({0x0A, 0, 0, 150, 1, 0});
            dma(true);
            break;
        }
        case 0x20: command({0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0}); break;
        case 0x21: command({0x08, 0, 0, 250, 1, 0}); break;
        case 0x24: command({0x1A, 0, 0x01, 0, 16, 0}); break;
        case 0x25: command({0x08, 0x40, 0, 1, 1, 0}); break;
        case 0x27: command({0x0A, 0, 0, 150, 1, 0}); break;
        }
        EXPECT_EQ(status(), c.code ? 2 : 0) << c.what;
        // The refused write has already moved its block inside the switch; the other cases start
        // their DMA here.
        if (c.code != 0x03) dma(false);
        // Ends the block before the next command, as the DMA event would.
        m.acsi->transferComplete();
        const std::uint8_t lba = c.code == 0x21 ? 250 : 150;
        // A command that failed before its sector number counted reports address 0.
        const std::uint8_t a = c.addressed ? lba : 0;
        command({0x03, 0, 0, 0, 18, 0});
        dma(false);
        // Bit 7 of the first byte says that the address is valid. For the read past the end this
        // gives $F0, key 5, address 250 and code $21.
        EXPECT_EQ(memory(18), (Bytes{std::uint8_t(c.addressed ? 0xF0 : 0x70), 0, c.key, 0, 0, 0, a, 0x0E, 0, 0, 0, 0,
                                     c.code, 0, 0, 0, 0, 0}))
            << c.what;
        m.acsi->transferComplete();
        // The same failure is asked for a second time, so reading the sense must not clear it.
        command({0x03, 0, 0, 0, 4, 0});
        dma(false);
        // The short form of the same case is $A1, 0, 0, 250.
        EXPECT_EQ(memory(4), (Bytes{std::uint8_t(c.code | (c.addressed ? 0x80 : 0)), 0, 0, a}))
            << c.what << ": the short form is the code alone";
        m.acsi->transferComplete();
        m.acsi->unmountImage();
    }
}

// Follows the interrupt line and the first byte's rules through one machine. The line is set high
// by hand before several steps, so that a low level afterwards can only come from the step under
// test.
TEST_F(Acsi, TargetsMarkersAndInterrupts)
{
    m.mfp->setGpipBit(5, true);
    // Without an image every command ends with check condition, silently.
    command({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(status(), 2);
    EXPECT_FALSE(irq());
    ASSERT_TRUE(m.acsi->mountImage(image("disk.img", 40).c_str()));
    // Target 1 ($20 and up) is not this controller.
    m.write16(0xFF8606, 0x88);
    // $3F is target 1 with the marker's opcode in its low five bits, so a controller that ignored
    // the target bits would take it for the ICD marker.
    m.write16(0xFF8604, 0x3F);
    EXPECT_FALSE(irq()) << "first byte for target 1 ignored";
    // The ICD marker, then a 10-byte READ with A1 high from its first byte.
    fill(0);
    m.write16(0xFF8606, 0x88);
    m.write16(0xFF8604, 0x1F);
    for (std::uint8_t b : Bytes{0x28, 0, 0, 0, 0, 3, 0, 0, 1, 0}) {
        m.write16(0xFF8606, 0x8A);
        m.write16(0xFF8604, b);
    }
    EXPECT_EQ(status(), 0);
    dma(false);
    // Sector 3 is filled with 4.
    EXPECT_EQ(memory(512), Bytes(512, 4));
    EXPECT_TRUE(m.acsi->isTransferPending());
    EXPECT_FALSE(irq()) << "the completion interrupt waits for the DMA event";
    m.acsi->transferComplete();
    EXPECT_TRUE(irq());
    // Right after the opcode a byte with A1 low is still CDB byte 1.
    fill(0);
    // The second byte has A1 low and the value 0, which looks just like the start of TEST UNIT
    // READY. It must be taken as byte 1 of the READ, or the four bytes that follow would not bring
    // sector 5.
    for (std::uint8_t b : Bytes{0x08, 0x00}) {
        m.write16(0xFF8606, 0x88);
        m.write16(0xFF8604, b);
    }
    for (std::uint8_t b : Bytes{0, 5, 1, 0}) {
        m.write16(0xFF8606, 0x8A);
        m.write16(0xFF8604, b);
    }
    EXPECT_EQ(status(), 0);
    dma(false);
    EXPECT_EQ(memory(512), Bytes(512, 6));
    m.acsi->transferComplete();
    // A READ of no sectors succeeds; its DMA start moves nothing and raises nothing.
    command({0x08, 0, 0, 1, 0, 0});
    EXPECT_EQ(status(), 0);
    m.mfp->setGpipBit(5, true);
    fill(0xEE);
    dma(false);
    // The fill value is still there, so no block was left from the sector read before.
    EXPECT_EQ(m.peek8(kBuffer), 0xEE);
    EXPECT_FALSE(m.acsi->isTransferPending());
    // A read block taken with the write direction moves nothing.
    command({0x08, 0, 0, 1, 1, 0});
    m.mfp->setGpipBit(5, true);
    // The READ has a block ready, but $100 in the mode asks for the other direction.
    dma(true);
    EXPECT_EQ(m.peek8(kBuffer), 0xEE);
    EXPECT_FALSE(irq());
    // Disabled: the byte is not taken and the line is left alone.
    m.acsi->acsiEnabled = false;
    m.mfp->setGpipBit(5, true);
    // Calls the controller directly with A1 low and opcode 0, a byte that would begin a command if
    // the controller were enabled.
    m.acsi->writeCommandByte(0, 0x00);
    EXPECT_FALSE(irq());
}

// Checks writes by opening the file a second time while it is still mounted, so a block has to
// reach the host file with its DMA and not wait for the unmount.
TEST_F(Acsi, WritesReachTheImage)
{
    fs::path p = image("disk.img", 20);
    ASSERT_TRUE(m.acsi->mountImage(p.c_str()));
    fill(0x77, 1024);
    command({0x0A, 0, 0, 4, 2, 0});
    EXPECT_EQ(status(), 0);
    dma(true);
    // A WRITE has two statuses: the first accepts the command, this one reports how the data went.
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(readImage(p, 4 * 512, 1024), Bytes(1024, 0x77));
    EXPECT_EQ(readImage(p, 6 * 512, 1), Bytes(1, 7)) << "the next sector untouched";

    // A WRITE whose data never came is dropped by the next command: its
    // block must not land where that command left the file.
    fill(0x55, 1024);
    command({0x0A, 0, 0, 10, 1, 0});
    command({0x08, 0, 0, 2, 1, 0});
    // The direction fits the abandoned WRITE but not the READ that replaced it, so neither sector
    // 10 nor sector 2 may change.
    dma(true);
    EXPECT_EQ(readImage(p, 10 * 512, 512), Bytes(512, 11));
    EXPECT_EQ(readImage(p, 2 * 512, 512), Bytes(512, 3));

    // Out of range writes are refused at the command.
    command({0x2A, 0, 0, 0, 0, 19, 0, 0, 2, 0});
    EXPECT_EQ(status(), 2);
    dma(true);
    EXPECT_EQ(fs::file_size(p), 20u * 512);
}

// Covers what a mount accepts and what it writes: a blank image gets a root sector, a used one
// stays as it is, and a wrong size or a file that is not regular is refused.
TEST_F(Acsi, MountChecksAndTheBlankImage)
{
    struct Case {
        std::uint64_t sectors;
        const char *id;
        std::uint32_t length;
    };
    // The partition starts at sector 1, so it is one sector shorter than the disk. The two sizes
    // lie on either side of the change of type: 32767 sectors are still GEM, 65535 are BGM.
    for (Case c : {Case{65536, "BGM", 0xFFFF}, Case{32768, "GEM", 0x7FFF}}) {
        fs::path p = zeros("blank.img", c.sectors);
        zelvor::Logger::instance().clear();
        ASSERT_TRUE(m.acsi->mountImage(p.c_str()));
        EXPECT_TRUE(logged("ACSI: Empty disk detected, creating minimal partition table"));
        Bytes root = readImage(p, 0, 512);
        Bytes want(512, 0);
        auto be = [&want](int at, std::uint32_t v) {
            for (int i = 0; i < 4; i++) want[at + i] = std::uint8_t(v >> (24 - 8 * i));
        };
        // The root sector keeps its numbers big-endian: the disk size at $1C2, then one partition
        // entry of flag, three letters, start and length. Flag $81 means present and bootable. All
        // other bytes must stay zero.
        be(0x1C2, std::uint32_t(c.sectors));
        want[0x1C6] = 0x81;
        want[0x1C7] = std::uint8_t(c.id[0]);
        want[0x1C8] = std::uint8_t(c.id[1]);
        want[0x1C9] = std::uint8_t(c.id[2]);
        be(0x1CA, 1);
        be(0x1CE, c.length);
        EXPECT_EQ(root, want) << c.id;
        EXPECT_EQ(m.acsi->sectorCount(), c.sectors);
        m.acsi->unmountImage();
        fs::remove(p);
    }
    // Data in sector 0: the image is not touched.
    fs::path used = zeros("used.img", 64);
    {
        // Opened for reading and writing, since writing alone would cut the file to nothing. Byte
        // 300 lies outside the partition entries, so one nonzero byte anywhere in the sector is
        // meant to count as data.
        std::fstream f(used, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(300);
        f.put(1);
    }
    zelvor::Logger::instance().clear();
    ASSERT_TRUE(m.acsi->mountImage(used.c_str()));
    EXPECT_TRUE(logged("ACSI: Disk already has data, not initializing"));
    Bytes want(512, 0);
    want[300] = 1;
    EXPECT_EQ(readImage(used, 0, 512), want);
    EXPECT_STREQ(m.acsi->imagePath(), used.c_str());

    // Sizes that are no whole number of sectors, and missing files.
    fs::path odd = dir / "odd.img", empty = dir / "empty.img";
    // 1000 is not a multiple of 512. The empty file's size is one, but with no sectors it is
    // refused as well.
    std::ofstream(odd, std::ios::binary) << std::string(1000, 'x');
    std::ofstream(empty, std::ios::binary).close();
    for (const fs::path &p : {odd, empty}) {
        zelvor::Logger::instance().clear();
        EXPECT_FALSE(m.acsi->mountImage(p.c_str())) << p;
        EXPECT_TRUE(logged("ACSI: Invalid image size")) << p;
        EXPECT_FALSE(m.acsi->isMounted());
        EXPECT_EQ(m.acsi->imagePath(), nullptr);
    }
    EXPECT_FALSE(m.acsi->mountImage((dir / "missing.img").c_str()));
    EXPECT_EQ(fs::file_size(odd), 1000u);

    // What is not a regular file is refused without waiting for a writer.
    fs::create_directory(dir / "folder");
    // Opening a pipe to read normally blocks until someone writes, so a mount that simply opened
    // it would hang the test here.
    ASSERT_EQ(mkfifo((dir / "pipe.img").c_str(), 0644), 0);
    const std::pair<fs::path, const char *> others[] = {
        {dir / "folder", "a folder"}, {dir / "pipe.img", "a named pipe"}, {"/dev/zero", "a device"}};
    for (const auto &[p, kind] : others) {
        zelvor::Logger::instance().clear();
        EXPECT_FALSE(m.acsi->mountImage(p.c_str())) << p;
        EXPECT_TRUE(logged(std::string("ACSI: Cannot open image, not a regular file (") + kind + "): " + p.string()))
            << p;
        EXPECT_FALSE(m.acsi->isMounted());
    }
}

// A sector number has 32 bits in the 10-byte commands, READ CAPACITY and the
// root sector: the largest image they address is taken, a larger one is
// refused before anything is written into it. The files are sparse.
TEST_F(Acsi, ImagesPastWhatTheControllerAddresses)
{
    struct Case {
        std::uint64_t sectors;
        bool taken;
    };
    // In 32 bits a count of 2^32 would turn into 0 and 2^32 + 1000 into a believable 1000, so the
    // check has to be made on the full 64-bit count.
    for (Case c : {Case{0xFFFFFFFFull, true}, Case{1ull << 32, false}, Case{(1ull << 32) + 1000, false}}) {
        const fs::path p = dir / "huge.img";
        std::ofstream(p, std::ios::binary).close();
        std::error_code ec;
        fs::resize_file(p, c.sectors * 512, ec);
        // Not every host file system can hold a file of about 2 TiB, so a failed resize skips the
        // test instead of failing it.
        if (ec) GTEST_SKIP() << "no sparse file of " << c.sectors << " sectors here: " << ec.message();
        zelvor::Logger::instance().clear();
        ASSERT_EQ(m.acsi->mountImage(p.c_str()), c.taken) << c.sectors;
        if (c.taken) {
            EXPECT_EQ(m.acsi->sectorCount(), 0xFFFFFFFFu);
            EXPECT_EQ(readImage(p, 0x1C2, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "the root sector's size";
            command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            dma(false);
            // The last sector is one below the count, hence $FFFFFFFE, followed by the sector size
            // of 512.
            EXPECT_EQ(memory(8), (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 2, 0})) << "READ CAPACITY: the last sector";
        } else {
            EXPECT_TRUE(logged("ACSI: Image too large, " + std::to_string(c.sectors) +
                               " sectors; the controller addresses 4294967295: " + p.string()))
                << c.sectors;
            EXPECT_EQ(readImage(p, 0, 512), Bytes(512, 0)) << "nothing written into a refused image";
        }
        m.acsi->unmountImage();
        fs::remove(p);
    }
}

// Mounts a used and a blank image without write permission, then checks that reads work, that both
// WRITE forms are refused and that neither file changes.
TEST_F(Acsi, ReadOnlyImages)
{
    fs::path used = image("used.img", 8), blank = zeros("blank.img", 64);
    for (const fs::path &p : {used, blank})
        fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Bytes usedBefore = readImage(used, 0, 8 * 512);
    struct Case {
        fs::path path;
        const char *log;
    };
    for (const Case &c : {Case{used, "ACSI: Disk already has data, not initializing"},
                          Case{blank, "ACSI: Empty disk detected, read-only: no partition table written"}}) {
        zelvor::Logger::instance().clear();
        {
            // Root would get write access in spite of the permission bits, so the mount runs as
            // another user. The inner block ends that before the checks.
            Unprivileged user;
            ASSERT_TRUE(user.ok());
            // The second mount takes the place of the first; nothing is unmounted in between.
            ASSERT_TRUE(m.acsi->mountImage(c.path.c_str())) << c.path;
        }
        EXPECT_TRUE(m.acsi->isReadOnly());
        EXPECT_TRUE(logged("ACSI: Image " + c.path.string() + " opened read-only")) << c.path;
        EXPECT_TRUE(logged(c.log)) << c.path;
        EXPECT_TRUE(logged("ACSI: Mounted image " + c.path.string())) << c.path;
    }
    EXPECT_EQ(readImage(blank, 0, 512), Bytes(512, 0)) << "nothing written to the blank image";

    // Reads work; a WRITE fails at once as on a write-protected drive, with
    // the interrupt of its last command byte and nothing to move.
    {
        Unprivileged user;
        // The loop ended with the blank image mounted, so the used one is mounted again for the
        // commands below.
        ASSERT_TRUE(m.acsi->mountImage(used.c_str()));
    }
    command({0x08, 0, 0, 2, 1, 0});
    EXPECT_EQ(status(), 0);
    dma(false);
    EXPECT_EQ(memory(512), Bytes(512, 3));
    m.acsi->transferComplete();
    command({0x1A, 0, 0, 0, 16, 0});
    dma(false);
    // Bit 7 of the third byte is the write-protect flag. The same byte is 0 for the writable image
    // in the command table.
    EXPECT_EQ(memory(4), (Bytes{0x00, 0x0E, 0x80, 0x08})) << "MODE SENSE: write-protected";
    m.acsi->transferComplete();
    fill(0x99, 512);
    for (const Bytes &write : {Bytes{0x0A, 0, 0, 2, 1, 0}, Bytes{0x2A, 0, 0, 0, 0, 2, 0, 0, 1, 0}}) {
        command(write);
        EXPECT_EQ(status(), 2);
        EXPECT_TRUE(irq());
        dma(true);
        // On a writable image the status after the command is good and a block is expected; here
        // the command ends at once with check condition.
        EXPECT_FALSE(m.acsi->isTransferPending()) << "no data phase";
        command({0x03, 0, 0, 0, 4, 0});
        dma(false);
        // $A7 is code $27 with the address bit $80, and the last byte is sector 2. Both WRITE
        // forms must report the same.
        EXPECT_EQ(memory(4), (Bytes{0xA7, 0, 0, 2})) << "write protected, at the WRITE's address";
        m.acsi->transferComplete();
    }
    EXPECT_EQ(readImage(used, 0, 8 * 512), usedBefore);
}

// Lets the host refuse one write and accept the next, to show that the failure reaches the status
// and that the controller recovers from it.
TEST_F(Acsi, AFailedFlushFailsTheWrite)
{
    fs::path p = image("disk.img", 200);
    ASSERT_TRUE(m.acsi->mountImage(p.c_str()));
    fill(0x99, 512);
    std::uint8_t high, low;
    {
        // The limit of 65536 bytes falls at sector 128. Sector 150 at byte 76800 lies beyond it,
        // sector 100 at 51200 below it.
        storagetest::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        command({0x0A, 0, 0, 150, 1, 0});
        dma(true);
        // Read after the DMA, because the command alone is accepted; the host's refusal is known
        // once the block is written. Both statuses are kept and compared after the limit has
        // ended.
        high = status();
        m.acsi->transferComplete();
        command({0x0A, 0, 0, 100, 1, 0});
        dma(true);
        low = status();
    }
    EXPECT_EQ(high, 2);
    EXPECT_EQ(low, 0);
    command({0x03, 0, 0, 0, 4, 0});
    dma(false);
    // $80 is code 0 with a valid address, so the good WRITE to sector 100 has replaced the sense
    // of the failed one.
    EXPECT_EQ(memory(4), (Bytes{0x80, 0, 0, 100})) << "the sense of the last WRITE: good";
    // The refused block must not reach the file later either: sector 150 still holds its first
    // fill, 151.
    EXPECT_EQ(readImage(p, 150 * 512, 512), Bytes(512, 151));
    EXPECT_EQ(readImage(p, 100 * 512, 512), Bytes(512, 0x99));
}

// Points DMA blocks at addresses that are not plain RAM. The bytes are lost there, yet the
// transfer counts as complete and the address advances.
TEST_F(Acsi, BlocksStayInMemory)
{
    fs::path p = image("disk.img", 8);
    ASSERT_TRUE(m.acsi->mountImage(p.c_str()));
    m.write16(0xFF8240, 0x0123);
    // The value is read back instead of assumed, so the comparison does not depend on which bits
    // of the register can be stored.
    const std::uint16_t palette = m.read16(0xFF8240);
    struct Case {
        const char *what;
        std::uint32_t addr;
    };
    // Sector 3 is all $04: written from $FF8600 on it would land in the DMA
    // chip's own registers and restart the transfer from inside itself.
    // What the block loses is reported in one line for it.
    auto lost = [] { return testlog::take("Unmapped"); };
    using Lines = std::vector<std::string>;
    for (Case c : {Case{"video registers", 0xFF8240}, Case{"the DMA chip itself", 0xFF8600},
                   Case{"the vectors the bus refuses", 0x000000}}) {
        command({0x08, 0, 0, 3, 1, 0});
        ASSERT_EQ(status(), 0) << c.what;
        zelvor::Logger::instance().clear();
        EXPECT_NO_THROW(dma(false, c.addr)) << c.what;
        // $0A is what dma() wrote last. Another value would mean that the block had reached the
        // chip's own mode register.
        EXPECT_EQ(m.dma->modeReg, 0x0A) << c.what;
        EXPECT_EQ(m.read16(0xFF8240), palette) << c.what;
        EXPECT_TRUE(m.acsi->isTransferPending()) << c.what << ": the block still counts as moved";
        EXPECT_EQ(m.dma->address(), (c.addr + 512) & 0xFFFFFF) << c.what;
        // At address 0 the bus refuses the first 8 bytes and the other 504 land in RAM. In the two
        // I/O cases the whole block is lost.
        const int dropped = c.addr ? 512 : 8;
        // The first lost byte is 4, the fill of sector 3. The 512 or 8 losses must appear as one
        // line, not as one line per byte.
        EXPECT_EQ(lost(), Lines{"ACSI: " + std::to_string(dropped) + " accesses found nothing, the first: Write 0x" +
                                zelvor::hex(c.addr) + " = 0x4"})
            << c.what;
        m.acsi->transferComplete();
    }
    // A block taken from the I/O page reads as $FF there.
    command({0x0A, 0, 0, 5, 1, 0});
    // The missing bytes are written as $FF, so sector 5 loses its old fill of 6 instead of being
    // skipped.
    dma(true, 0xFF8200);
    EXPECT_EQ(readImage(p, 5 * 512, 512), Bytes(512, 0xFF));
    EXPECT_EQ(lost(), Lines{"ACSI: 512 accesses found nothing, the first: Read 0xff8200"});
}

} // namespace
