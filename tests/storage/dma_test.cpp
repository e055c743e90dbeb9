// The DMA chip on the machine's bus: its register window, floppy sector
// transfers in both directions, READ ADDRESS, and the end-of-command
// interrupt on GPIP line 5, at once or 2000 cycles later.
#include "FloppyTestSupport.h"
#include "../machine/LogLines.h"

#include "chips/MFP68901.h"
#include "machine/CpuController.h"
#include "machine/Scheduler.h"
#include "storage/DMAController.h"
#include "storage/FloppyDisk.h"
#include "storage/WD1772.h"

#include <gtest/gtest.h>

using floppytest::patternImage;
using zelvor::MFP68901;
using zelvor::WD1772;

namespace {

constexpr std::uint32_t kBuf = 0x20000;

class Dma : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = patternImage(80, 2, 9);
        imagePath = scratch.path("a.st");
        floppytest::writeFile(imagePath, image);
        ASSERT_TRUE(m.insertDiskA(imagePath.c_str()));
        regs.portA(0x05); // drive A, side 0
        m.mfp->regs[MFP68901::IERB] = 0x80; // channel 7: floppy/hard disk
        m.mfp->regs[MFP68901::IMRB] = 0x80;
    }

    std::uint8_t imageByte(int track, int side, int sector, int i) const
    {
        return image[std::size_t(((track * 2 + side) * 9 + sector - 1) * 512 + i)];
    }
    bool lineLow() const { return !(m.mfp->regs[MFP68901::GPIP] & 0x20); }
    bool channel7Pending() const { return m.mfp->regs[MFP68901::IPRB] & 0x80; }
    void clearChannel7() { m.mfp->regs[MFP68901::IPRB] &= 0x7F; }
    std::int64_t &clock() { return m.cpuController->core->clock; }

    floppytest::ScratchDir scratch;
    std::vector<std::uint8_t> image;
    std::string imagePath;
    zelvor::AtariST m;
    floppytest::FloppyRegisters regs{m};
};

TEST_F(Dma, RegisterWindow)
{
    // Sector count and the status word.
    regs.sectorCount(2);
    EXPECT_EQ(m.read16(0xFF8604), 2);
    EXPECT_EQ(m.read16(0xFF8606), 3) << "count not zero";
    regs.sectorCount(0);
    EXPECT_EQ(m.read16(0xFF8606), 1);
    EXPECT_EQ(m.dma->status, 1);

    // The address counter: three bytes, the low one always even.
    regs.setAddress(0x12345B);
    EXPECT_EQ(m.read8(0xFF8609), 0x12);
    EXPECT_EQ(m.read8(0xFF860B), 0x34);
    EXPECT_EQ(m.read8(0xFF860D), 0x5A);
    EXPECT_EQ(m.dma->address(), 0x12345Au);
    EXPECT_EQ(m.dma->readAddressByte(0xFF860F), 0xFF);
    EXPECT_EQ(m.dma->readRegister(0xFF8600), 0xFFFF);

    // The floppy controller's registers by mode bits 1-2.
    struct Case {
        int reg;
        std::uint8_t value;
        std::uint8_t *field;
    } cases[] = {{1, 0x21, &m.fdc->track}, {2, 0x07, &m.fdc->sector}, {3, 0x4E, &m.fdc->data}};
    for (const Case &c : cases) {
        regs.fdcRegister(c.reg, c.value);
        EXPECT_EQ(*c.field, c.value) << c.reg;
        EXPECT_EQ(m.read16(0xFF8604), c.value) << c.reg;
        EXPECT_EQ(m.read8(0xFF8605), c.value) << "the odd byte is the low byte";
    }

    // The mode register is kept whole; with no hard-disk controller the
    // ACSI side answers $FF and takes nothing.
    m.write16(0xFF8606, 0x0188);
    EXPECT_EQ(m.dma->modeReg, 0x0188);
    m.dma->acsi = nullptr;
    EXPECT_EQ(m.read16(0xFF8604), 0xFF);
    m.write16(0xFF8604, 0x55);
    EXPECT_EQ(m.fdc->data, 0x4E) << "an ACSI byte never reaches the floppy controller";
    EXPECT_TRUE(floppytest::logged("DMA: Read ACSI status - ACSI disabled/null"));
}

TEST_F(Dma, ReadStopsAtTheTrackEnd)
{
    m.dma->slowFDC = false;
    regs.seek(3);
    regs.portA(0x04); // drive A, side 1
    for (std::uint32_t i = 0; i < 3 * 512 + 16; i++) m.ram[kBuf + i] = 0xEE;
    regs.setAddress(kBuf);
    regs.sectorCount(3);
    regs.fdcRegister(2, 8);
    regs.fdcRegister(0, 0x80); // READ SECTOR
    for (int s = 8; s <= 9; s++)
        for (int i = 0; i < 512; i++)
            ASSERT_EQ(m.ram[kBuf + (s - 8) * 512 + i], imageByte(3, 1, s, i)) << s << " " << i;
    EXPECT_EQ(m.ram[kBuf + 1024], 0xEE) << "the rest of the count is dropped";
    EXPECT_EQ(m.dma->address(), kBuf + 1024);
    EXPECT_EQ(m.read16(0xFF8606), 1) << "count cleared";
    EXPECT_EQ(regs.fdcStatus() & 0x5D, 0) << "no RNF, WP, CRC or busy";
}

TEST_F(Dma, WriteReachesTheImageAndProtectionRefusesIt)
{
    m.dma->slowFDC = false;
    regs.seek(5);
    for (std::uint32_t i = 0; i < 1024; i++) m.ram[kBuf + i] = std::uint8_t(i * 13 + 1);
    regs.setAddress(kBuf);
    regs.sectorCount(2, true);
    regs.fdcRegister(2, 4, true);
    regs.fdcRegister(0, 0xA0, true); // WRITE SECTOR
    std::vector<std::uint8_t> sec(512);
    for (int s = 4; s <= 5; s++) {
        ASSERT_TRUE(m.driveA->readSector(5, 0, s, sec.data()));
        for (int i = 0; i < 512; i++) ASSERT_EQ(sec[i], std::uint8_t(((s - 4) * 512 + i) * 13 + 1)) << s;
    }
    EXPECT_TRUE(m.driveA->modified);
    EXPECT_EQ(m.dma->address(), kBuf + 1024);
    EXPECT_EQ(regs.fdcStatus() & 0x10, 0);

    m.driveA->writeProtected = true;
    regs.setAddress(kBuf + 512);
    regs.sectorCount(1, true);
    regs.fdcRegister(2, 6, true);
    regs.fdcRegister(0, 0xA0, true);
    ASSERT_TRUE(m.driveA->readSector(5, 0, 6, sec.data()));
    EXPECT_EQ(sec[0], imageByte(5, 0, 6, 0)) << "a protected disk keeps its sector";
    // As a WD1772 ends it: write protect alone, which TOS reports as such
    // (a sector not found would read as a damaged disk).
    EXPECT_EQ(regs.fdcStatus(), WD1772::kWriteProtect);
}

TEST_F(Dma, RefusedSectorsMoveNothing)
{
    m.dma->slowFDC = false;
    struct Case {
        const char *what;
        int trackRegister; // -1: leave it at the head
        int sector;
        std::uint8_t command;
    } cases[] = {
        {"read with a track register off the head", 7, 1, 0x80},
        {"write with a track register off the head", 7, 1, 0xA0},
        {"read of sector 10 of 9", -1, 10, 0x80},
        {"read of sector 0", -1, 0, 0x80},
    };
    for (const Case &c : cases) {
        regs.seek(2);
        if (c.trackRegister >= 0) regs.fdcRegister(1, std::uint8_t(c.trackRegister));
        for (std::uint32_t i = 0; i < 512; i++) m.ram[kBuf + i] = 0xEE;
        std::vector<std::uint8_t> before(m.driveA->data.get(), m.driveA->data.get() + m.driveA->size);
        regs.setAddress(kBuf);
        regs.sectorCount(1, c.command & 0x20);
        regs.fdcRegister(2, std::uint8_t(c.sector), c.command & 0x20);
        regs.fdcRegister(0, c.command, c.command & 0x20);
        EXPECT_EQ(m.ram[kBuf], 0xEE) << c.what;
        EXPECT_EQ(regs.fdcStatus() & 0x10, 0x10) << c.what;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), m.driveA->data.get())) << c.what;
    }
}

// What a transfer loses is reported once for the whole block.
TEST_F(Dma, TransfersStayInMemory)
{
    m.dma->slowFDC = false;
    regs.seek(0);
    auto lost = [] { return testlog::take("Unmapped"); };
    using Lines = std::vector<std::string>;
    // Bytes 0-7 are refused by the bus: they are lost, nothing faults, the rest lands.
    zelvor::Logger::instance().clear();
    regs.setAddress(0);
    regs.sectorCount(1);
    regs.fdcRegister(2, 2);
    EXPECT_NO_THROW(regs.fdcRegister(0, 0x80));
    for (int i = 8; i < 512; i++) ASSERT_EQ(m.ram[std::size_t(i)], imageByte(0, 0, 2, i)) << i;
    EXPECT_EQ(m.dma->address(), 512u);
    const std::string first = zelvor::hex(imageByte(0, 0, 2, 0));
    EXPECT_EQ(lost(), Lines{"DMA: 8 accesses found nothing, the first: Write 0x0 = 0x" + first});

    // A transfer aimed at the I/O page never reaches the chips: here the
    // DMA window itself, which a sector of $FF bytes would otherwise rewrite.
    std::vector<std::uint8_t> ff(512, 0xFF);
    ASSERT_TRUE(m.driveA->writeSector(0, 0, 3, ff.data()));
    regs.setAddress(0xFF8600);
    regs.sectorCount(1);
    regs.fdcRegister(2, 3);
    regs.fdcRegister(0, 0x80);
    EXPECT_EQ(m.dma->modeReg, 0x80);
    EXPECT_EQ(m.dma->address(), 0xFF8800u);
    EXPECT_EQ(lost(), Lines{"DMA: 512 accesses found nothing, the first: Write 0xff8600 = 0xff"});

    // A write from the I/O page takes $FF bytes; so does one from beyond the RAM.
    for (std::uint32_t from : {0xFFFE00u, 0x300000u}) {
        regs.setAddress(from);
        regs.sectorCount(1, true);
        regs.fdcRegister(2, 4, true);
        regs.fdcRegister(0, 0xA0, true);
        std::vector<std::uint8_t> sector(512);
        ASSERT_TRUE(m.driveA->readSector(0, 0, 4, sector.data()));
        EXPECT_EQ(sector, ff) << std::hex << from;
        EXPECT_EQ(lost(), from >= 0xFF0000 ? Lines{"DMA: 512 accesses found nothing, the first: Read 0xfffe00"}
                                           : Lines{})
            << std::hex << from;
    }

    // With no disk a read clears count x 512 bytes: through the I/O page, one line.
    m.ejectDiskA();
    regs.setAddress(0xFF0000);
    regs.sectorCount(255);
    regs.fdcRegister(2, 1);
    regs.fdcRegister(0, 0x80);
    EXPECT_EQ(lost(), Lines{"DMA: 65544 accesses found nothing, the first: Write 0xff0000 = 0x0"})
        << "64 KB of I/O page and bytes 0-7 after the wrap";
}

TEST_F(Dma, NoDiskClearsTheBufferAndEndsWithRnf)
{
    m.dma->slowFDC = false;
    m.ejectDiskA();
    for (std::uint32_t i = 0; i < 1100; i++) m.ram[kBuf + i] = 0xEE;
    regs.setAddress(kBuf);
    regs.sectorCount(2);
    regs.fdcRegister(2, 1);
    regs.fdcRegister(0, 0x80);
    for (std::uint32_t i = 0; i < 1024; i++) ASSERT_EQ(m.ram[kBuf + i], 0) << i;
    EXPECT_EQ(m.ram[kBuf + 1024], 0xEE);
    EXPECT_EQ(m.dma->address(), kBuf) << "address and count stay";
    EXPECT_EQ(m.fdc->status & 0x10, 0x10);
    EXPECT_TRUE(lineLow());
    EXPECT_EQ(regs.fdcStatus(), 0x4C) << "an empty drive reads $4C";
}

TEST_F(Dma, ReadAddressWritesTheIdField)
{
    m.dma->slowFDC = false;
    regs.seek(4);
    regs.portA(0x04); // drive A, side 1
    regs.setAddress(kBuf + 0x101);
    std::uint32_t n = WD1772::readAddressCount() + 1;
    regs.fdcRegister(0, 0xC0);
    std::uint8_t want[8] = {0xA1, 0xA1, 0xA1, 0xFE, 4, 1, std::uint8_t(n % 9 + 1), 2};
    std::uint16_t crc = zelvor::wdCrc16(want, 8);
    std::uint8_t id[6] = {4, 1, want[6], 2, std::uint8_t(crc >> 8), std::uint8_t(crc)};
    for (int i = 0; i < 6; i++) EXPECT_EQ(m.ram[kBuf + 0x100 + i], id[i]) << i;
    EXPECT_EQ(m.dma->address(), kBuf + 0x106);
    EXPECT_EQ(m.fdc->sector, 4) << "the track number lands in the sector register";
    EXPECT_TRUE(floppytest::logged("READ ADDRESS DMA transfer to 0x20100"));

    // The CRC itself: CRC-16/CCITT-FALSE of "123456789" is $29B1.
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(zelvor::wdCrc16(check, 9), 0x29B1);
}

TEST_F(Dma, CompletionInterruptTiming)
{
    // Slow: the line drops 2000 cycles after the command, with BUSY/MOT cleared.
    m.dma->slowFDC = true;
    clock() = 1000;
    m.sched->dispatch();
    regs.setAddress(kBuf);
    regs.sectorCount(1);
    regs.fdcRegister(2, 1);
    clearChannel7();
    regs.fdcRegister(0, 0x80);
    std::int64_t at = clock(); // after the RAM slot waits of the transfer
    EXPECT_FALSE(lineLow());
    EXPECT_TRUE(m.dma->completionPending);
    EXPECT_EQ(m.sched->fdc, std::uint64_t(at + 2000));
    clock() = at + 1999;
    m.sched->dispatch();
    EXPECT_FALSE(lineLow());
    clock() = at + 2000;
    m.sched->dispatch();
    EXPECT_TRUE(lineLow());
    EXPECT_TRUE(channel7Pending()) << "falling edge with AER bit 5 clear";
    EXPECT_EQ(m.fdc->status & 0x81, 0);

    // Reading the status ends the request ...
    regs.fdcStatus();
    EXPECT_FALSE(lineLow());

    // ... unless FORCE INTERRUPT $D8 holds it.
    m.dma->slowFDC = false;
    clearChannel7();
    regs.fdcRegister(0, 0xD8);
    EXPECT_TRUE(lineLow()) << "fast: during the write";
    EXPECT_TRUE(channel7Pending());
    regs.fdcStatus();
    EXPECT_TRUE(lineLow());
    regs.fdcRegister(0, 0xD0);
    regs.fdcStatus();
    EXPECT_FALSE(lineLow());

    // A completion that is not pending does nothing.
    m.dma->fdcCompletion();
    EXPECT_FALSE(lineLow());
}

TEST_F(Dma, StateDump)
{
    regs.setAddress(0x01A2B4);
    regs.sectorCount(3, true); // leaves mode $190
    m.read16(0xFF8606);
    m.dma->dumpState();
    for (const char *line : {"│ DMA CONTROLLER STATE (sync)", "│ Mode:         0x190", "│   Direction:   Write",
                             "│   Device:      FDC", "│   Enabled:     Yes", "│   Access:      Sector Count",
                             "│ Address:      0x1A2B4", "│ Sector Count:  3", "│ Status:       0x3"})
        EXPECT_TRUE(floppytest::logged(line)) << line;
}

TEST_F(Dma, ResetKeepsTheSlowSetting)
{
    m.dma->slowFDC = false;
    regs.sectorCount(4);
    m.write16(0xFF8606, 0x84);
    m.dma->completionPending = true;
    m.dma->reset();
    EXPECT_EQ(m.dma->modeReg, 0);
    EXPECT_EQ(m.dma->sectorCount, 0);
    EXPECT_EQ(m.dma->status, 1);
    EXPECT_FALSE(m.dma->completionPending);
    EXPECT_FALSE(m.dma->slowFDC);
}

} // namespace
