/*
 * Holds the tables of low-memory addresses and turns their contents into display text. Each table
 * is built on first use and then kept unchanged, so references and pointers to its entries stay
 * good while the program runs. A LowMemory object copies the memory once when constructed, and the
 * row functions combine one table entry with that copy. Rows made from the same object therefore
 * all show the same moment of the machine.
 */
#include "SystemVectorsModel.h"

#include "DebuggerModel.h"

namespace zelvor::ui::inspector {

const std::vector<VectorSection> &vectorSections()
{
    // The lambda runs once, on the first call; later calls return the same vector.
    static const std::vector<VectorSection> sections = [] {
        std::vector<VectorSection> s;
        s.push_back({"CPU Exception Vectors",
                     true,
                     {{0x000, "Initial SSP"},
                      {0x004, "Initial PC (Reset)"},
                      {0x008, "Bus Error"},
                      {0x00C, "Address Error"},
                      {0x010, "Illegal Instruction"},
                      {0x014, "Zero Divide"},
                      {0x018, "CHK Instruction"},
                      {0x01C, "TRAPV Instruction"},
                      {0x020, "Privilege Violation"},
                      {0x024, "Trace"},
                      {0x028, "Line-A Emulator"},
                      {0x02C, "Line-F Emulator"},
                      {0x038, "Format Error"},
                      {0x03C, "Uninitialized Int"},
                      {0x060, "Spurious Interrupt"}}});
        // Level n sits at $060 + 4 * n, so level 4 is at $070 and level 6 at $078.
        s.push_back({"Auto-Vector Interrupts",
                     true,
                     {{0x064, "Level 1 (Unused)"},
                      {0x068, "Level 2 (HBL)"},
                      {0x06C, "Level 3 (Unused)"},
                      {0x070, "Level 4 (VBL)"},
                      {0x074, "Level 5 (Unused)"},
                      {0x078, "Level 6 (MFP)"},
                      {0x07C, "Level 7 (NMI)"}}});
        VectorSection traps{"TRAP Vectors", true, {}};
        // Each vector takes four bytes: TRAP #1 is at $084, TRAP #13 at $0B4 and TRAP #15 ends the
        // table at $0BC.
        for (std::uint32_t n = 0; n < 16; n++) {
            std::string name = "TRAP #" + std::to_string(n);
            if (n == 1) name += " (GEMDOS)";
            if (n == 2) name += " (AES/VDI)";
            if (n == 13) name += " (BIOS)";
            if (n == 14) name += " (XBIOS)";
            traps.entries.push_back({0x080 + 4 * n, name});
        }
        s.push_back(traps);
        // The position in this array is the vector's number and so fixes its address: entry 13,
        // Timer A, lands at $100 + 52 = $134. Reordering the names would label the wrong vectors.
        static const char *const kMfp[16] = {"Centronics Busy", "RS-232 DCD",      "RS-232 CTS",      "Blitter Done",
                                             "Timer D",         "Timer C (200Hz)", "ACIA (Kbd/MIDI)", "FDC/HDC",
                                             "Timer B (HBL)",   "RS-232 Tx Error", "RS-232 Tx Empty", "RS-232 Rx Error",
                                             "RS-232 Rx Full",  "Timer A",         "RS-232 RI",       "Monochrome Detect"};
        VectorSection mfp{"MFP Interrupt Vectors ($100-$13C)", false, {}};
        for (std::uint32_t n = 0; n < 16; n++)
            mfp.entries.push_back({0x100 + 4 * n, "MFP " + std::to_string(n) + " - " + kMfp[n]});
        s.push_back(mfp);
        return s;
    }();
    return sections;
}

const std::vector<SystemVarEntry> &systemVariables()
{
    // The order is by group, not by address: $426 comes after $466 because it belongs to group 3.
    // The panel draws a divider wherever the group changes from one entry to the next, so entries
    // of a group must stay adjacent.
    static const std::vector<SystemVarEntry> vars = {
        {0x420, "memvalid", 4, "Memory config valid ($752019F3)", 1},
        {0x424, "memcntrl", 2, "Memory controller config", 1},
        {0x42E, "phystop", 4, "Physical top of RAM", 1},
        {0x432, "_membot", 4, "Bottom of user memory (TPA)", 1},
        {0x436, "_memtop", 4, "Top of user memory (TPA)", 1},
        {0x44E, "_v_bas_ad", 4, "Screen memory base", 2},
        {0x452, "vblsem", 2, "VBL semaphore", 2},
        {0x454, "nvbls", 2, "Number of VBL routines", 2},
        {0x456, "_vblqueue", 4, "Pointer to VBL queue", 2},
        {0x45A, "colorptr", 4, "Palette to load at VBL", 2},
        {0x45E, "screenpt", 4, "Screen base to set at VBL", 2},
        {0x466, "_frclock", 4, "VBL counter (frame clock)", 2},
        {0x426, "resvalid", 4, "Reset vector valid ($31415926)", 3},
        {0x42A, "resvector", 4, "Reset vector", 3},
        {0x448, "palmode", 2, "0=NTSC 60Hz, <>0=PAL 50Hz", 3},
        {0x44A, "defshiftmd", 1, "Default video resolution", 3},
        {0x4BA, "_hz_200", 4, "200Hz system timer", 3},
        {0x43E, "flock", 2, "Floppy VBL routine disable", 4},
        {0x440, "seekrate", 2, "Floppy seek rate", 4},
        {0x442, "_timr_ms", 2, "Timer calibration (ms)", 4},
        {0x444, "_fverify", 2, "Floppy verify flag", 4},
        {0x446, "_bootdev", 2, "Boot device number", 4},
        {0x4C2, "_drvbits", 4, "Bit vector of drives", 4},
        {0x4C6, "_dskbufp", 4, "Pointer to disk buffer", 4},
        {0x4F2, "_sysbase", 4, "Pointer to OS header", 5},
        {0x4F6, "_shell_p", 4, "Pointer to shell", 5},
        {0x4FA, "end_os", 4, "End of OS in RAM", 5},
        {0x4FE, "exec_os", 4, "Entry point of OS", 5},
    };
    return vars;
}

const std::vector<SystemVarEntry> &crashPage()
{
    // The rows follow the page's layout without gaps: the marker at $380, D0 to D7 from $384 to
    // $3A0, A0 to A7 from $3A4 to $3C0, then three more longs.
    static const std::vector<SystemVarEntry> rows = [] {
        std::vector<SystemVarEntry> r;
        r.push_back({0x380, "proc_lives", 4, "Valid if $12345678", 0});
        // Only the first register of each run carries the variable's name, as the name stands for
        // the whole run; the others are told apart by their description.
        for (int n = 0; n < 8; n++)
            r.push_back({0x384 + 4u * unsigned(n), n ? "" : "proc_dregs", 4, "Saved D" + std::to_string(n), 0});
        for (int n = 0; n < 8; n++)
            r.push_back({0x3A4 + 4u * unsigned(n), n ? "" : "proc_aregs", 4,
                         n == 7 ? "Saved A7 (SSP)" : "Saved A" + std::to_string(n), 0});
        r.push_back({0x3C4, "proc_enum", 4, "Exception vector number", 0});
        r.push_back({0x3C8, "proc_usp", 4, "Saved USP", 0});
        r.push_back({0x3CC, "proc_stk", 4, "Saved stack frame start", 0});
        return r;
    }();
    return rows;
}

LowMemory::LowMemory(atarist_handle h) : machine_(h != nullptr)
{
    // Without a handle the bytes keep their zero initialisation, and hasMachine tells this apart
    // from a machine whose memory is zero.
    if (!h) return;
    // This copy has to come first, as the ROM's bytes then replace the first eight.
    atarist_peek_block(h, 0, bytes_.data(), bytes_.size());
    // The ST's bus answers addresses 0-7 from the ROM's first eight bytes:
    // the stack pointer and program counter that every reset fetches.
    if (const std::uint32_t rom = atarist_get_rom_base(h)) atarist_peek_block(h, rom, bytes_.data(), 8);
}

// Puts the bytes together with the highest first, the 68000's order, whatever the host's own order
// is. The bytes 12 34 56 78 grow v through $12, $1234 and $123456 to $12345678.
std::uint32_t LowMemory::read(std::uint32_t address, int size) const
{
    // Sizes other than 1 and 2 count as 4; systemVarRow applies the same rule when it picks the
    // format.
    int n = size == 1 || size == 2 ? size : 4;
    std::uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        std::uint32_t a = address + std::uint32_t(i);
        // An address outside the copy contributes a zero byte, so the array is not indexed past
        // its end.
        v = (v << 8) | (a < kSize ? bytes_[a] : 0);
    }
    return v;
}

// Vectors are always four bytes and have no description; a zero one is marked as dimmed.
RowTexts vectorRow(const VectorEntry &e, const LowMemory &m)
{
    std::uint32_t v = m.read(e.address, 4);
    return {format("$%06X", e.address), format("$%08X", v), e.name, "", v == 0, 4};
}

RowTexts systemVarRow(const SystemVarEntry &e, const LowMemory &m)
{
    std::uint32_t v = m.read(e.address, e.size);
    int size = e.size == 1 || e.size == 2 ? e.size : 4;
    // The digits match the size, so a value of 50 reads $32 as a byte, $0032 as a word and
    // $00000032 as a long.
    const char *fmt = size == 1 ? "$%02X" : size == 2 ? "$%04X" : "$%08X";
    return {format("$%06X", e.address), format(fmt, v), e.name, e.desc, v == 0, size};
}

// A missing machine gives false before the marker is looked at.
bool crashPageValid(const LowMemory &m) { return m.hasMachine() && m.read(0x380, 4) == 0x12345678u; }

} // namespace zelvor::ui::inspector
