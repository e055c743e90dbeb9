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
    // File lines gathered before they are written out, unless a flush comes first.
    static constexpr std::size_t kFileBuffer = 64 * 1024;

    static Logger &instance();

    void log(std::string_view module, std::string_view text);
    // Both readers write the file copy out first: what the log window shows
    // is in the file too.
    std::vector<std::string> lines();
    std::vector<std::string> lastLines(std::size_t n);
    // The held lines whose sequence number is at least from (a line's number
    // counts every line logged before it). first gets the number of the
    // oldest held line, the result ends at total(); a reader that keeps the
    // numbers copies only what is new while the writers wait.
    std::vector<std::string> linesSince(std::uint64_t from, std::uint64_t &first, std::uint64_t &next);
    bool openFile(const std::string &path);
    void closeFile();
    // Writes the buffered file lines out: at every frame end, a stop and exit.
    void flushFile();

    std::uint64_t version();
    std::size_t count();
    bool isFileLogging();
    void clear();

    ~Logger();

private:
    Logger() = default;
    void writeOutLocked();
    void closeLocked();

    // Where the text of ring slot i is.
    std::string_view slotText(std::size_t i) const;

    // Lines up to kInline bytes are written one after another into a fixed
    // text arena, wrapping at its end; it holds more than kCapacity such
    // lines, so a line's text stands until its slot is reused. A longer line
    // goes to its slot's own string. Nothing is allocated per line once the
    // arena exists, and a busy log writes memory in order.
    static constexpr std::size_t kInline = 256;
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
    std::FILE *file_ = nullptr;
    std::string fileBuffer_;
    // "HH:MM:SS" of the second last seen: the local time is worked out once a second.
    std::time_t stampSecond_ = -1;
    char stamp_[8] = {};
};

// A log line built in place, for lines logged many times a frame: no
// allocation, no locale. Text past the capacity is dropped.
class LogText {
public:
    // A literal's length is known here: no strlen, and a copy the compiler
    // writes out in place.
    template <std::size_t N> LogText &operator<<(const char (&s)[N])
    {
        constexpr std::size_t n = N - 1;
        if (n <= kRoom - size_) {
            std::memcpy(text_ + size_, s, n);
            size_ += n;
            return *this;
        }
        return *this << std::string_view(s, n);
    }
    LogText &operator<<(std::string_view s)
    {
        std::size_t n = s.size() < kRoom - size_ ? s.size() : kRoom - size_;
        s.copy(text_ + size_, n);
        size_ += n;
        return *this;
    }
    LogText &operator<<(long long v)
    {
        size_ = std::size_t(std::to_chars(text_ + size_, text_ + kRoom, v).ptr - text_);
        return *this;
    }
    LogText &operator<<(int v)
    {
        // Raster lines and cycles: three digits at most, written directly.
        if (v >= 0 && v < 1000 && kRoom - size_ >= 3) {
            unsigned u = unsigned(v);
            if (u >= 100) text_[size_++] = char('0' + u / 100);
            if (u >= 10) text_[size_++] = char('0' + u / 10 % 10);
            text_[size_++] = char('0' + u % 10);
            return *this;
        }
        size_ = std::size_t(std::to_chars(text_ + size_, text_ + kRoom, v).ptr - text_);
        return *this;
    }
    LogText &operator<<(unsigned long long v)
    {
        size_ = std::size_t(std::to_chars(text_ + size_, text_ + kRoom, v).ptr - text_);
        return *this;
    }
    // v in upper-case hexadecimal, at least `digits` digits.
    LogText &hex(std::uint32_t v, int digits)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        int n = 1;
        while (n < 8 && (v >> (4 * n))) n++;
        if (n < digits) n = digits;
        if (std::size_t(n) > kRoom - size_) return *this;
        for (int i = n - 1; i >= 0; i--) text_[size_++] = kDigits[v >> (4 * i) & 15];
        return *this;
    }
    std::string_view view() const { return {text_, size_}; }

private:
    static constexpr std::size_t kRoom = 240;
    char text_[kRoom];
    std::size_t size_ = 0;
};

// v in hexadecimal digits for log lines, no prefix or padding: "1f", or "1F".
std::string hex(std::uint64_t v, bool upperCase = false);

} // namespace zelvor
