// GEMDOS host-folder drive: GEMDOS calls on one Atari drive served from a
// host directory, and program loading (Pexec) from it. This is the one place
// where an Atari program's input becomes host paths, so every path is
// resolved inside the canonical root and checked there before use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelvor {

class AtariST;

struct GemdosHandle {
    bool inUse = false;
    std::FILE *file = nullptr; // none for the overridden desktop file
    bool readOnly = false;
    std::uint32_t owner = 0; // basepage of the process that opened it
    std::string path;
};

class GemdosDrive {
public:
    static constexpr int kHandleCount = 64;
    static constexpr int kHandleBase = 0x40;
    // Host searches kept at once; beyond it the one used longest ago goes.
    static constexpr std::size_t kMaxSearches = 32;
    // GEMDOS error codes used here.
    static constexpr std::int32_t kError = -1;
    static constexpr std::int32_t kDriveNotReady = -2;
    static constexpr std::int32_t kWriteProtected = -13;
    static constexpr std::int32_t kNoSpace = -10;
    static constexpr std::int32_t kInvalidFunction = -32;
    static constexpr std::int32_t kFileNotFound = -33;
    static constexpr std::int32_t kPathNotFound = -34;
    static constexpr std::int32_t kNoHandles = -35;
    static constexpr std::int32_t kAccessDenied = -36;
    static constexpr std::int32_t kOutOfMemory = -39;
    static constexpr std::int32_t kNotSameDrive = -48;
    static constexpr std::int32_t kNoMoreFiles = -49;
    static constexpr std::int32_t kRange = -64;
    static constexpr std::int32_t kBadProgram = -66;
    // Limit for the desktop file read whole into memory.
    static constexpr std::size_t kInfFileLimit = 64 * 1024;

    explicit GemdosDrive(AtariST *machine);
    ~GemdosDrive();
    GemdosDrive(const GemdosDrive &) = delete;
    GemdosDrive &operator=(const GemdosDrive &) = delete;

    void reset();
    void setRootPath(const std::string &path);
    // The GEMDOS drive number served (2 = C:); values outside 2-24 are ignored.
    void setDriveNumber(int drive);
    std::uint16_t driveNumber() const { return drive; }
    // 0: pass to TOS, 1: handled (D0 set), 2: Pexec redirected.
    int handleTrap();
    // Second Pexec phase, after TOS created the basepage; results as handleTrap.
    int handlePexecLoad();
    // Loads the program at hostPath into the basepage's TPA; on failure D0
    // already holds the GEMDOS error.
    bool loadAndRelocate(const std::string &hostPath, std::uint32_t basepage);

    // 8.3 form of a host name, as the Atari side sees it.
    static std::string shortName(const std::string &hostName);
    static bool matchPattern(const std::string &pattern, const std::string &name);

    const GemdosHandle &handleSlot(int i) const { return handles[i]; }
    const std::string &currentDirectory() const { return currentDir; }
    std::size_t searchCount() const { return searches.size(); }
    bool pexecPending() const { return pending.active; }

    AtariST *machine;
    std::string rootPath;

private:
    // What a call does with the entry a path names: reads it, changes,
    // creates or removes it, or searches a folder with the last component
    // as a pattern.
    enum class Use { Read, Change, Search };
    // A path that names an entry only by a form several entries share (their
    // 8.3 name, or their name ignoring case) is a clash for a call that changes it.
    enum class Found { Ok, NoRoot, Clash };
    // A directory search belongs to the DTA it was started on, as TOS keeps
    // a search's state in the DTA itself: several run at once (a program's
    // and its child's, two windows'), and an Fsnext with a DTA that holds
    // no host search is TOS's.
    struct Search {
        std::uint32_t dta = 0;
        std::uint32_t owner = 0; // basepage of the process that started it
        std::string dir;
        std::vector<std::pair<std::string, std::string>> entries; // host name, 8.3 name
        std::size_t next = 0;
    };
    struct PendingPexec {
        bool active = false;
        std::uint16_t mode = 0;
        std::string path;
        std::uint32_t command = 0, environment = 0;
        std::uint32_t paramAddr = 0; // address of the caller's mode word
    };
    struct DesktopOverride {
        bool active = false;
        int slot = -1;
        std::string text;
        std::size_t pos = 0;
        int closes = 0;
    };

    // Bus access.
    std::uint8_t rd8(std::uint32_t a);
    std::uint16_t rd16(std::uint32_t a);
    std::uint32_t rd32(std::uint32_t a);
    void wr8(std::uint32_t a, std::uint8_t v);
    void wr16(std::uint32_t a, std::uint16_t v);
    void wr32(std::uint32_t a, std::uint32_t v);
    std::string readString(std::uint32_t a);
    void writeString(std::uint32_t a, const std::string &s);
    std::uint32_t actPd();
    std::uint32_t currentBasepage();

    // Paths.
    bool belongs(const std::string &atariPath) const;
    bool ownsDrive(std::uint16_t driveWord) const;
    std::string canonicalRoot() const;
    bool inside(const std::string &canonRoot, const std::string &canonPath) const;
    Found resolve(const std::string &atariPath, Use use, std::string &host, std::string &relative);
    std::vector<std::string> entriesNamed(const std::string &root, const std::string &dir,
                                          const std::string &name) const;
    std::int32_t contain(const std::string &host) const;
    bool isRoot(const std::string &host) const;
    static std::int32_t hostError(int err);

    // Calls.
    std::int32_t dfree(std::uint32_t buf);
    std::int32_t dcreate(const std::string &host);
    std::int32_t ddelete(const std::string &host);
    std::int32_t dsetpath(const std::string &atari);
    std::int32_t dgetpath(std::uint32_t buf);
    std::int32_t fcreate(const std::string &atari);
    std::int32_t fopen(const std::string &atari, std::uint16_t mode);
    std::int32_t fclose(int slot);
    std::int32_t fread(int slot, std::uint32_t count, std::uint32_t buf);
    std::int32_t fwrite(int slot, std::uint32_t count, std::uint32_t buf);
    std::int32_t fdelete(const std::string &atari);
    std::int32_t fseek(int slot, std::int32_t offset, std::uint16_t mode);
    std::int32_t fattrib(const std::string &atari, std::uint16_t set);
    std::int32_t fsfirst(const std::string &atari, std::uint16_t attrib);
    std::int32_t fsnext(Search &search);
    std::uint32_t currentDta();
    Search *searchOn(std::uint32_t dta);
    void endSearch(std::uint32_t dta);
    std::int32_t frename(const std::string &from, const std::string &to);
    std::int32_t fdatime(std::uint32_t buf, int slot, std::uint16_t set);
    int pexec(std::uint32_t base, std::uint16_t mode);
    void writeDtaEntry(const std::string &hostPath, const std::string &name);
    void closeProcessHandles(std::uint32_t basepage);
    int freeSlot() const;
    int slotOf(std::uint16_t handle) const;
    int takeSlot(int slot, std::FILE *file, bool readOnly, const std::string &host);
    void closeSlot(int slot);
    bool startDesktopOverride(int slot, const std::string &host);
    void postPexecTrace(std::uint32_t basepage);
    bool logSaveArea(const std::string &prefix, std::uint32_t parent);

    std::uint16_t drive = 3;
    std::uint16_t currentDrive = 0;
    std::string currentDir;
    GemdosHandle handles[kHandleCount];
    std::vector<Search> searches; // the one used last at the back
    PendingPexec pending;
    DesktopOverride desk;
    bool traceAfterPexec = false;
    std::uint32_t traceParent = 0;
};

} // namespace zelvor
