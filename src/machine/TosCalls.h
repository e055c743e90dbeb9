// The TOS calls the CPU is in the middle of, seen from the trap that opens
// one (TRAP #1 GEMDOS, #13 BIOS, #14 XBIOS) to the RTE that ends it. Only
// trap entries and RTEs are watched, never single instructions.
//
// A call is open from its trap until an RTE takes its own frame off the
// stack, back to the return address the trap stacked (an interrupt's frame
// may lie where a handler has already taken a call's frame off); the calls
// opened after it end with it. Other RTEs end nothing:
// GEMDOS runs on a stack of its own, so no stack address tells whether a
// frame lies above or below another. An RTE into user mode leaves every
// open call behind (no part of TOS runs in user mode): that RTE is how Pexec
// starts a child, which then runs inside the parent's Pexec call without
// being part of it. The frames left behind are kept aside; an RTE at one of
// them later is Pexec returning to the parent once the child has ended, and
// ends whatever the child left open (its Pterm never returns).
#pragma once

#include <cstdint>

namespace zelvor {

class TosCalls {
public:
    static constexpr int kGemdos = 1, kBios = 13, kXbios = 14;

    // A TRAP #trap for the function has stacked its frame at frame. GEMDOS's
    // Super is no call here: it leaves by a stack of its own making, with the
    // caller's mode changed, and touches no disk.
    static constexpr std::uint16_t kSuper = 0x20;
    // pc is the return address the trap stacked.
    void entered(int trap, std::uint32_t frame, std::uint16_t function, std::uint32_t pc);
    // An RTE takes its frame at sp, back to pc, into user mode or not.
    void returning(std::uint32_t sp, std::uint32_t pc, bool toUser);
    void reset();

    // The CPU is inside a GEMDOS call (GEMDOS's own BIOS work included).
    bool inGemdos() const { return gemdosOpen > 0; }
    // The innermost open call is this one (GEMDOS calls the BIOS by its
    // trap too, so a BIOS call inside GEMDOS is GEMDOS's own).
    bool innermost(int trap, std::uint16_t function) const
    {
        return open && calls[open - 1].trap == trap && calls[open - 1].function == function;
    }
    static constexpr std::uint16_t kGetbpb = 7;
    // Counts the moments the CPU left GEMDOS: what a GEMDOS call began is
    // over once this has moved on.
    std::uint64_t gemdosLeft() const { return leftGemdos; }
    int depth() const { return open; }

private:
    static constexpr int kDepth = 16;
    struct Call {
        std::uint32_t frame, pc;
        int trap;
        std::uint16_t function;
    };
    void drop(int keep);

    // Calls nested deeper than this are not kept.
    Call calls[kDepth] = {};
    int open = 0;
    // Calls left behind by an RTE into user mode, latest last.
    Call parked[kDepth] = {};
    int leftBehind = 0;
    int gemdosOpen = 0;
    std::uint64_t leftGemdos = 0;
};

} // namespace zelvor
