// The I/O page $FF0000-$FFFFFF: which chip answers each byte address, the
// registers the MMU keeps itself, and the register window of the built-in
// driver cartridge.
#include "Mmu.h"

#include "AtariST.h"
#include "CpuController.h"
#include "Logger.h"
#include "Scheduler.h"
#include "../chips/Blitter.h"
#include "../chips/IKBD.h"
#include "../chips/MFP68901.h"
#include "../chips/PsgGenerator.h"
#include "../chips/VideoChip.h"
#include "../storage/DMAController.h"
#include "../storage/GemdosDrive.h"
#include "../storage/HDDDrives.h"
#include "../storage/WD1772.h"

#include <cstdio>
#include <ctime>

namespace zelvor {

void init_linea(AtariST *machine);
void getlinea();

namespace {

struct DmaLatch {
    std::uint8_t high = 0;
    bool pending = false;
};
DmaLatch g_dmaLatch[2];
int g_vdiTrapLines = 0;

void logLine(const char *module, const std::string &text) { Logger::instance().log(module, text); }

std::tm localNow()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

// The STE Shifter's video base low byte. Under EmuTOS, where the machine is
// a plain ST, the Glue answers it as an empty byte of its page: reads give 0
// and writes are lost, so EmuTOS, which writes it and reads it back, finds
// no STE Shifter, and ST programs that save and restore it run on.
constexpr std::uint32_t kSteBaseLow = 0xFF820D;

} // namespace

bool Mmu::steStub(std::uint32_t a) const
{
    if (a >= 0xFF8960 && a <= 0xFF8963) return true;
    if (tosVersion < 14) return false;
    return (a >= 0xFF8E0D && a <= 0xFF8E0F) || (a >= 0xFF8900 && a <= 0xFF8925) ||
           (a >= 0xFF9800 && a <= 0xFF9BFF) || (a >= 0xFF9200 && a <= 0xFF9222) ||
           (a >= 0xFF8C81 && a <= 0xFF8C87);
}

// EmuTOS tells the machine type by which of these registers answer and
// which end in a bus error, as they do on a plain ST: these belong to chips
// an ST does not have at all. Addresses of later machines that fall inside
// a page an ST chip decodes (the video base low byte at $FF820D, the floppy
// density at $FF860E) answer as that chip does, since ST programs touch
// them unguarded. Atari's TOS 1.04 and later keep the stubs above, which
// their own checks rely on.
bool Mmu::laterMachineRegister(std::uint32_t a) const
{
    return (a >= 0xFF8900 && a <= 0xFF895F) ||   // DMA sound, microwire, Falcon crossbar
           (a >= 0xFF8C80 && a <= 0xFF8C87) ||   // SCC (Mega STE, TT)
           (a >= 0xFF8E00 && a <= 0xFF8E0F) ||   // VME system control (Mega STE, TT)
           (a >= 0xFF9200 && a <= 0xFF9222) ||   // STE joypads, paddles, light pen
           (a >= 0xFF9800 && a <= 0xFF9BFF);     // Falcon palette
}

std::uint8_t Mmu::readIo(std::uint32_t a)
{
    // The MFP's registers are nearly every I/O read (the system polls its
    // status and timers): first, as no other range below overlaps them.
    if (a >= 0xFFFA00 && a <= 0xFFFA30) {
        if (!mfp) return 0xFF;
        if ((a & 1) && ioWait && mfpWait && scheduler) scheduler->addWaitCycles(4);
        return mfp->readRegister(a);
    }
    // No chip answers below the MMU's register or above the clock chip's:
    // those holes, most of the page, need none of the rows below.
    if (a < 0xFF8000 || a > 0xFFFE0F) return unmappedRead(a);
    if (emuTos && laterMachineRegister(a)) {
        logLine("Unmapped", "Read 0x" + hex(a) + "\n");
        busError(a, true);
    }
    if (a >= 0xFF8000 && a <= 0xFF8007) {
        if (a == 0xFF8001) return romOverlay ? 0 : 1;
        busError(a, true);
    }
    if (a >= 0xFF8800 && a <= 0xFF88FF) {
        waitPsg();
        if ((a & 3) == 0) return psgSelect > 15 ? 0xFF : psgRegisters[psgSelect];
        return 0xFF;
    }
    if (a >= 0xFF8600 && a <= 0xFF86FF) {
        if (!dma) return 0xFF;
        if (a == 0xFF8604 || a == 0xFF8605 || a == 0xFF8606 || a == 0xFF8607) {
            std::uint16_t w = dma->readRegister(a);
            return (a & 1) ? std::uint8_t(w) : std::uint8_t(w >> 8);
        }
        return dma->readAddressByte(a);
    }
    if (a >= 0xFF8200 && a <= 0xFF82FF) {
        if (a == kSteBaseLow && emuTos) return 0;
        return video ? video->readRegister(a) : 0;
    }
    if (steStub(a)) {
        if (a == 0xFF8924) return 7;
        if (a == 0xFF8925) return 0xFF;
        return 0;
    }
    if (a >= 0xFF8A00 && a <= 0xFF8A3D) {
        if (blitter && blitterEnabled) return blitter->readByte(a);
        logLine("Blitter", "Read 0x" + hex(a) + " -> BUS ERROR (blitter disabled)");
        busError(a, true);
    }
    if (a >= 0xFFF700 && a <= 0xFFF7FF) return readRegisterWindow(a);
    if (a >= 0xFFFA31 && a <= 0xFFFA3F) return 0xFF;
    if (a >= 0xFFFA00 && a <= 0xFFFAFF) {
        if (a >= 0xFFFA40 && a <= 0xFFFA5F) busError(a, true);
        return 0xFF;
    }
    if (a >= 0xFFFC00 && a <= 0xFFFC20) {
        if (a > 0xFFFC03 || !ikbd) return 2;
        if (a == 0xFFFC00) return ikbd->hasOutput() ? 0x83 : 0x02;
        if (a == 0xFFFC02) return ikbd->aciaReadData();
        return 0;
    }
    if (a >= 0xFFFC21 && a <= 0xFFFDFF) return a > 0xFFFC3F ? 0 : readRp5c15(a);
    if (a >= 0xFFFE00 && a <= 0xFFFE0F) return readMc146818(a);
    return unmappedRead(a);
}

std::uint8_t Mmu::unmappedRead(std::uint32_t a)
{
    unmappedAccess(a, false, 0);
    if (extendedBusErrors) busError(a, true);
    return 0xFF;
}

void Mmu::unmappedWrite(std::uint32_t a, std::uint8_t value)
{
    unmappedAccess(a, true, value);
    if (extendedBusErrors) busError(a, false);
    // The CPU's stack wrapped round below 0; a chip's or the host's write
    // there says nothing about the stack.
    if (a == 0xFFFFFE && !transfer) doubleFaultReport();
}

void Mmu::writeIo(std::uint32_t a, std::uint8_t value)
{
    // The holes of readIo; below $FF8000 only the Blitter's alias takes writes.
    if (a < 0xFF7F30 || (a > 0xFF7F6D && a < 0xFF8000) || a > 0xFFFE0F) return unmappedWrite(a, value);
    if (emuTos && laterMachineRegister(a)) return unmappedWrite(a, value);
    if (a >= 0xFF8000 && a <= 0xFF8007) {
        if (a != 0xFF8001) busError(a, false);
        romOverlay = value == 0;
        logLine("MMU", std::string("ROM Overlay ") + (romOverlay ? "enabled" : "disabled"));
        return;
    }
    if (a >= 0xFF8800 && a <= 0xFF88FF) {
        waitPsg();
        switch (a & 3) {
        case 0: psgSelect = value & 0x0F; break;
        case 1: case 2:
            if (psgSelect <= 15) {
                psgRegisters[psgSelect] = value;
                if (psg && scheduler)
                    psg->writeRegister(psgSelect, value,
                                       std::int64_t(scheduler->clock - scheduler->frameStart));
                if (psgSelect == 14) updateFloppySelect();
            }
            break;
        default: break;
        }
        return;
    }
    if (a >= 0xFF8600 && a <= 0xFF86FF) {
        if (!dma) return;
        if (a >= 0xFF8604 && a <= 0xFF8607) {
            DmaLatch &latch = g_dmaLatch[a >= 0xFF8606 ? 1 : 0];
            if (!(a & 1)) {
                latch.high = value;
                latch.pending = true;
            } else if (latch.pending) {
                latch.pending = false;
                dma->writeRegister(a & 0xFFFFFE, std::uint16_t(latch.high << 8 | value));
            }
            return;
        }
        if (a == 0xFF8609 || a == 0xFF860B || a == 0xFF860D) dma->writeAddressByte(a, value);
        return;
    }
    if (a >= 0xFF8200 && a <= 0xFF82FF) {
        if (video && !(a == kSteBaseLow && emuTos)) video->writeRegister(a, value);
        return;
    }
    if (steStub(a)) return;
    bool blitLow = a >= 0xFF8A00 && a <= 0xFF8A3D, blitAlias = a >= 0xFF7F30 && a <= 0xFF7F6D;
    if (blitLow || blitAlias) {
        if (!blitter || !blitterEnabled) busError(a, false);
        blitter->writeByte(blitLow ? a : a + 0xAD0, value);
        return;
    }
    if (a >= 0xFFF700 && a <= 0xFFF7FF) {
        writeRegisterWindow(a, value);
        return;
    }
    if (a >= 0xFFFA31 && a <= 0xFFFA3F) return;
    if (a >= 0xFFFA00 && a <= 0xFFFAFF) {
        if (a <= 0xFFFA30 && mfp) {
            if ((a & 1) && ioWait && mfpWait && scheduler) scheduler->addWaitCycles(4);
            mfp->writeRegister(a, value);
        }
        return;
    }
    if (a >= 0xFFFC00 && a <= 0xFFFC20) {
        if (a == 0xFFFC02 && ikbd) ikbd->aciaWriteData(value);
        return;
    }
    if (a >= 0xFFFC21 && a <= 0xFFFDFF) {
        if (a <= 0xFFFC3F) writeRp5c15(a, value);
        return;
    }
    if (a >= 0xFFFE00 && a <= 0xFFFE0F) {
        writeMc146818(a, value);
        return;
    }
    unmappedWrite(a, value);
}

void Mmu::updateFloppySelect()
{
    if (!fdc) return;
    std::uint8_t p = psgRegisters[14];
    bool b1 = p & 2, b2 = p & 4;
    fdc->selectDrive((!b1 && b2) ? 0 : (b1 && !b2) ? 1 : -1);
    fdc->selectSide((p & 1) ? 0 : 1);
}

// The window is the driver's, which the CPU runs: a transfer of a chip or
// of a host call finds nothing there. A sector read into it would otherwise
// start the call again from inside itself, without end.
std::uint8_t Mmu::readRegisterWindow(std::uint32_t a)
{
    if (transfer) {
        unmappedAccess(a, false, 0);
        return 0xFF;
    }
    if (!hdd) {
        logLine("HDD", "read $" + hex(a) + " but hdd is NULL!");
        return 0;
    }
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    switch (a) {
    case 0xFFF704: case 0xFFF705: {
        std::uint8_t v = a == 0xFFF705 ? std::uint8_t(sharedFolderEnabled) : 0;
        logLine("HDD", "read $FFF70" + std::to_string(a & 0xF) + " -> " + std::to_string(v) +
                           " (sharedFolder=" + yes(sharedFolderEnabled) + ")");
        return v;
    }
    case 0xFFF706: case 0xFFF707: {
        std::uint8_t v = a == 0xFFF707 ? std::uint8_t(hdd->enabled && hdd->isLoaded(1)) : 0;
        logLine("HDD", "read $FFF70" + std::to_string(a & 0xF) + " -> " + std::to_string(v) +
                           " (enabled=" + yes(hdd->enabled) + ", driveD=" + yes(hdd->isLoaded(1)) + ")");
        return v;
    }
    case 0xFFF708:
        logLine("HDD", "read $FFF708 -> 0 (high byte)");
        return 0;
    case 0xFFF709: {
        std::uint8_t v = std::uint8_t(hdd->firstDrive);
        logLine("HDD", "read $FFF709 -> " + std::to_string(v) + " (firstDrive)");
        return v;
    }
    case 0xFFF722: case 0xFFF723: {
        std::uint8_t v = trapStatus;
        trapStatus = 0xFF;
        return v;
    }
    case 0xFFF724: case 0xFFF725: {
        std::uint8_t v = trapRedirect;
        trapRedirect = 0;
        return v;
    }
    default: return 0;
    }
}

void Mmu::writeRegisterWindow(std::uint32_t a, std::uint8_t value)
{
    if (transfer) {
        unmappedAccess(a, true, value);
        return;
    }
    if (!hdd) {
        logLine("HDD", "write $" + hex(a) + " <- 0x" + hex(value) + " but hdd is NULL!");
        return;
    }
    switch (a) {
    case 0xFFF700: case 0xFFF701: hdd->command(value); return;
    case 0xFFF706: case 0xFFF707: vdiRegisterWrite(a, value); return;
    case 0xFFF709:
        logLine("HDD", "write $FFF709 <- " + std::to_string(value) + " (set first drive to " +
                           std::string(1, char('A' + value)) + ")");
        hdd->setFirstDrive(value);
        return;
    case 0xFFF70A: case 0xFFF70B: case 0xFFF70C: return;
    case 0xFFF720: case 0xFFF721: gemdosTrap(value); return;
    default:
        logLine("HDD", "write $" + hex(a) + " <- 0x" + hex(value) + " (ignored)");
        return;
    }
}

void Mmu::vdiRegisterWrite(std::uint32_t a, std::uint8_t v)
{
    if (a == 0xFFF706) {
        logLine("VDI", "[VDI] write $FFF706 <- " + std::to_string(v));
        if (v == 2) init_linea(static_cast<AtariST *>(this));
        else if (v == 1) getlinea();
        return;
    }
    if (v == 2) {
        logLine("VDI", "[VDI] write $FFF706.w <- 2 (init_linea)");
        init_linea(static_cast<AtariST *>(this));
    } else if (v == 1) {
        logLine("VDI", "[VDI] write $FFF706.w <- 1 (getlinea)");
        getlinea();
    } else if (v != 0x73 && g_vdiTrapLines <= 9) {
        logLine("VDI", "[VDI] TRAP #2: D0=0x" + hex(v));
        g_vdiTrapLines++;
    }
}

void Mmu::gemdosTrap(std::uint8_t v)
{
    if (!gemdos || !sharedFolderEnabled) {
        trapStatus = 0xFF;
        trapRedirect = 0;
        return;
    }
    int r = v == 2 ? gemdos->handlePexecLoad() : gemdos->handleTrap();
    trapStatus = 0xFF;
    trapRedirect = 0;
    if (v == 2) {
        if (r == 1) trapStatus = 0;
        else if (r == 2) trapRedirect = 1;
    } else {
        if (r == 2) trapRedirect = 1;
        else if (r != 0) trapStatus = 0;
    }
}

std::uint8_t Mmu::readRp5c15(std::uint32_t a)
{
    if ((rtcMode & 1) && a <= 0xFFFC3A) return rtcBank1[(a - 0xFFFC21) / 2] & 0x0F;
    if (!(a & 1)) return 0;
    std::tm t = localNow();
    // TOS reads this counter as years since 1980, as on the other clock chip;
    // years since 1900 would show 2026 as 2006.
    int year = ((t.tm_year - 80) % 100 + 100) % 100;
    switch (a) {
    case 0xFFFC21: return std::uint8_t(t.tm_sec % 10);
    case 0xFFFC23: return std::uint8_t(t.tm_sec / 10);
    case 0xFFFC25: return std::uint8_t(t.tm_min % 10);
    case 0xFFFC27: return std::uint8_t(t.tm_min / 10);
    case 0xFFFC29: return std::uint8_t(t.tm_hour % 10);
    case 0xFFFC2B: return std::uint8_t(t.tm_hour / 10);
    case 0xFFFC2D: return std::uint8_t(t.tm_wday + 1);
    case 0xFFFC2F: return std::uint8_t(t.tm_mday % 10);
    case 0xFFFC31: return std::uint8_t(t.tm_mday / 10);
    case 0xFFFC33: return std::uint8_t((t.tm_mon + 1) % 10);
    case 0xFFFC35: return std::uint8_t((t.tm_mon + 1) / 10);
    case 0xFFFC37: return std::uint8_t(year % 10);
    case 0xFFFC39: return std::uint8_t(year / 10);
    case 0xFFFC3B: return std::uint8_t(rtcMode | 0xF0);
    default: return 0;
    }
}

void Mmu::writeRp5c15(std::uint32_t a, std::uint8_t value)
{
    if (a == 0xFFFC3B) rtcMode = value & 0x0F;
    else if ((rtcMode & 1) && a <= 0xFFFC3A) rtcBank1[(a - 0xFFFC21) / 2] = value & 0x0F;
}

// The clock answers on the odd byte lane only. Nothing may answer on the even
// one: a device at $FFFE00 is how EmuTOS recognises a MonSTer board, and it
// would then map 8 MB of alternate RAM at $400000 that is not there.
std::uint8_t Mmu::readMc146818(std::uint32_t a)
{
    if (!(a & 1)) busError(a, true);
    if (a == 0xFFFE01 || a == 0xFFFE03) return rtcAddress;
    if (rtcAddress >= 10) return rtcRam[rtcAddress];
    std::tm t = localNow();
    switch (rtcAddress) {
    case 0: return std::uint8_t(t.tm_sec);
    case 2: return std::uint8_t(t.tm_min);
    case 4: return std::uint8_t(t.tm_hour);
    case 6: return std::uint8_t(t.tm_wday + 1);
    case 7: return std::uint8_t(t.tm_mday);
    case 8: return std::uint8_t(t.tm_mon + 1);
    // Years before 1980 would wrap negative; the clock chip counts from 1980.
    case 9: return std::uint8_t(((t.tm_year - 80) % 100 + 100) % 100);
    default: return 0;
    }
}

void Mmu::writeMc146818(std::uint32_t a, std::uint8_t value)
{
    if (!(a & 1)) busError(a, false);
    if (a == 0xFFFE01 || a == 0xFFFE03) rtcAddress = value & 0x3F;
    else if (rtcAddress >= 10) rtcRam[rtcAddress] = value;
}

void Mmu::doubleFaultReport()
{
    logLine("Debug", "DOUBLE FAULT detected! Write to 0xFFFFFE (SSP wraparound: stack at 0x000000)");
    char line[400];
    if (cpu) {
        std::string text = "CPU Registers:\n";
        std::uint16_t sr = cpu->getSR();
        std::snprintf(line, sizeof line, "  PC=%08X  SR=%04X\n", cpu->getPC(), sr);
        text += line;
        std::snprintf(line, sizeof line, "  USP=%08X  SSP=%08X\n", cpu->getUSP(), cpu->getSP());
        text += line;
        for (int bank = 0; bank < 2; bank++) {
            for (int half = 0; half < 2; half++) {
                int b = half * 4;
                auto r = [&](int n) { return bank ? cpu->readA(n) : cpu->readD(n); };
                char c = bank ? 'A' : 'D';
                std::snprintf(line, sizeof line, "  %c%d=%08X  %c%d=%08X  %c%d=%08X  %c%d=%08X\n", c, b,
                              r(b), c, b + 1, r(b + 1), c, b + 2, r(b + 2), c, b + 3, r(b + 3));
                text += line;
            }
        }
        std::snprintf(line, sizeof line, "  SR flags: %c%c%c%c%c  IPL=%d  %s", (sr & 0x10) ? 'X' : '-',
                      (sr & 8) ? 'N' : '-', (sr & 4) ? 'Z' : '-', (sr & 2) ? 'V' : '-',
                      (sr & 1) ? 'C' : '-', (sr >> 8) & 7, (sr & 0x2000) ? "SUPERVISOR" : "USER");
        text += line;
        logLine("CPU", text);
    }
    if (mfp) {
        const std::uint8_t *r = mfp->regs;
        std::string text = "MFP Interrupt State:\n";
        std::snprintf(line, sizeof line, "  IERA=0x%02X  IERB=0x%02X  (enabled)\n", r[MFP68901::IERA], r[MFP68901::IERB]);
        text += line;
        std::snprintf(line, sizeof line, "  IPRA=0x%02X  IPRB=0x%02X  (pending)\n", r[MFP68901::IPRA], r[MFP68901::IPRB]);
        text += line;
        std::snprintf(line, sizeof line, "  IMRA=0x%02X  IMRB=0x%02X  (masked)\n", r[MFP68901::IMRA], r[MFP68901::IMRB]);
        text += line;
        std::snprintf(line, sizeof line, "  GPIP=0x%02X\n", r[MFP68901::GPIP]);
        text += line;
        text += "Pending interrupts:";
        std::uint8_t a = r[MFP68901::IPRA], b = r[MFP68901::IPRB];
        if (a & 0x20) text += " TimerA";
        if (a & 0x01) text += " TimerB(HBL)";
        if (b & 0x20) text += " TimerC";
        if (b & 0x10) text += " TimerD";
        if (b & 0x40) text += " ACIA";
        if (b & 0x80) text += " FDC/HDC";
        if (a & 0x10) text += " RxFull";
        if (a & 0x04) text += " TxEmpty";
        logLine("MFP", text);
    }
    if (cpu && cpu->traceCount() > 0) {
        int n = cpu->traceCount(), m = n < 50 ? n : 50;
        std::string text = "Instruction History (last " + std::to_string(m) + " of " + std::to_string(n) + "):\n";
        char dasm[256];
        for (int i = m - 1; i >= 0; i--) {
            std::uint32_t pc = cpu->traceAt(i);
            cpu->core->disassemble(dasm, sizeof dasm, pc);
            std::snprintf(line, sizeof line, "%s%08X: %s\n", i == 0 ? "> " : "  ", pc, dasm);
            text += line;
        }
        logLine("Trace", text);
    }
}


} // namespace zelvor
