#include "Logger.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zelvor {

Logger &Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::~Logger()
{
    std::lock_guard<LogLock> lock(mutex_);
    closeLocked();
}

void Logger::stampLocked()
{
    std::time_t now = std::time(nullptr);
    if (now == stampSecond_) return;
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

char *Logger::openLine(std::string_view module, std::size_t room)
{
    mutex_.lock();
    stampLocked();
    // "HH:MM:SS [module] text".
    const std::size_t size = sizeof stamp_ + 2 + module.size() + 2 + room;
    char *at;
    if (size <= kInline) {
        if (tail_ + size > kArena) tail_ = 0;
        at = arena_.data() + tail_;
        lineLong_ = false;
    } else {
        std::string &own = longLines_[head_];
        own.resize(size);
        at = own.data();
        lineLong_ = true;
    }
    line_ = at;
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

void Logger::closeLine(const char *text, const char *end)
{
    if (end != text && end[-1] == '\n') end--;
    const std::size_t size = std::size_t(end - line_);
    LineRef &ref = refs_[head_];
    if (lineLong_) {
        longLines_[head_].resize(size);
        ref = {kLong, std::uint32_t(size)};
    } else {
        ref = {std::uint32_t(tail_), std::uint32_t(size)};
        tail_ += size;
    }

    if (file_) {
        if (fileUsed_ + size + 1 > fileBuffer_.size()) {
            writeOutLocked();
            if (size + 1 > fileBuffer_.size()) fileBuffer_.resize(size + 1);
        }
        std::memcpy(fileBuffer_.data() + fileUsed_, line_, size);
        fileUsed_ += size;
        fileBuffer_[fileUsed_++] = '\n';
        if (fileUsed_ >= kFileBuffer) writeOutLocked();
    }

    head_ = (head_ + 1) % kCapacity;
    if (count_ < kCapacity) count_++;
    version_++;
    total_++;
    mutex_.unlock();
}

void Logger::log(std::string_view module, std::string_view text)
{
    char *at = openLine(module, text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    closeLine(at, at + text.size());
}

std::string_view Logger::slotText(std::size_t i) const
{
    const LineRef &ref = refs_[i];
    if (ref.offset == kLong) return longLines_[i];
    return {arena_.data() + ref.offset, ref.length};
}

void Logger::writeOutLocked()
{
    if (!file_ || fileUsed_ == 0) return;
    std::fwrite(fileBuffer_.data(), 1, fileUsed_, file_);
    std::fflush(file_);
    fileUsed_ = 0;
}

void Logger::flushFile()
{
    std::lock_guard<LogLock> lock(mutex_);
    writeOutLocked();
}

void Logger::closeLocked()
{
    if (!file_) return;
    writeOutLocked();
    std::fclose(file_);
    file_ = nullptr;
}

std::vector<std::string> Logger::lines()
{
    std::lock_guard<LogLock> lock(mutex_);
    writeOutLocked();
    std::vector<std::string> result;
    result.reserve(count_);
    if (count_ == kCapacity) {
        for (std::size_t i = 0; i < kCapacity; i++) result.emplace_back(slotText((head_ + i) % kCapacity));
    } else {
        for (std::size_t i = 0; i < count_; i++) result.emplace_back(slotText(i));
    }
    return result;
}

std::vector<std::string> Logger::lastLines(std::size_t n)
{
    std::lock_guard<LogLock> lock(mutex_);
    writeOutLocked();
    std::size_t k = n < count_ ? n : count_;
    std::vector<std::string> result;
    result.reserve(k);
    if (count_ == kCapacity) {
        for (std::size_t i = 0; i < k; i++)
            result.emplace_back(slotText((head_ + kCapacity - k + i) % kCapacity));
    } else {
        for (std::size_t i = count_ - k; i < count_; i++) result.emplace_back(slotText(i));
    }
    return result;
}

std::vector<std::string> Logger::linesSince(std::uint64_t from, std::uint64_t &first, std::uint64_t &next)
{
    std::lock_guard<LogLock> lock(mutex_);
    writeOutLocked();
    first = total_ - count_;
    next = total_;
    std::uint64_t start = from > first ? from : first;
    std::vector<std::string> result;
    if (start >= total_) return result;
    std::size_t k = std::size_t(total_ - start);
    result.reserve(k);
    std::size_t oldest = count_ == kCapacity ? head_ : 0;
    for (std::size_t i = count_ - k; i < count_; i++) result.emplace_back(slotText((oldest + i) % kCapacity));
    return result;
}

bool Logger::openFile(const std::string &path)
{
    std::lock_guard<LogLock> lock(mutex_);
    closeLocked();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        // The old file is closed already: copying on would go nowhere.
        fileLogging_ = false;
        filePath_.clear();
        return false;
    }
    // The lines are gathered in fileBuffer_ and written in one go.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    // Room for the lines up to the write-out mark and for the one that passes it.
    fileBuffer_.resize(kFileBuffer + kInline);
    fileUsed_ = 0;
    filePath_ = path;
    fileLogging_ = true;
    return true;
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
    head_ = 0;
    count_ = 0;
    version_++;
}

std::string hex(std::uint64_t v, bool upperCase)
{
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
    if (upperCase)
        for (char *c = digits; c != end; c++)
            if (*c >= 'a') *c = char(*c - 'a' + 'A');
    return std::string(digits, end);
}

} // namespace zelvor
