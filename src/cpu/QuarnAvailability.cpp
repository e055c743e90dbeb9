/*
 * Answers two questions: which models have an instruction, as a mask with one bit per model, and
 * whether an extension word is a permitted encoding. The one-argument mask is the base that both
 * refined forms narrow, and the isAvailable overloads and availabilityText read the results. The
 * validity checks do not consult the masks; the MMU and FPU ones pass their involved cases to
 * static helpers. Nothing here keeps state, so calls may come in any order.
 */
#include "QuarnAvailability.h"

namespace zelvor::quarn {

// Both ends count. The ranges below follow the declaration order of Instr, so a value inserted
// between lo and hi silently takes that range's mask.
static bool between(Instr i, Instr lo, Instr hi) { return int(i) >= int(lo) && int(i) <= int(hi); }

u16 availabilityMask(Instr I)
{
    if (I == Instr::MOVEFCCR) return 0x1FE;
    if (between(I, Instr::BKPT, Instr::RTD)) return 0x1FE;
    if (between(I, Instr::BFCHG, Instr::BFTST)) return 0x1FC;
    if (I == Instr::CALLM) return 0x00C;
    if (between(I, Instr::CAS, Instr::CMP2)) return 0x1FC;
    if (between(I, Instr::cpBcc, Instr::cpDBcc)) return 0x1FF;
    if (between(I, Instr::cpGEN, Instr::cpTRAPcc)) return 0x03C;
    if (between(I, Instr::DIVL, Instr::PACK)) return 0x1FC;
    if (I == Instr::RTM) return 0x00C;
    if (between(I, Instr::TRAPCC, Instr::UNPK)) return 0x1FC;
    if (between(I, Instr::CINV, Instr::MOVE16)) return 0x1C0;
    if (between(I, Instr::PFLUSH, Instr::PTEST)) return 0x1A0;
    if (between(I, Instr::FABS, Instr::FDSUB)) return 0x100;
    if (between(I, Instr::FACOS, Instr::FTWOTOX)) return 0x000;
    return 0x1FF;
}

u16 availabilityMask(Instr I, Mode M, Size S)
{
    u16 mask = availabilityMask(I);
    bool branch = between(I, Instr::BCC, Instr::BVS) || I == Instr::BRA || I == Instr::BSR;
    // Takes the long form from models 0 and 1, so a mask of 0x1FF becomes 0x1FC.
    if ((branch || I == Instr::CHK || I == Instr::LINK) && S == Long) mask &= ~0x3;
    if (I == Instr::CMPI && (M == Mode::DIPC || M == Mode::IXPC)) mask &= ~0x1;
    if (I == Instr::TST && (M == Mode::AN || int(M) >= 9)) mask &= ~0x3;
    return mask;
}

u16 availabilityMask(Instr I, Mode, Size, u16 ext)
{
    // Starts from the one-argument mask, so mode and size do not alter the result here.
    u16 mask = availabilityMask(I);
    // A set bit among the low eleven yields 0, which no model matches and which availabilityText
    // shows as "(?)".
    if (I == Instr::MOVES) return (ext & 0x7FF) ? 0 : mask;
    if (I == Instr::MOVEC) {
        switch (ext & 0xFFF) {
        case 0x000: case 0x001: return mask & ~0x1;
        case 0x002: return mask & ~0x3;
        // Drops models 0 to 5; a base mask holding bits 6 to 8 ends as 0x1C0, shown as "(4+)".
        case 0x003: case 0x004: case 0x005: case 0x006: case 0x007: return mask & ~0x3F;
        case 0x800: case 0x801: return mask & ~0x1;
        case 0x802: return mask & 0x03C;
        case 0x803: case 0x804: return mask & ~0x3;
        case 0x805: case 0x806: case 0x807: return mask & ~0x3F;
        default: return mask;
        }
    }
    return mask;
}

bool isAvailable(int model, Instr I) { return availabilityMask(I) & (1 << model); }
bool isAvailable(int model, Instr I, Mode M, Size S) { return availabilityMask(I, M, S) & (1 << model); }
bool isAvailable(int model, Instr I, Mode M, Size S, u16 ext)
{
    return availabilityMask(I, M, S, ext) & (1 << model);
}

std::string availabilityText(Instr I, Mode M, Size S, u16 ext)
{
    // The match is exact: masks without a text of their own, such as 0x1FF or 0x1A0, give "(?)".
    switch (availabilityMask(I, M, S, ext)) {
    case 0x1FE: return "(1+)";
    case 0x1FC: return "(2+)";
    case 0x1C0: return "(4+)";
    case 0x00C: return "(2)";
    case 0x03C: return "(2-3)";
    default: return "(?)";
    }
}

bool isValidExt(Instr I, Mode, u16, u32 ext)
{
    switch (I) {
    case Instr::BFCHG: case Instr::BFCLR: case Instr::BFSET: case Instr::BFTST:
        return (ext & 0xF000) == 0;
    case Instr::BFEXTS: case Instr::BFEXTU: case Instr::BFFFO: case Instr::BFINS:
        return (ext & 0x8000) == 0;
    case Instr::CAS: return (ext & 0xFE38) == 0;
    case Instr::CAS2: return (ext & 0x0E380E38) == 0;
    case Instr::CHK2: return (ext & 0x07FF) == 0;
    // Bit 11 must be clear as well: 0x0800 passes for CHK2 but fails here.
    case Instr::CMP2: return (ext & 0x0FFF) == 0;
    case Instr::DIVL: case Instr::MULL: return (ext & 0x83F8) == 0;
    default: assertionFailed("isValidExt", "QuarnAvailability", "false");
    }
}

// Function-code field of PFLUSH, PLOAD and PTEST: SFC/DFC (0, 1), a data
// register (bit 3) or an immediate (bit 4); 2-7 are illegal.
static bool validFC(u16 ext) { return (ext & 0x1E) == 0 || (ext & 0x18) != 0; }

static bool controlAlterable(Mode M)
{
    return M == Mode::AI || M == Mode::DI || M == Mode::IX || M == Mode::AW || M == Mode::AL;
}

static bool validPMove(Mode M, u16 ext)
{
    int m = int(M);
    if (m == 12) return false;
    // Bit 9 makes the operand the destination, which PC-relative and immediate modes cannot be.
    if ((ext & 0x200) && (m == 9 || m == 10 || m == 11)) return false;
    bool b9 = ext & 0x200, b8 = ext & 0x100;
    switch (ext >> 13) {
    case 0b011: return true;
    case 0b000: return ((ext >> 11) & 3) == 1 && !(b9 && b8);
    case 0b010:
        if (b9 && b8) return false;
        // The order of these tests matters. With ext 0x4400 (bits 9 and 8 clear, bit 10 set), mode
        // 3 fails here and mode 0 fails two lines down, while 0x4500 has bit 8 set and is accepted
        // for mode 0 before that later test.
        if (!b9 && !b8 && (ext & 0x1C00) && (m == 3 || m == 4 || m == 11)) return false;
        if (b8) return true;
        if ((ext & 0x1C00) && (m == 0 || m == 1)) return false;
        return true;
    default: return false;
    }
}

bool isValidExtMMU(Instr I, Mode M, u16 op, u16 ext)
{
    switch (I) {
    case Instr::PFLUSH: {
        u16 mode = (ext >> 10) & 7;
        // This form uses no memory operand, so M is not checked; mode 0b110 below does check it.
        if (mode == 0b100) return validFC(ext);
        if (mode == 0b110) return controlAlterable(M) && validFC(ext);
        return false;
    }
    case Instr::PFLUSHA: return (op & 0xFF) == 0 && (ext & 0x1FF) == 0;
    case Instr::PLOAD: return controlAlterable(M) && validFC(ext);
    case Instr::PTEST:
        // Bits 7-5 may be nonzero only when bit 8 is set: 0x0020 is refused, 0x0120 goes on to the
        // other two tests.
        return ((ext & 0x100) || (ext & 0xE0) == 0) && validFC(ext) && controlAlterable(M);
    case Instr::PMOVE: return validPMove(M, ext);
    default: assertionFailed("isValidExtMMU", "QuarnAvailability", "false");
    }
}

// FMOVEM / FMOVE register lists (ext bits 15-13 = 110 or 111).
static bool validRegisterList(Mode M, u16 ext)
{
    int m = int(M);
    u16 list = (ext >> 11) & 3;
    u16 dir = ext >> 13;
    if (ext & 0x700) return false;
    // List type 3 names a data register in bits 6-4, so the remaining low bits must be zero.
    if (list == 3 && (ext & 0x8F)) return false;
    if (m == 0 || m == 1 || m == 9 || m == 10 || m == 11 || m == 12) return false;
    if (m == 2 && (list == 0 || list == 1)) return false;
    // Predecrement is the mirror image of the other modes: it takes only list types 0 and 1 and
    // only direction 0b111, where the others need type 2 or 3.
    if (m == 4) {
        if ((ext & 0x1000) || dir == 0b110) return false;
        return !(list == 1 && (ext & 0x8F));
    }
    // Postincrement can only load registers, hence direction 0b110 alone.
    if (m == 3) return !(list == 0 || list == 1 || dir == 0b111);
    if (m >= 5 && m <= 8) return !(list == 0 || list == 1);
    return true;
}

static bool validFMove(Mode M, u16 op, u16 ext)
{
    int m = int(M);
    switch (ext >> 13) {
    case 0b000: return (op & 0x3F) == 0 || (ext & 0x7F) != 0;
    case 0b001: return false;
    case 0b010: return m != 12;
    case 0b011:
        // The low seven bits carry a value only when bits 11 and 10 are both set; for the other
        // formats they must be zero.
        if ((ext & 0xC00) != 0xC00 && (ext & 0x7F)) return false;
        if (m == 1) {
            if ((ext & 0xC00) == 0xC00) return false;
        } else if (m == 0) {
            // Of the eight formats in bits 12-10 this removes 2, 3, 5 and 7, leaving 0, 1, 4 and 6
            // for a data register.
            if (((ext >> 11) & 3) == 1 || ((ext & 0x1000) && (ext & 0x400))) return false;
        } else if (m >= 9) {
            return false;
        }
        return (ext & 0x1C00) != 0x1C00 || (ext & 0xF) == 0;
    case 0b100: return (ext & 0x3FF) == 0 && m != 12;
    case 0b101:
        if (ext & 0x3FF) return false;
        if (m == 0 || m == 1) {
            u16 r = (ext >> 10) & 7;
            // A register operand holds a single control register, so at most one of the three
            // select bits may be set.
            return r == 0 || r == 1 || r == 2 || r == 4;
        }
        return m < 9;
    default: return validRegisterList(M, ext);
    }
}

bool isValidExtFPU(Instr I, Mode M, u16 op, u16 ext)
{
    switch (I) {
    case Instr::FDBcc: case Instr::FScc: case Instr::FTRAPcc: return (ext & 0xFFE0) == 0;
    case Instr::FMOVECR: return (op & 0x3F) == 0;
    case Instr::FMOVE: return validFMove(M, op, ext);
    case Instr::FMOVEM:
        switch (ext >> 13) {
        // These two formats move control registers and obey the same rules under FMOVE and FMOVEM.
        case 0b100: case 0b101: return validFMove(M, op, ext);
        case 0b110: case 0b111: return validRegisterList(M, ext);
        default: return false;
        }
    default: assertionFailed("isValidExtFPU", "QuarnAvailability", "false");
    }
}

} // namespace zelvor::quarn
