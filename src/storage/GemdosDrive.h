// GEMDOS host-folder drive: GEMDOS calls served from a host directory.
#pragma once

#include <cstdint>
#include <string>

namespace zelvor {

class AtariST;

class GemdosDrive {
public:
    explicit GemdosDrive(AtariST *machine);
    ~GemdosDrive();

    void reset() { openFiles = 0; }
    void setRootPath(const std::string &path) { rootPath = path; }
    // 0: not for the host drive, 1: carried out, 2: Pexec redirected.
    int handleTrap() { return 0; }
    // 0: failed, 1: loaded, 2: caller's Pexec rewritten.
    int handlePexecLoad() { return 0; }

    AtariST *machine;
    std::string rootPath;
    std::uint16_t firstDrive = 2;
    int openFiles = 0;
};

} // namespace zelvor
