// The fixed host clock the IKBD tests give the keyboard processor:
// 2026-12-23 10:05:09, local time.
#pragma once

#include <ctime>

namespace ikbdtest {

inline std::time_t fixedClock()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 23;
    t.tm_hour = 10;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace ikbdtest
