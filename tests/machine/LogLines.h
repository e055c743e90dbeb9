// The log as tests compare it: the text of each line of one module, without
// the time stamp and the module's name.
#pragma once

#include "machine/Logger.h"

#include <string>
#include <vector>

namespace testlog {

inline std::vector<std::string> lines(const std::string &module)
{
    const std::string tag = "[" + module + "] ";
    std::vector<std::string> out;
    for (const std::string &l : zelvor::Logger::instance().lines()) {
        std::size_t at = l.find(tag);
        if (at != std::string::npos) out.push_back(l.substr(at + tag.size()));
    }
    return out;
}

// The same, and the log is cleared for the next look.
inline std::vector<std::string> take(const std::string &module)
{
    std::vector<std::string> out = lines(module);
    zelvor::Logger::instance().clear();
    return out;
}

} // namespace testlog
