#include "Logger.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace zelvor {

Logger &Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::~Logger()
{
    if (file_.is_open()) file_.close();
}

void Logger::log(const std::string &module, const std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << local.tm_hour << ':' << std::setw(2) << local.tm_min
        << ':' << std::setw(2) << local.tm_sec << " [" << module << "] " << text;
    std::string line = out.str();
    if (!line.empty() && line.back() == '\n') line.pop_back();

    if (fileLogging_ && file_.is_open()) {
        file_ << line << '\n';
        file_.flush();
    }

    lines_[head_] = std::move(line);
    head_ = (head_ + 1) % kCapacity;
    if (count_ < kCapacity) count_++;
    version_++;
    total_++;
}

std::vector<std::string> Logger::lines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> result;
    result.reserve(count_);
    if (count_ == kCapacity) {
        for (std::size_t i = 0; i < kCapacity; i++) result.push_back(lines_[(head_ + i) % kCapacity]);
    } else {
        for (std::size_t i = 0; i < count_; i++) result.push_back(lines_[i]);
    }
    return result;
}

std::vector<std::string> Logger::lastLines(std::size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t k = n < count_ ? n : count_;
    std::vector<std::string> result;
    result.reserve(k);
    if (count_ == kCapacity) {
        for (std::size_t i = 0; i < k; i++)
            result.push_back(lines_[(head_ + kCapacity - k + i) % kCapacity]);
    } else {
        for (std::size_t i = count_ - k; i < count_; i++) result.push_back(lines_[i]);
    }
    return result;
}

std::vector<std::string> Logger::linesSince(std::uint64_t from, std::uint64_t &first, std::uint64_t &next)
{
    std::lock_guard<std::mutex> lock(mutex_);
    first = total_ - count_;
    next = total_;
    std::uint64_t start = from > first ? from : first;
    std::vector<std::string> result;
    if (start >= total_) return result;
    std::size_t k = std::size_t(total_ - start);
    result.reserve(k);
    std::size_t oldest = count_ == kCapacity ? head_ : 0;
    for (std::size_t i = count_ - k; i < count_; i++) result.push_back(lines_[(oldest + i) % kCapacity]);
    return result;
}

bool Logger::openFile(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.is_open()) file_.close();
    file_.clear();
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        // The old file is closed already: copying on would go nowhere.
        fileLogging_ = false;
        filePath_.clear();
        return false;
    }
    filePath_ = path;
    fileLogging_ = true;
    return true;
}

void Logger::closeFile()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.is_open()) file_.close();
    fileLogging_ = false;
    filePath_.clear();
}

std::uint64_t Logger::version()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

std::size_t Logger::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool Logger::isFileLogging()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileLogging_;
}

void Logger::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = 0;
    count_ = 0;
    version_++;
}

std::string hex(std::uint64_t v, bool upperCase)
{
    std::ostringstream out;
    out << std::hex;
    if (upperCase) out << std::uppercase;
    out << v;
    return out.str();
}

} // namespace zelvor
