// One floppy drive with its image: raw ST sector images and MSA images, held
// in memory as 512-byte sectors in the order track, side, sector. Geometry
// comes from the boot sector's BPB when it is plausible, else from the file
// size. A modified image is written back to its file (re-packed for MSA) when
// it is ejected, replaced or destroyed, and once its drive has been idle for
// two seconds after a write (see AtariST), through a temporary file renamed over
// the original, so a failed write never damages the user's image. An image
// file this process cannot write is loaded write-protected and never replaced;
// one that can no longer take the changes later has them put in a new file
// (see writeBack).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace zelvor {

struct DiskGeometry {
    std::uint64_t size;
    std::int32_t tracks;
    std::int32_t sides;
    std::int32_t sectorsPerTrack;
    const char *name;
};

// Known image sizes, searched in order; the first exact match wins.
extern const DiskGeometry diskGeometryTable[15];

// Write-backs that failed or went to another file, oldest first. The machine
// owns one and hands it to every drive it makes, so that each failure reaches
// the desktop program, those of the idle write-back on the emulation thread
// as well as those of a media call. Each failure is handed out once: a
// write-back tried again that fails as before (the same file and reason,
// whether the disk is in its drive or has left it) renews the record still
// waiting, and adds none once it was taken (until asked afresh), so the list
// stays as long as the disks that cannot be saved, whoever takes from it.
class WriteBackFailures {
public:
    // Whether one waits, without taking the lock: a frame loop may ask often.
    bool waiting() const { return count_.load(std::memory_order_acquire) != 0; }
    struct Failure {
        enum Kind {
            // Not written anywhere; the drive (or a change) still holds them.
            notSaved,
            // Not written anywhere, and the disk let go of them.
            lost,
            // The file had changed on the host: it was left as it was, and
            // the machine's version went to the new file kept.
            changedOnHost,
            // The file or its folder could not take them (reason): they went
            // to the new file kept, beside it or in the user's data folder.
            savedElsewhere,
            // Not written anywhere; the disk left its drive, and the machine
            // keeps it with them and tries again.
            held,
            // Written to the file at last, after its failure was handed out.
            saved,
            // At the last write-back the file or its folder could not take
            // them for a cause no other file beside it mends (its folder
            // gone, its disk full): they went to the new file kept in the
            // user's data folder.
            rescued,
        };
        std::string path;
        std::string reason;
        std::string kept;
        Kind kind = notSaved;
    };
    void add(Failure failure);
    bool take(Failure &failure);
    // The changes to path reached it: its waiting failures go, and one
    // handed out is answered by a saved record.
    void saved(const std::string &path);
    // The next failure of path (of every file when empty) is handed out
    // even when it repeats the last: for an eject, after which what becomes
    // of the changes is news, and for the write-back at the end, whose
    // failures make the quit's list.
    void askAfresh(const std::string &path = {});
    // The file that took the changes to path in this run because path could
    // not (not one kept because path changed on the host), else empty: the
    // disk's own file from then on, which it keeps.
    std::string movedTo(const std::string &path);

private:
    std::mutex mutex_;
    std::deque<Failure> failures_;
    // Files whose failure was handed out and not saved since: the last one.
    std::deque<Failure> told_;
    // Each image file and the file its changes moved to.
    std::deque<std::pair<std::string, std::string>> moved_;
    std::atomic<std::size_t> count_{0};
};

class FloppyDisk {
public:
    static constexpr std::uint64_t kMinImageSize = 512;
    static constexpr std::uint64_t kMaxImageSize = 0x200000;

    FloppyDisk();
    ~FloppyDisk();
    FloppyDisk(const FloppyDisk &) = delete;
    FloppyDisk &operator=(const FloppyDisk &) = delete;

    bool load(const char *path);
    // Writes a modified, writable image back to its file, then empties the drive.
    void eject();
    // Ejects this image, then takes from's loaded image with all its state
    // (its file, changes, protection), leaving from empty with its switch
    // and options: a disk that leaves the user's drive object for one the
    // machine keeps while the guest still believes it is in, or comes back.
    void takeOver(FloppyDisk &from);

    // Byte offset of a sector in the image, -1 when it lies outside the geometry.
    std::int64_t sectorOffset(int track, int side, int sector) const;
    bool readSector(int track, int side, int sector, std::uint8_t *buffer);
    bool writeSector(int track, int side, int sector, const std::uint8_t *buffer);
    bool readSectorLinear(std::int64_t index, std::uint8_t *buffer) const;
    bool writeSectorLinear(std::int64_t index, const std::uint8_t *buffer);

    // Raw sector image to any path; the drive then belongs to that file.
    bool save(const char *path);
    bool saveToOwnPath();
    // The image in its own format (MSA stays MSA) to its own file, replacing
    // it only once the new contents are complete on disk; a file changed on
    // the host meanwhile is kept and the image goes beside it (fileState).
    // A file or folder that cannot take it (not writable, a name too long)
    // is left alone too: the image goes to a new file beside it or in the
    // user's data folder, which the drive then uses. Each of these, and a
    // failure, is logged and handed to failures; a failure is also kept in
    // writeBackError. The write-protect switch plays no part: it refuses
    // the guest's later writes, never the changes the guest made before.
    bool writeBack();
    // writeBack, with a failure handed out as this kind. The last one (the
    // program ends, with no later chance) puts changes that their file
    // cannot take for any reason (its folder gone, its disk full) in a new
    // file in the user's data folder.
    bool writeBack(WriteBackFailures::Failure::Kind onFailure, bool last = false);
    // The image file as this drive last read or wrote it. A write-back that
    // finds the file changed on the host since (another inode, size or time)
    // leaves it as it is and writes the machine's version to a new file
    // beside it, which the drive then uses (see Failure::kept). Not the
    // change time: making the file read-only and writable again is no change.
    struct FileState {
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtimeNs = 0;
        // Its permission bits, for a new file that holds the machine's
        // version of it; not part of the comparison.
        std::uint32_t mode = 0600;
        bool valid = false;
        bool operator==(const FileState &o) const
        {
            return valid == o.valid && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
        }
    };
    FileState fileState;
    // Why the last write-back failed ("the file is not writable (Permission
    // denied)"); empty after one succeeded.
    std::string writeBackError;
    WriteBackFailures *failures = nullptr;

    void dumpInfo() const;
    bool validateBootSector();
    bool detectGeometry();

    std::unique_ptr<std::uint8_t[]> data;
    std::uint64_t size = 0;
    std::uint32_t tracks = 80, sides = 2, sectorsPerTrack = 9, bytesPerSector = 512;
    std::string path;
    bool loaded = false;
    bool modified = false;
    // Sector writes ever made on this drive: the machine watches it to write
    // a changed image back once the drive has been idle for a while.
    std::uint64_t writeCount = 0;
    // The drive's write-protect switch: it stays as set across loads.
    bool writeProtected = false;
    // The image came in protected (every MSA image does): for this image
    // only, until the switch is turned off.
    bool protectedImage = false;
    // The image file cannot be written on the host; set at load, for this disk only.
    bool readOnlyFile = false;
    // What the guest sees: the switch, a protected image or a read-only file.
    bool isWriteProtected() const { return writeProtected || protectedImage || readOnlyFile; }
    // The user's switch; turning it off lifts an image's own protection too.
    void setWriteProtected(bool on)
    {
        writeProtected = on;
        if (!on) protectedImage = false;
    }
    bool skipBootSector = true;
    bool hasExecutableBootSector = false;

    // Set when the image came from an MSA file: its header, for re-packing.
    bool isMsa = false;
    std::uint16_t msaSectorsPerTrack = 0, msaSides = 0, msaFirstTrack = 0, msaLastTrack = 0;

private:
    FloppyDisk &operator=(FloppyDisk &&) = default;
    void clear();
    // The image file is no longer as this drive last read or wrote it.
    bool changedOnHost() const;
    bool loadRaw(const char *file, int fd);
    bool loadMsa(const char *file, int fd);
    bool takeImage(std::unique_ptr<std::uint8_t[]> bytes, std::uint64_t length);
    void finishLoad(const char *file, const char *what);
    void refreshBootChecksum();
    std::uint16_t bootChecksum() const;
};

} // namespace zelvor
