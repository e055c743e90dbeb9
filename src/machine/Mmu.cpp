/*
 * Decodes the CPU's 24-bit addresses into RAM, ROM, cartridge and I/O, and answers an access that
 * reaches nothing with $FF, a dropped write or a thrown quarn::BusError. The byte accessors hold
 * the full decoding; the word paths first pick out blitter, empty and palette words, then split
 * the rest into bytes. faultsAt repeats the same decisions without touching anything, so a change
 * to the map must be made in both places. While a BusTransfer is active, unmapped accesses are
 * gathered in it and reported as one line when it is destroyed.
 */
#include "Mmu.h"

#include "CpuController.h"
#include "Logger.h"
#include "Scheduler.h"
#include "../chips/Blitter.h"
#include "../chips/VideoChip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvor {

// Only the first character decides: "0" switches off, while any other word, even "off", switches
// on.
static bool envSwitch(const char *name, bool fallback)
{
    const char *v = std::getenv(name);
    if (!v) return fallback;
    return v[0] != '0';
}

Mmu::Mmu()
    : ram(new std::uint8_t[0x100000]()), rom(new std::uint8_t[kRomBufferSize]()),
      cartridge(new std::uint8_t[kCartridgeSize])
{
    // The cartridge buffer is allocated without initial values, unlike RAM and ROM, and filled
    // with $FF, the value read8 also gives for an address with nothing behind it.
    std::memset(cartridge.get(), 0xFF, kCartridgeSize);
    psgRegisters[14] = 0xFF;
    // reset leaves rtcRam alone, so these two values are set once, while rtcMode and rtcAddress
    // return to 0 at each reset.
    rtcRam[11] = 6;
    rtcRam[13] = 0x80;
    setRamSlotWait(envSwitch("KORVALDEN_RAMSLOT", true));
    ioWait = envSwitch("KORVALDEN_IOWAIT", true);
    mfpWait = envSwitch("KORVALDEN_MFPWAIT", true);
    psgWait = envSwitch("KORVALDEN_PSGWAIT", false);
}

Mmu::~Mmu() = default;

void Mmu::reset(bool hard)
{
    if (hard) std::memset(ram.get(), 0, std::size_t(ramSize));
    // The 68000 fetches its first stack pointer and program counter from addresses 0 to 7, so
    // after either kind of reset these must come from the ROM. A soft reset keeps the RAM's
    // contents.
    romOverlay = true;
    std::memset(psgRegisters, 0, sizeof psgRegisters);
    // Must follow the memset, which would clear it again.
    psgRegisters[14] = 0xFF;
    psgSelect = 0;
    rtcMode = 0;
    rtcAddress = 0;
}

// The "[PSGPC]" line of KORVALDEN_PSGDIAG: how many instruction addresses
// touched the sound chip, and the six that did most often.
static void printPsgPcs(const std::unordered_map<std::uint32_t, long> &byPc)
{
    std::vector<std::pair<std::uint32_t, long>> top(byPc.begin(), byPc.end());
    // The most frequent first; of equal counts, the higher address.
    auto before = [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    };
    const std::size_t shown = std::min<std::size_t>(top.size(), 6);
    // Only the first six entries are put in order. The address breaks ties because an
    // unordered_map has no fixed order of its own.
    std::partial_sort(top.begin(), top.begin() + std::ptrdiff_t(shown), top.end(), before);
    std::fprintf(stderr, "[PSGPC] %zu PC distincts ; tete :", byPc.size());
    for (std::size_t i = 0; i < shown; i++) std::fprintf(stderr, " %06x=%ld", unsigned(top[i].first), top[i].second);
    std::fprintf(stderr, "\n");
}

// Charges four cycles at most once per value of boundaryClock: two accesses under the same stamp
// cost 4 cycles, not 8. Nothing is charged without a scheduler or with either switch off.
void Mmu::waitPsg()
{
    if (!ioWait || !psgWait || !scheduler) return;
    std::uint64_t stamp = scheduler->boundaryClock;
    static const bool diag = std::getenv("KORVALDEN_PSGDIAG") != nullptr;
    if (diag) {
        static long accesses = 0, charged = 0, frames = 0;
        static std::uint64_t lastFrame = 0;
        accesses++;
        std::uint64_t frame = scheduler->clock / 160256;
        // A frame is noticed only when an access falls into it, so frames that never touch the
        // chip are not in the averages.
        if (frame != lastFrame) {
            lastFrame = frame;
            if (++frames % 50 == 0)
                std::fprintf(stderr,
                             "[PSG] %ld acces / %ld factures sur %ld trames  (%.0f acces/trame, %.0f cycles/trame)\n",
                             accesses, charged, frames, double(accesses) / double(frames),
                             double(charged) * 4 / double(frames));
        }
        // Has to come before lastPsgStamp is updated below, or no access would ever count as
        // charged.
        if (stamp != lastPsgStamp) charged++;
        static std::unordered_map<std::uint32_t, long> byPc;
        static bool pcsReported = false;
        if (cpu) byPc[cpu->getPC0() & 0xFFFFFF]++;
        if (!pcsReported && frames >= 200) {
            pcsReported = true;
            printPsgPcs(byPc);
        }
    }
    if (stamp != lastPsgStamp) {
        lastPsgStamp = stamp;
        scheduler->addWaitCycles(4);
    }
}

std::uint8_t Mmu::read8(std::uint32_t addr)
{
    std::uint32_t a = addr & 0xFFFFFF;
    // Tested before the RAM, which covers the same addresses; these reads also skip the RAM slot
    // wait.
    if (a < 8 && romOverlay) return rom[a];
    if (a < ramSize) {
        waitRamSlot();
        return ram[a];
    }
    // busError throws, so no test below sees this range.
    if ((a & 0xFF0000) == 0xF00000) busError(a, true);
    if ((a & 0xFE0000) == 0xFA0000) return cartridge[a - 0xFA0000];
    if (a >= romBase && a < romBase + romSize) return rom[a - romBase];
    // With the ROM at $E00000 this range reads as $FF. The test must precede the extendedBusErrors
    // one, which would fault here.
    if (romBase == 0xE00000 && a >= 0xFC0000 && a <= 0xFEFFFF) return 0xFF;
    if (a >= 0xFF0000) return readIo(a);
    if (a >= 0x400000 && extendedBusErrors) busError(a, true);
    return 0xFF;
}

// Bit 13 of the status register is the supervisor bit. Without a CPU the answer is false, so such
// accesses count as supervisor ones.
bool Mmu::userMode() const { return cpu && !(cpu->getSR() & 0x2000); }

void Mmu::write8(std::uint32_t addr, std::uint8_t value)
{
    std::uint32_t a = addr & 0xFFFFFF;
    // With extendedBusErrors a user-mode write from $400000 up faults at once, I/O included; a
    // supervisor write goes on and faults at the end only if nothing takes it. Addresses 0 to 7
    // refuse writes in either mode.
    if (a >= 0x400000 && extendedBusErrors) {
        if (userMode()) busError(a, false);
    } else if (a <= 7) {
        busError(a, false);
    }
    if (a >= 0xFF0000) {
        writeIo(a, value);
        return;
    }
    if ((a >= romBase && a < romBase + romSize) || a >= 0xFC0000) return;
    if ((a & 0xFF0000) == 0xF00000) busError(a, false);
    // Everything from $FC0000 up has returned by now, so the index stays below $20000.
    if (a >= 0xFA0000) {
        cartridge[a - 0xFA0000] = value;
        return;
    }
    if (a < ramSize) {
        waitRamSlot();
        ram[a] = value;
        return;
    }
    if (a >= 0x400000 && extendedBusErrors) busError(a, false);
}

// Must decide as read8 and write8 above do.
bool Mmu::faultsAt(std::uint32_t addr, bool write) const
{
    std::uint32_t a = addr & 0xFFFFFF;
    bool extended = a >= 0x400000 && extendedBusErrors;
    if (!write) {
        if ((a < 8 && romOverlay) || a < ramSize) return false;
        if ((a & 0xFF0000) == 0xF00000) return true;
        if ((a & 0xFE0000) == 0xFA0000 || (a >= romBase && a < romBase + romSize)) return false;
        if (romBase == 0xE00000 && a >= 0xFC0000 && a <= 0xFEFFFF) return false;
        return a < 0xFF0000 && extended;
    }
    if (extended ? userMode() : a <= 7) return true;
    if (a >= 0xFF0000 || (a >= romBase && a < romBase + romSize) || a >= 0xFC0000) return false;
    if ((a & 0xFF0000) == 0xF00000) return true;
    if (a >= 0xFA0000 || a < ramSize) return false;
    return extended;
}

// Both bytes of the word at a lie above the RAM and below $F00000, outside
// the ROM, where no bus error is raised: reads give $FF and writes vanish,
// as read8 and write8 decide byte by byte.
bool Mmu::emptyWord(std::uint32_t a) const
{
    const std::uint32_t last = a + 1;
    // The upper limits test the last byte, since a word can straddle them: with extendedBusErrors
    // the word at $3FFFFF is not empty, as its second byte at $400000 faults.
    return a >= ramSize && last < 0xF00000 && !(extendedBusErrors && last >= 0x400000) &&
           (last < romBase || a >= romBase + romSize);
}

// A word read outside the inline cases of RAM and ROM (a is 24-bit already).
std::uint16_t Mmu::read16Outside(std::uint32_t a)
{
    // The subtraction is unsigned, so one comparison checks both ends: $FF8A10 gives $10, while
    // $FF89FE wraps to $FFFFFFFE and fails.
    if (a - 0xFF8A00 <= 0x3C && blitter && blitterEnabled) return blitter->readWord(a);
    if (emptyWord(a)) return 0xFFFF;
    // Read in a statement of its own, because C++ does not fix the order of the operands of | and
    // an I/O read may have effects.
    std::uint8_t hi = read8(a);
    return std::uint16_t(hi << 8 | read8(a + 1));
}

void Mmu::write16Outside(std::uint32_t a, std::uint16_t value)
{
    if (a - 0xFF8A00 <= 0x3C && blitter && blitterEnabled) {
        blitter->writeWord(a, value);
        return;
    }
    if (emptyWord(a)) return;
    // The Shifter latches a palette register from the whole data bus, so the
    // word goes over at once: two byte writes would each set the whole entry.
    if (VideoChip::isPaletteAddress(a) && !(a & 1) && video) {
        // This path goes round write8, so its user-mode test is repeated here.
        if (extendedBusErrors && userMode()) busError(a, false);
        video->writePaletteWord(a, value);
        return;
    }
    // If the first byte faults, the exception leaves the second unwritten.
    write8(a, std::uint8_t(value >> 8));
    write8(a + 1, std::uint8_t(value));
}

std::uint32_t Mmu::read32(std::uint32_t addr)
{
    std::uint32_t hi = read16(addr);
    return hi << 16 | read16(addr + 2);
}

// Reads without waits, faults or I/O, which gives $FF. The address is taken as it is, with neither
// the 24-bit mask nor the ROM overlay; peek16 adds both.
std::uint8_t Mmu::peek8(std::uint32_t addr) const
{
    if (addr < ramSize) return ram[addr];
    if ((addr & 0xFFFE0000) == 0xFA0000) return cartridge[addr - 0xFA0000];
    if (addr >= romBase && addr < romBase + romSize) return rom[addr - romBase];
    return 0xFF;
}

std::uint16_t Mmu::peek16(std::uint32_t addr) const
{
    if (addr - 0xFF8A00 <= 0x3C && blitter && blitterEnabled) return blitter->readWord(addr);
    // Decoded as the CPU's bus would: 24 address lines, so $01FC0100 is the
    // ROM word at $FC0100, and the ROM overlay over the first eight bytes.
    auto byte = [this](std::uint32_t a) {
        a &= 0xFFFFFF;
        return a < 8 && romOverlay ? rom[a] : peek8(a);
    };
    // Each byte is masked by itself, so the word at $FFFFFF takes its low byte from address 0.
    return std::uint16_t(byte(addr) << 8 | byte(addr + 1));
}

bool Mmu::setRamSize(std::uint64_t bytes)
{
    // 512 KB, 1 MB, 2.5 MB and 4 MB are accepted.
    if (bytes != 0x80000 && bytes != 0x100000 && bytes != 0x280000 && bytes != 0x400000) {
        Logger::instance().log("MMU", "Invalid RAM size: " + std::to_string(bytes) + " bytes");
        return false;
    }
    if (bytes == ramSize) return true;
    // Allocate first: a failed allocation keeps the old RAM.
    std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[bytes]());
    // The old buffer is freed here and its contents are not carried over: the new RAM is all zero,
    // and pointers into the old one no longer hold.
    ram = std::move(fresh);
    ramSize = bytes;
    // Derived from the size and so changed together with it: $80000 gives $7FFF7.
    ramWordSpan = bytes - 9;
    Logger::instance().log("MMU", "RAM size changed to " + std::to_string(bytes / 1024) + " KB");
    return true;
}

// Never returns: both ways out throw, and the decoders above rely on that.
void Mmu::busError(std::uint32_t addr, bool read)
{
    std::uint32_t a = addr & 0xFFFFFF;
    static const bool trace = std::getenv("KORVALDEN_BUSERR") != nullptr;
    static int budget = 20;
    if (trace && budget > 0) {
        budget--;
        std::fprintf(stderr, "[BUSERR] %s addr=%06x pc=%06x\n", read ? "lecture" : "ecriture", a,
                     cpu ? cpu->getPC0() & 0xFFFFFF : 0);
    }
    // Noted before the throw, because the transfer's destructor reports it while the exception
    // unwinds.
    if (transfer) transfer->busError(a, read);
    quarn::ErrorFrame frame;
    frame.addr = a;
    if (!cpu) {
        frame.code = read ? 0x10 : 0;
        throw quarn::BusError(frame);
    }
    std::uint8_t fc = cpu->readFC();
    // Bit 4 tells a read, the low three bits are the function code and the rest comes from the
    // instruction word: a read with IRD $3010 and function code 5 gives $3015.
    frame.code = std::uint16_t((cpu->getIRD() & 0xFFE0) | (read ? 0x10 : 0) | (fc & 7));
    frame.ird = cpu->getIRD();
    frame.sr = cpu->getSR();
    std::uint32_t base;
    // Function codes 2 and 6, user and supervisor program space, are the ones whose low two bits
    // are 2. In the other modes a fault at the current PC is taken as an instruction fetch
    // instead.
    if (busErrorMode == 2) base = ((fc & 3) == 2) ? cpu->getPC0() : cpu->getPC();
    else base = (a == (cpu->getPC() & 0xFFFFFF)) ? cpu->getPC0() : cpu->getPC();
    frame.pc = base + 2;
    std::uint32_t sp = cpu->getSP();
    if (sp <= 255) {
        // Reported with peeks: the report must not fault again.
        auto word = [this](std::uint32_t at) { return unsigned(peek8(at) << 8 | peek8(at + 1)); };
        Logger::instance().log("CPU", "BUS ERROR with SSP near 0! addr=0x" + hex(a) + " PC=0x" +
                                          hex(frame.pc) + " SSP=0x" + hex(sp) + " SR=0x" +
                                          hex(frame.sr) + " " + (read ? "READ" : "WRITE") +
                                          " _longframe=0x" + hex(word(0x59E)));
        std::string stack = "Stack around SSP=0x" + hex(sp) + ":";
        for (unsigned off = 0; off < 0x20; off += 2)
            stack += " [0x" + hex(off) + "]=0x" + hex(word(off));
        Logger::instance().log("CPU", stack);
    }
    throw quarn::BusError(frame);
}

void Mmu::unmappedAccess(std::uint32_t addr, bool write, std::uint8_t value)
{
    if (transfer) {
        transfer->unmapped(addr, write, value);
        return;
    }
    // The '\n' at the end does not reach the ring twice: closeLine drops it and adds its own.
    if (write) Logger::instance().log("Unmapped", "Write 0x" + hex(addr) + " = 0x" + hex(value) + "\n");
    else Logger::instance().log("Unmapped", "Read 0x" + hex(addr) + "\n");
}

void BusTransfer::unmapped(std::uint32_t addr, bool write, std::uint8_t value)
{
    // The test sees the count before the increment, so only the first access is kept in detail.
    if (count++ == 0) {
        firstAddr = addr;
        firstWrite = write;
        firstValue = value;
    }
}

void BusTransfer::busError(std::uint32_t addr, bool read)
{
    // The first fault is the one reported; later ones do not replace it.
    if (faulted) return;
    faulted = true;
    faultAddr = addr;
    faultRead = read;
}

// Also run while a bus error unwinds the transfer: the line is formatted in
// place, with nothing allocated that could throw.
BusTransfer::~BusTransfer()
{
    // Done before any return, so that an enclosing transfer takes over again even when this one
    // has nothing to report.
    bus.transfer = outer;
    if (!report || !metNothing()) return;
    char line[200];
    std::size_t n = 0;
    auto put = [&](const char *format, auto... args) {
        int k = std::snprintf(line + n, sizeof line - n, format, args...);
        // snprintf returns the length it wanted, not what fitted: at n 190 a piece of 30 would
        // give 220, and n is held at 199, the last index of the buffer.
        if (k > 0) n = std::min(sizeof line - 1, n + std::size_t(k));
    };
    put("%s:", who);
    if (count) {
        put(" %llu accesses found nothing, the first: ", static_cast<unsigned long long>(count));
        if (firstWrite) put("Write 0x%x = 0x%x", firstAddr, unsigned(firstValue));
        else put("Read 0x%x", firstAddr);
    }
    if (faulted) put("%s bus error at 0x%x (%s)", count ? ";" : "", faultAddr, faultRead ? "read" : "write");
    // At most 199 characters, with the stamp, module name and '\n', need 220 bytes, below the
    // logger's 288, so the line goes to its arena without allocating.
    Logger::instance().log("Unmapped", std::string_view(line, n));
}

} // namespace zelvor
