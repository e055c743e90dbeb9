// ACSI hard-disk controller with its image file.
#pragma once

#include <string>

namespace zelvor {

class AtariST;
class DMAController;
class MFP68901;
class Scheduler;

class ACSI {
public:
    explicit ACSI(AtariST *machine);
    ~ACSI();

    bool mountImage(const char *path);
    void unmountImage();
    bool isMounted() const { return mounted; }
    const char *imagePath() const { return mounted ? path.c_str() : nullptr; }
    // A transfer of several blocks, one DMA event per block.
    void startTransfer(int blocks, int cyclesPerBlock);
    // End of the current block: the next one is armed, or the interrupt raised.
    void transferComplete();
    // The DMA chip's side of the bus: a command byte (lines = mode bits 0-2),
    // the status byte, and the start of the data block.
    void writeCommandByte(int lines, unsigned char byte);
    unsigned short getStatus() const;
    void startDmaTransfer();

    AtariST *machine;
    MFP68901 *mfp = nullptr;
    DMAController *dma = nullptr;
    Scheduler *scheduler = nullptr;
    unsigned char enabled = 1;
    int blocksLeft = 0;
    int blockCycles = 0;

private:
    bool mounted = false;
    std::string path;
};

} // namespace zelvor
