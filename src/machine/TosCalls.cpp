#include "TosCalls.h"

namespace zelvor {

void TosCalls::entered(int trap, std::uint32_t frame, std::uint16_t function, std::uint32_t pc)
{
    if (trap != kGemdos && trap != kBios && trap != kXbios) return;
    // Super returns by a stack of its making, not by the frame's RTE.
    if (trap == kGemdos && function == kSuper) return;
    if (open == kDepth) return;
    calls[open++] = {frame, pc, trap, function};
    if (trap == kGemdos) gemdosOpen++;
}

void TosCalls::returning(std::uint32_t sp, std::uint32_t pc, bool toUser)
{
    bool ended = false;
    for (int i = open - 1; i >= 0 && !ended; i--) {
        if (calls[i].frame == sp && calls[i].pc == pc) {
            drop(i);
            ended = true;
        }
    }
    for (int i = 0; i < leftBehind && !ended; i++) {
        if (parked[i].frame == sp && parked[i].pc == pc) {
            // Back in the call a child was started from: what the child
            // left open (its Pterm) is over.
            parked[i] = parked[--leftBehind];
            drop(0);
            ended = true;
        }
    }
    if (toUser && open) {
        for (int i = 0; i < open; i++) {
            if (leftBehind == kDepth) {
                for (int k = 1; k < kDepth; k++) parked[k - 1] = parked[k];
                leftBehind--;
            }
            parked[leftBehind++] = calls[i];
        }
        drop(0);
    }
}

void TosCalls::drop(int keep)
{
    if (keep >= open) return;
    const bool wasInGemdos = gemdosOpen > 0;
    for (int i = keep; i < open; i++)
        if (calls[i].trap == kGemdos) gemdosOpen--;
    open = keep;
    if (wasInGemdos && !gemdosOpen) leftGemdos++;
}

void TosCalls::reset()
{
    drop(0);
    leftBehind = 0;
}

} // namespace zelvor
