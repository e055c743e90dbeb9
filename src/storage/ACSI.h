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
    void transferComplete() { transfers++; }

    AtariST *machine;
    MFP68901 *mfp = nullptr;
    DMAController *dma = nullptr;
    Scheduler *scheduler = nullptr;
    unsigned char enabled = 1;
    int transfers = 0;

private:
    bool mounted = false;
    std::string path;
};

} // namespace zelvor
