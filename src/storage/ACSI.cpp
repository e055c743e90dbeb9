#include "ACSI.h"

#include "../chips/MFP68901.h"
#include "../machine/Logger.h"
#include "../machine/Scheduler.h"

#include <fstream>

namespace zelvor {

ACSI::ACSI(AtariST *machine) : machine(machine) {}
ACSI::~ACSI() = default;

bool ACSI::mountImage(const char *file)
{
    if (!file) return false;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 512) {
        Logger::instance().log("HDC", std::string("Cannot mount ACSI image: ") + file);
        return false;
    }
    path = file;
    mounted = true;
    Logger::instance().log("HDC", "ACSI image mounted: " + path);
    return true;
}

void ACSI::startTransfer(int blocks, int cyclesPerBlock)
{
    blocksLeft = blocks;
    blockCycles = cyclesPerBlock;
    if (mfp) mfp->setGpipInput(5, true);
    if (scheduler) scheduler->scheduleDmaEvent(blocks > 0 ? cyclesPerBlock : 0);
}

void ACSI::transferComplete()
{
    if (blocksLeft > 0) blocksLeft--;
    if (blocksLeft > 0) {
        if (scheduler) scheduler->scheduleDmaEvent(blockCycles);
        return;
    }
    // The controller pulls GPIP5 low: the MFP's FDC/HDC channel.
    if (mfp) mfp->setGpipInput(5, false);
}

// Placeholders for the DMA chip's calls until the controller's command
// handling exists: no command is taken and the status reads as check condition.
void ACSI::writeCommandByte(int, unsigned char) {}
unsigned short ACSI::getStatus() const { return 2; }
void ACSI::startDmaTransfer() {}

void ACSI::unmountImage()
{
    mounted = false;
    path.clear();
}

} // namespace zelvor
