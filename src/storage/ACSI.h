// ACSI hard-disk controller: target 0, logical unit 0, on a flat image of
// 512-byte sectors. The CPU reaches it only through the DMA chip.
#pragma once

#include "../machine/HostFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelvor {

class AtariST;
class DMAController;
class MFP68901;
class Scheduler;

class ACSI {
public:
    // Additional sense codes reported by REQUEST SENSE.
    static constexpr std::uint8_t kSenseNone = 0x00;
    static constexpr std::uint8_t kSenseReadFailure = 0x01;
    static constexpr std::uint8_t kSenseWriteFailure = 0x03;
    static constexpr std::uint8_t kSenseInvalidOpcode = 0x20;
    static constexpr std::uint8_t kSenseBadAddress = 0x21;
    static constexpr std::uint8_t kSenseInvalidField = 0x24;
    static constexpr std::uint8_t kSenseBadLun = 0x25;
    static constexpr std::uint8_t kSenseWriteProtected = 0x27;
    // The sense key the extended REQUEST SENSE gives with a code: a driver
    // that reads the key takes 0 or 6 for a media change, so each failure
    // carries the key of its kind.
    static constexpr std::uint8_t senseKeyOf(std::uint8_t code)
    {
        switch (code) {
        case kSenseReadFailure:
        case kSenseWriteFailure: return 0x03; // medium error
        case kSenseInvalidOpcode:
        case kSenseBadAddress:
        case kSenseInvalidField:
        case kSenseBadLun: return 0x05; // illegal request
        case kSenseWriteProtected: return 0x07; // data protect
        default: return 0x00;
        }
    }
    // READ CAPACITY, the 10-byte commands and the root sector's size field
    // all hold a sector number in 32 bits.
    static constexpr std::uint64_t kMaxSectors = 0xFFFFFFFF;
    // Cycles from the end of a DMA block to the completion interrupt.
    static constexpr int kCompletionDelay = 1000;

    explicit ACSI(AtariST *machine);
    ~ACSI();
    ACSI(const ACSI &) = delete;
    ACSI &operator=(const ACSI &) = delete;

    bool mountImage(const char *path);
    void unmountImage();
    bool isMounted() const { return mounted; }
    const char *imagePath() const { return mounted ? path.c_str() : nullptr; }
    // The image file could be opened for reading only: every WRITE fails.
    bool isReadOnly() const { return mounted && readOnly; }
    // The image file by device and inode; not valid while unmounted.
    hostfile::FileId imageId() const { return mounted ? id : hostfile::FileId{}; }

    // One byte written to $FF8604 with the hard-disk controller selected;
    // lines = DMA mode bits 0-2 (bit 1 is A1: low on the first byte).
    void writeCommandByte(int lines, std::uint8_t byte);
    std::uint16_t getStatus() const { return status; }
    // The DMA mode register left the command phase: move the pending block.
    void startDmaTransfer();
    // The scheduler's DMA event.
    void transferComplete();
    void clearIRQ();
    void setIRQ();

    std::uint32_t sectorCount() const { return sectors; }
    std::uint32_t senseAddress() const { return senseLba; }
    std::uint8_t senseCode() const { return senseKey; }
    bool senseValid() const { return senseAddressValid; }
    std::uint32_t pendingLength() const { return transferLength; }
    bool isTransferPending() const { return transferPending; }

    AtariST *machine;
    MFP68901 *mfp = nullptr;
    DMAController *dma = nullptr;
    Scheduler *scheduler = nullptr;
    bool acsiEnabled = false;

private:
    void executeCommand();
    void requestSense();
    void inquiry();
    void modeSense();
    bool startSectors(bool write, std::uint32_t lba, std::uint32_t count);
    void readSectors();
    void writeSectors();
    void seek();
    void prepareBlock(std::uint32_t bytes);
    std::uint32_t commandLength() const;
    std::uint32_t lengthField() const;
    std::uint32_t lbaField() const;
    bool seekImage(std::uint32_t lba);
    void initialiseEmptyImage();
    std::uint8_t fetch(std::uint32_t addr);
    void store(std::uint32_t addr, std::uint8_t value);

    bool transferPending = false;
    std::int32_t byteCount = 0;
    std::uint8_t cdb[16] = {};
    std::uint8_t opcode = 0;
    std::uint8_t status = 0;
    bool dmaError = false;
    bool icd = false;
    std::vector<std::uint8_t> data;
    std::uint32_t transferLength = 0;
    bool writePending = false; // a WRITE waits for its block, bound for image
    std::uint64_t writeOffset = 0;
    bool mounted = false;
    bool readOnly = false;
    hostfile::FileId id;
    std::FILE *image = nullptr;
    std::string path;
    std::uint32_t sectors = 0;
    std::uint32_t senseLba = 0;
    std::uint8_t senseKey = 0;
    bool senseAddressValid = false;
};

} // namespace zelvor
