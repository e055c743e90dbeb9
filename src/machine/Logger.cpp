/*
 * Does the less frequent work of the log: long lines, the file copy, and reading the ring back. A
 * line's path starts in openLine, which takes the lock, and ends in closeLine, which files the
 * line, writes the copy through writeLineLocked and unlocks. Methods ending in Locked expect
 * mutex_ to be held, while the readers take it and return copies. The lock is not recursive, so
 * log must not be called while it is held.
 */
#include "Logger.h"

#include "HostFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zelvor {

Logger::~Logger()
{
    std::lock_guard<LogLock> lock(mutex_);
    closeLocked();
}

// Runs under the lock when the second differs from the last one seen, so a clock set back is
// followed too. stamp_ has no terminating zero; openLine copies it by its size.
void Logger::restamp(std::time_t now)
{
    stampSecond_ = now;
    std::tm local{};
    localtime_r(&now, &local);
    auto two = [](char *at, int v) {
        at[0] = char('0' + v / 10 % 10);
        at[1] = char('0' + v % 10);
    };
    two(stamp_, local.tm_hour);
    stamp_[2] = ':';
    two(stamp_ + 3, local.tm_min);
    stamp_[5] = ':';
    two(stamp_ + 6, local.tm_sec);
}

// Reached when the slot exceeds kInline or no longer fits before the arena's end. A short one
// wraps to offset 0, over the oldest texts; a slot of 300 bytes goes to the string of ring slot
// head_.
char *Logger::openSlow(std::size_t size)
{
    if (size <= kInline) {
        tail_ = 0;
        lineLong_ = false;
        line_ = arena_.data();
    } else {
        std::string &own = longLines_[head_];
        own.resize(size);
        lineLong_ = true;
        line_ = own.data();
    }
    return line_;
}

// closeLine has already put the '\n' at index size, so size + 1 bytes are kept for the file write,
// while the stored length leaves it out.
void Logger::closeLong(std::size_t size)
{
    std::string &own = longLines_[head_];
    own.resize(size + 1);
    line_ = own.data();
    refs_[head_] = {kLong, std::uint32_t(size)};
}

void Logger::log(std::string_view module, std::string_view text)
{
    char *at = openLine(module, text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    closeLine(at, at + text.size());
}

// The view points into the ring's own storage, so it holds only while the lock does; newestLocked
// copies it into a string.
std::string_view Logger::slotText(std::size_t i) const
{
    const LineRef &ref = refs_[i];
    if (ref.offset == kLong) return {longLines_[i].data(), ref.length};
    return {arena_.data() + ref.offset, ref.length};
}

bool Logger::writeLineLocked(std::size_t size)
{
    const char *at = line_;
    for (std::size_t left = size; left;) {
        const ssize_t n = ::write(file_, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk, the file size limit, a lost device, a closed
            // pipe: the ring keeps the line, and the copy ends here rather
            // than run the next line into what was taken of this one.
            const char *why = n < 0 ? std::strerror(errno) : "nothing was written";
            // fileSize_ grows only after a whole line. If it is 1000 and the disk fills 30 bytes
            // into an 80-byte line, the file is cut from 1030 back to 1000.
            if (::ftruncate(file_, off_t(fileSize_)) != 0) {
                // A pipe or a lost device keeps what it took.
            }
            closeLocked();
            fileLogging_ = false;
            fileError_ = "Logging to the file stopped: \"" + filePath_ + "\" could not be written: " + why;
            return false;
        }
        at += n;
        left -= std::size_t(n);
    }
    fileSize_ += size;
    return true;
}

// Called after closeLine has unlocked. The text is copied in an inner scope because log takes the
// same lock again.
void Logger::reportFileFailure()
{
    std::string text;
    {
        std::lock_guard<LogLock> lock(mutex_);
        text = fileError_;
    }
    // Empty when a new copy started meanwhile; the failure was the old one's.
    if (!text.empty()) log("Log", text);
}

void Logger::closeLocked()
{
    if (file_ < 0) return;
    ::close(file_);
    file_ = -1;
}

std::vector<std::string> Logger::newestLocked(std::size_t k) const
{
    std::vector<std::string> result;
    result.reserve(k);
    // Until the ring is full the oldest line is in slot 0; afterwards it is the one head_ will
    // overwrite next. Full, with head_ 10 and k 3, the loop reads slots 7, 8 and 9.
    const std::size_t oldest = count_ == kCapacity ? head_ : 0;
    for (std::size_t i = count_ - k; i < count_; i++) result.emplace_back(slotText((oldest + i) % kCapacity));
    return result;
}

std::vector<std::string> Logger::lines()
{
    std::lock_guard<LogLock> lock(mutex_);
    return newestLocked(count_);
}

std::vector<std::string> Logger::lastLines(std::size_t n)
{
    std::lock_guard<LogLock> lock(mutex_);
    return newestLocked(n < count_ ? n : count_);
}

std::vector<std::string> Logger::linesSince(std::uint64_t from, std::uint64_t &first, std::uint64_t &next)
{
    std::lock_guard<LogLock> lock(mutex_);
    first = total_ - count_;
    next = total_;
    const std::uint64_t start = from > first ? from : first;
    if (start >= total_) return {};
    return newestLocked(std::size_t(total_ - start));
}

bool Logger::openFile(const std::string &path)
{
    // Opened before the lock is taken: the other threads log on meanwhile.
    std::string why;
    const int fd = hostfile::openRegular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, &why);
    std::string refusal;
    {
        std::lock_guard<LogLock> lock(mutex_);
        closeLocked();
        if (fd >= 0) {
            file_ = fd;
            fileSize_ = 0;
            filePath_ = path;
            fileLogging_ = true;
            fileError_.clear();
            return true;
        }
        // The old file is closed already: copying on would go nowhere.
        fileLogging_ = false;
        filePath_.clear();
        // The copy in refusal outlives the lock, so that log can run after it is released.
        fileError_ = refusal = "The log file \"" + path + "\" could not be opened: " + why;
    }
    log("Log", refusal);
    return false;
}

std::string Logger::fileError()
{
    std::lock_guard<LogLock> lock(mutex_);
    return fileError_;
}

void Logger::closeFile()
{
    std::lock_guard<LogLock> lock(mutex_);
    closeLocked();
    fileLogging_ = false;
    filePath_.clear();
}

std::uint64_t Logger::version()
{
    std::lock_guard<LogLock> lock(mutex_);
    return version_;
}

std::size_t Logger::count()
{
    std::lock_guard<LogLock> lock(mutex_);
    return count_;
}

bool Logger::isFileLogging()
{
    std::lock_guard<LogLock> lock(mutex_);
    return fileLogging_;
}

void Logger::clear()
{
    std::lock_guard<LogLock> lock(mutex_);
    // head_ must return to 0, since newestLocked counts from slot 0 while the ring is not full.
    // The old texts stay in memory, out of reach.
    head_ = 0;
    count_ = 0;
    version_++;
}

std::string hex(std::uint64_t v, bool upperCase)
{
    // Sixteen digits of four bits each hold any 64-bit value; to_chars adds no terminating zero,
    // so the string is built from the range.
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
    if (upperCase)
        for (char *c = digits; c != end; c++)
            if (*c >= 'a') *c = char(*c - 'a' + 'A');
    return std::string(digits, end);
}

} // namespace zelvor
