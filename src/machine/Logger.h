// The process-wide debugging log: a ring of the newest 5000 lines, optionally
// copied to a file. Every part of the core logs through Logger::log.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace zelvor {

class Logger {
public:
    static constexpr std::size_t kCapacity = 5000;

    static Logger &instance();

    void log(const std::string &module, const std::string &text);
    std::vector<std::string> lines();
    std::vector<std::string> lastLines(std::size_t n);
    // The held lines whose sequence number is at least from (a line's number
    // counts every line logged before it). first gets the number of the
    // oldest held line, the result ends at total(); a reader that keeps the
    // numbers copies only what is new while the writers wait.
    std::vector<std::string> linesSince(std::uint64_t from, std::uint64_t &first, std::uint64_t &next);
    bool openFile(const std::string &path);
    void closeFile();

    std::uint64_t version();
    std::size_t count();
    bool isFileLogging();
    void clear();

    ~Logger();

private:
    Logger() = default;

    std::mutex mutex_;
    std::array<std::string, kCapacity> lines_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t version_ = 0;
    std::uint64_t total_ = 0; // lines ever logged; clear keeps counting
    bool fileLogging_ = false;
    std::string filePath_;
    std::ofstream file_;
};

// v in hexadecimal digits for log lines, no prefix or padding: "1f", or "1F".
std::string hex(std::uint64_t v, bool upperCase = false);

} // namespace zelvor
