// The process-wide debugging log: a ring of the newest 5000 lines, optionally
// copied to a file. Every part of the core logs through Logger::log.
#pragma once

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor {

// A lock that costs one atomic exchange when nobody waits (std::mutex
// costs two library calls per line, a fifth of a line's cost): 0 free,
// 1 held, 2 held with a waiter, who sleeps in the atomic's wait.
class LogLock {
public:
    void lock()
    {
        int c = 0;
        if (state_.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
        if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            state_.wait(2, std::memory_order_relaxed);
            c = state_.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock()
    {
        if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
    }

private:
    std::atomic<int> state_{0};
};

class Logger {
public:
    static constexpr std::size_t kCapacity = 5000;

    static Logger &instance()
    {
        static Logger logger;
        return logger;
    }

    void log(std::string_view module, std::string_view text);
    // A line written in place (LogLine does this): openLine takes the lock
    // and the next slot, writes "HH:MM:SS [module] " and returns where room
    // bytes of text may go; closeLine ends the text at end, files the line
    // and lets the lock go.
    char *openLine(std::string_view module, std::size_t room);
    void closeLine(const char *text, const char *end);
    std::vector<std::string> lines();
    std::vector<std::string> lastLines(std::size_t n);
    // The held lines whose sequence number is at least from (a line's number
    // counts every line logged before it). first gets the number of the
    // oldest held line, the result ends at total(); a reader that keeps the
    // numbers copies only what is new while the writers wait.
    std::vector<std::string> linesSince(std::uint64_t from, std::uint64_t &first, std::uint64_t &next);
    // While the file is open every line is handed to the system as it is
    // logged, before log returns: tail -f sees it, a paused machine's line
    // is there, and a killed process loses nothing it logged. Only a
    // regular file is taken, opened without blocking: a named pipe would
    // hold the emulation thread at every line its reader does not take.
    // A refusal, or a write the system fails (a full disk, the file size
    // limit, a lost device), ends the copy with a line that names the file
    // and the reason; the file keeps whole lines only.
    bool openFile(const std::string &path);
    void closeFile();
    // Why the copy last failed to start or ended by itself; empty when it
    // started and has not failed since.
    std::string fileError();

    std::uint64_t version();
    std::size_t count();
    bool isFileLogging();
    void clear();

    ~Logger();

private:
    Logger() = default;
    // False, the file closed and the reason kept, when the system took the
    // line only in part or not at all.
    bool writeLineLocked(std::size_t size);
    // Logs the line that tells of the failure writeLineLocked kept.
    void reportFileFailure();
    void closeLocked();
    void restamp(std::time_t now);
    // The rare turns of openLine and closeLine, out of line: a slot at the
    // arena's start or in its own string, and a long line's end.
    char *openSlow(std::size_t size);
    void closeLong(std::size_t size);

    // Where the text of ring slot i is.
    std::string_view slotText(std::size_t i) const;
    // The newest k lines held (k <= count_), oldest first; under the lock.
    std::vector<std::string> newestLocked(std::size_t k) const;

    // Lines up to kInline bytes are written one after another into a fixed
    // text arena, wrapping at its end; it holds more than kCapacity such
    // lines, so a line's text stands until its slot is reused. A longer line
    // goes to its slot's own string. Nothing is allocated per line once the
    // arena exists, and a busy log writes memory in order. A LogLine's slot
    // (stamp, a module name of up to 35 letters, LogText's room and the
    // '\n') fits.
    static constexpr std::size_t kInline = 288;
    static constexpr std::size_t kArena = (kCapacity + 4) * kInline;
    static constexpr std::uint32_t kLong = ~std::uint32_t(0);
    struct LineRef {
        std::uint32_t offset = 0; // in the arena, or kLong
        std::uint32_t length = 0;
    };

    LogLock mutex_;
    std::vector<char> arena_ = std::vector<char>(kArena);
    std::size_t tail_ = 0; // where the next arena line goes
    std::array<LineRef, kCapacity> refs_{};
    std::array<std::string, kCapacity> longLines_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t version_ = 0;
    std::uint64_t total_ = 0; // lines ever logged; clear keeps counting
    bool fileLogging_ = false;
    std::string filePath_;
    // A descriptor, not a stdio stream: one write(2) a line and no user-space
    // buffer to hold lines back. Each line is followed by its '\n' where it
    // is stored, so the file copy is written from there in one call.
    int file_ = -1;
    // Bytes of the whole lines in the file: a line the system took only in
    // part is cut off again, so that no line runs into another.
    std::uint64_t fileSize_ = 0;
    std::string fileError_;
    char *line_ = nullptr; // the start of the slot openLine handed out
    bool lineLong_ = false; // and whether it is its slot's own string
    // "HH:MM:SS" of the second last seen: the local time is worked out once a second.
    std::time_t stampSecond_ = -1;
    char stamp_[8] = {};
};

// Inline: a busy writer's line then costs no call, and its module's name
// is copied as the constant it is.
inline char *Logger::openLine(std::string_view module, std::size_t room)
{
    mutex_.lock();
    std::time_t now = std::time(nullptr);
    if (now != stampSecond_) restamp(now);
    // "HH:MM:SS [module] text\n".
    const std::size_t size = sizeof stamp_ + 2 + module.size() + 2 + room + 1;
    char *at;
    if (size <= kInline && tail_ + size <= kArena) {
        at = arena_.data() + tail_;
        lineLong_ = false;
        line_ = at;
    } else {
        at = openSlow(size);
    }
    std::memcpy(at, stamp_, sizeof stamp_);
    at += sizeof stamp_;
    *at++ = ' ';
    *at++ = '[';
    std::memcpy(at, module.data(), module.size());
    at += module.size();
    *at++ = ']';
    *at++ = ' ';
    return at;
}

inline void Logger::closeLine(const char *text, const char *end)
{
    if (end != text && end[-1] == '\n') end--;
    const std::size_t size = std::size_t(end - line_);
    line_[size] = '\n';
    if (lineLong_) {
        closeLong(size);
    } else {
        refs_[head_] = {std::uint32_t(tail_), std::uint32_t(size)};
        tail_ += size + 1;
    }
    const bool fileFailed = file_ >= 0 && !writeLineLocked(size + 1);
    if (++head_ == kCapacity) head_ = 0;
    if (count_ < kCapacity) count_++;
    version_++;
    total_++;
    mutex_.unlock();
    if (fileFailed) reportFileFailure();
}

// Appends the pieces of a log line at a cursor: no allocation, no locale.
// Text past the end is dropped.
class LogFormat {
public:
    // A literal's length is known here: no strlen, and a copy the compiler
    // writes out in place.
    template <std::size_t N> LogFormat &operator<<(const char (&s)[N])
    {
        constexpr std::size_t n = N - 1;
        if (n <= std::size_t(end_ - at_)) {
            std::memcpy(at_, s, n);
            at_ += n;
            return *this;
        }
        return *this << std::string_view(s, n);
    }
    LogFormat &operator<<(std::string_view s)
    {
        std::size_t n = s.size() < std::size_t(end_ - at_) ? s.size() : std::size_t(end_ - at_);
        std::memcpy(at_, s.data(), n);
        at_ += n;
        return *this;
    }
    LogFormat &operator<<(int v)
    {
        // Raster lines and cycles: up to three digits, one copy from the table.
        if (v >= 0 && v < 1000 && end_ - at_ >= 4) {
            const char *entry = kSmall.data() + 4 * v;
            std::memcpy(at_, entry, 4);
            at_ += entry[3];
            return *this;
        }
        return *this << static_cast<long long>(v);
    }
    LogFormat &operator<<(long long v)
    {
        if (v >= 0) return *this << static_cast<unsigned long long>(v);
        if (at_ == end_) return *this;
        *at_++ = '-';
        return decimal(0 - static_cast<unsigned long long>(v));
    }
    LogFormat &operator<<(unsigned long long v) { return decimal(v); }
    // v in upper-case hexadecimal, at least `digits` digits.
    LogFormat &hex(std::uint32_t v, int digits)
    {
        if (digits == 2 && v < 256 && end_ - at_ >= 2) {
            std::memcpy(at_, kHexPairs.data() + 2 * v, 2);
            at_ += 2;
            return *this;
        }
        static constexpr char kDigits[] = "0123456789ABCDEF";
        int n = 1;
        while (n < 8 && (v >> (4 * n))) n++;
        if (n < digits) n = digits;
        if (n > end_ - at_) return *this;
        for (int i = n - 1; i >= 0; i--) *at_++ = kDigits[v >> (4 * i) & 15];
        return *this;
    }

protected:
    LogFormat() = default;
    LogFormat(const LogFormat &) = delete;
    LogFormat &operator=(const LogFormat &) = delete;

    char *at_ = nullptr;
    char *end_ = nullptr;

private:
    // 0 .. 999 in four bytes each: the digits, then their count.
    static constexpr std::array<char, 4000> kSmall = [] {
        std::array<char, 4000> t{};
        for (int v = 0; v < 1000; v++) {
            char *e = t.data() + 4 * v;
            int n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
            for (int i = n - 1, u = v; i >= 0; i--, u /= 10) e[i] = char('0' + u % 10);
            e[3] = char(n);
        }
        return t;
    }();
    // "00" .. "FF".
    static constexpr std::array<char, 512> kHexPairs = [] {
        std::array<char, 512> t{};
        for (int v = 0; v < 256; v++) {
            t[2 * v] = "0123456789ABCDEF"[v >> 4];
            t[2 * v + 1] = "0123456789ABCDEF"[v & 15];
        }
        return t;
    }();
    // "00" .. "99": two digits a step.
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    LogFormat &decimal(unsigned long long v)
    {
        char digits[20];
        char *first = digits + sizeof digits;
        while (v >= 100) {
            first -= 2;
            std::memcpy(first, kPairs + 2 * (v % 100), 2);
            v /= 100;
        }
        if (v >= 10) {
            first -= 2;
            std::memcpy(first, kPairs + 2 * v, 2);
        } else {
            *--first = char('0' + v);
        }
        std::size_t n = std::size_t(digits + sizeof digits - first);
        // A number that does not fit is dropped whole.
        if (n > std::size_t(end_ - at_)) return *this;
        std::memcpy(at_, first, n);
        at_ += n;
        return *this;
    }
};

// A log line built in a buffer of its own, for lines that are not logged at once.
class LogText : public LogFormat {
public:
    LogText()
    {
        at_ = text_;
        end_ = text_ + kRoom;
    }
    std::string_view view() const { return {text_, std::size_t(at_ - text_)}; }

    static constexpr std::size_t kRoom = 240;

private:
    char text_[kRoom];
};

// A log line formatted straight into its ring slot, for lines logged many
// times a frame: no copy of the text, and the slot is taken and given back
// under one lock. It holds the log's lock while it lives: build it, stream
// the pieces, and let it go; nothing else may log meanwhile. The text has
// LogText's room.
class LogLine : public LogFormat {
public:
    explicit LogLine(std::string_view module, Logger &logger = Logger::instance()) : logger_(logger)
    {
        text_ = at_ = logger_.openLine(module, LogText::kRoom);
        end_ = at_ + LogText::kRoom;
    }
    ~LogLine() { logger_.closeLine(text_, at_); }

private:
    Logger &logger_;
    char *text_;
};

// v in hexadecimal digits for log lines, no prefix or padding: "1f", or "1F".
std::string hex(std::uint64_t v, bool upperCase = false);

} // namespace zelvor
