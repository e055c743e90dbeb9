// Memory bus and MMU of the ST: RAM, ROM overlay, TOS ROM and cartridge
// mapping, the I/O page, wait states and bus errors. The machine object
// begins with this part, so the machine is the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelvor {

class Blitter;
class BusTransfer;
class CpuController;
class DMAController;
class GemdosDrive;
class HDDDrives;
class MFP68901;
class PsgGenerator;
class Scheduler;
class VideoChip;
class WD1772;
namespace ikbd { class IKBD; }

class Mmu {
public:
    static constexpr std::uint32_t kRomBufferSize = 0x40000;
    static constexpr std::uint32_t kCartridgeSize = 0x20000;
    static constexpr std::uint32_t kHddDriverSize = 1589;

    Mmu();
    ~Mmu();
    Mmu(const Mmu &) = delete;
    Mmu &operator=(const Mmu &) = delete;

    void reset(bool hard);

    std::uint8_t read8(std::uint32_t addr);
    // Whole words inside RAM, above the overlay, and inside the TOS ROM,
    // which the system runs from, are decoded inline (the CPU's most common
    // accesses); the rest of the map out of line.
    std::uint16_t read16(std::uint32_t addr)
    {
        std::uint32_t a = addr & 0xFFFFFF;
        if (inRamWord(a)) [[likely]] {
            // The same as two byte reads: the second finds the slot aligned.
            waitRamSlot();
            const std::uint8_t *p = &ram[a];
            return std::uint16_t(p[0] << 8 | p[1]);
        }
        // romBase <= a and a + 1 < romBase + romSize, in one comparison.
        const std::uint64_t r = std::uint64_t(a) - romBase;
        if (r < romWordSpan) {
            const std::uint8_t *p = &rom[r];
            return std::uint16_t(p[0] << 8 | p[1]);
        }
        return read16Outside(a);
    }
    std::uint32_t read32(std::uint32_t addr);
    void write8(std::uint32_t addr, std::uint8_t value);
    void write16(std::uint32_t addr, std::uint16_t value)
    {
        std::uint32_t a = addr & 0xFFFFFF;
        if (inRamWord(a)) [[likely]] {
            waitRamSlot();
            std::uint8_t *p = &ram[a];
            p[0] = std::uint8_t(value >> 8);
            p[1] = std::uint8_t(value);
            return;
        }
        write16Outside(a, value);
    }
    // Whether read8 or write8 at addr, below the I/O page, ends in a bus
    // error: the DMA chip asks first, as a fault per byte of a long block
    // would stall the emulation for seconds.
    bool faultsAt(std::uint32_t addr, bool write) const;
    // No waits, no chip side effects, no bus error: RAM, cartridge and ROM only.
    std::uint8_t peek8(std::uint32_t addr) const;
    // The disassembler's read: a word as the CPU's bus decodes it, without
    // touching a chip. The Blitter's window answers with its registers, the
    // rest of the I/O page with $FF as in peek8.
    std::uint16_t peek16(std::uint32_t addr) const;

    bool setRamSize(std::uint64_t bytes);
    [[noreturn]] void busError(std::uint32_t addr, bool read);
    // An access that finds nothing at its address: a log line of its own
    // for the CPU, a count in the transfer under way for anyone else.
    void unmappedAccess(std::uint32_t addr, bool write, std::uint8_t value);
    void waitRamSlot()
    {
        // The CPU reaches the bus two cycles into its four-cycle access: RAM
        // answers on a four-cycle grid shared with the video fetches, so the
        // clock moves on to the next cycle that is 2 modulo 4.
        std::int64_t &clock = *slotClock;
        clock = ((clock + 1) | 3) - 1;
    }
    // The RAM slot wait (on unless KORVALDEN_RAMSLOT=0) and the clock of the
    // CPU's core that it moves; without a CPU there is no wait.
    void setRamSlotWait(bool on)
    {
        ramSlotWait = on;
        slotClock = on && cpuClock ? cpuClock : &idleSlotClock;
    }
    void attachCpuClock(std::int64_t *clock)
    {
        cpuClock = clock;
        setRamSlotWait(ramSlotWait);
    }
    void waitPsg();

    bool loadRom(const char *path);
    bool loadCartridge(const char *path);
    void ejectCartridge();
    bool hasCartridge() const { return cartridgeSize != 0; }
    void installHddDriver();

    std::uint8_t readIo(std::uint32_t addr);
    void writeIo(std::uint32_t addr, std::uint8_t value);
    void updateFloppySelect();

    void setBusErrorMode(int mode) { busErrorMode = (mode & 0xFF) == 2 ? 2 : 1; }

    std::unique_ptr<std::uint8_t[]> ram;
    std::unique_ptr<std::uint8_t[]> rom;
    std::unique_ptr<std::uint8_t[]> cartridge;
    std::uint64_t ramSize = 0x100000;
    std::uint64_t romSize = 0x30000;
    std::uint64_t cartridgeSize = 0;
    std::uint32_t romBase = 0xFC0000;
    bool romOverlay = true;
    std::int32_t tosVersion = 0;
    bool emuTos = false;

    VideoChip *video = nullptr;
    MFP68901 *mfp = nullptr;
    ikbd::IKBD *ikbd = nullptr;
    DMAController *dma = nullptr;
    WD1772 *fdc = nullptr;
    PsgGenerator *psg = nullptr;
    Blitter *blitter = nullptr;
    bool blitterEnabled = true;
    bool extendedBusErrors = false;
    std::uint8_t busErrorMode = 1;
    bool sharedFolderEnabled = false;
    GemdosDrive *gemdos = nullptr;
    std::uint8_t trapStatus = 0xFF;
    std::uint8_t trapRedirect = 0;
    HDDDrives *hdd = nullptr;
    CpuController *cpu = nullptr;
    Scheduler *scheduler = nullptr;

    std::uint8_t psgSelect = 0;
    std::uint8_t psgRegisters[16] = {};
    std::uint8_t rtcMode = 0;
    std::uint8_t rtcBank1[16] = {};
    std::uint8_t rtcAddress = 0;
    std::uint8_t rtcRam[64] = {};
    std::uint64_t lastPsgStamp = 0;
    bool ioWait = true;
    bool mfpWait = true;
    bool psgWait = false;

private:
    friend class BusTransfer;
    BusTransfer *transfer = nullptr; // the innermost transfer under way

    // Whether the word at a lies inside RAM above the overlay: 8 <= a and
    // a + 1 < ramSize, in one comparison (a below 8 wraps to a huge value).
    bool inRamWord(std::uint32_t a) const { return std::uint64_t(a) - 8 < ramWordSpan; }
    // Whether the CPU runs in user mode, where extended bus errors refuse
    // writes from $400000 up.
    bool userMode() const;
    // ramSize - 9, kept by setRamSize; romSize - 1, kept with the ROM's size.
    std::uint64_t ramWordSpan = ramSize - 9;
    std::uint64_t romWordSpan = romSize - 1;
    bool ramSlotWait = true;
    std::int64_t *cpuClock = nullptr;
    // cpuClock while the slot wait is on, else idleSlotClock, which nothing
    // reads: the wait is then the same few instructions with no test.
    std::int64_t idleSlotClock = 0;
    std::int64_t *slotClock = &idleSlotClock;

    bool emptyWord(std::uint32_t a) const;
    // Out of line, so that the inline RAM and ROM cases stay a few instructions.
    [[gnu::noinline]] std::uint16_t read16Outside(std::uint32_t a);
    [[gnu::noinline]] void write16Outside(std::uint32_t a, std::uint16_t value);
    std::uint8_t readRegisterWindow(std::uint32_t addr);
    void writeRegisterWindow(std::uint32_t addr, std::uint8_t value);
    void gemdosTrap(std::uint8_t value);
    void vdiRegisterWrite(std::uint32_t addr, std::uint8_t value);
    std::uint8_t readRp5c15(std::uint32_t addr);
    void writeRp5c15(std::uint32_t addr, std::uint8_t value);
    std::uint8_t readMc146818(std::uint32_t addr);
    void writeMc146818(std::uint32_t addr, std::uint8_t value);
    void doubleFaultReport();
    bool steStub(std::uint32_t addr) const;
    bool laterMachineRegister(std::uint32_t addr) const;
    std::uint8_t unmappedRead(std::uint32_t addr);
    void unmappedWrite(std::uint32_t addr, std::uint8_t value);
};

// A transfer that a chip or the host makes on the bus for the guest (a
// blit, a DMA block, a sector or GEMDOS call). Its accesses that find
// nothing at their address, a log line each for the CPU, are counted
// instead and reported in one line when it ends, with the bus error that
// ended it, if one did: a long block into empty space costs its accesses,
// not a formatted line each. Transfers nest; an inner one (a blit that a
// sector read starts) counts its own.
class BusTransfer {
public:
    // report false: count, but write no line (a blit's later shares).
    BusTransfer(Mmu &bus, const char *who, bool report = true) : bus(bus), outer(bus.transfer), who(who), report(report)
    {
        bus.transfer = this;
    }
    ~BusTransfer();
    BusTransfer(const BusTransfer &) = delete;
    BusTransfer &operator=(const BusTransfer &) = delete;

    void unmapped(std::uint32_t addr, bool write, std::uint8_t value);
    void busError(std::uint32_t addr, bool read);
    std::uint64_t unmappedCount() const { return count; }
    bool metNothing() const { return count != 0 || faulted; }

private:
    Mmu &bus;
    BusTransfer *outer;
    const char *who;
    bool report;
    std::uint64_t count = 0;
    std::uint32_t firstAddr = 0;
    bool firstWrite = false;
    std::uint8_t firstValue = 0;
    bool faulted = false;
    std::uint32_t faultAddr = 0;
    bool faultRead = false;
};

} // namespace zelvor
