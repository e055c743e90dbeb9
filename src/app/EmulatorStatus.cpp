#include "EmulatorStatus.h"

#include "HostPath.h"

#include <cstdio>

namespace zelvor::app {

void status(const QString &text)
{
    // A file name in the line is written as the system gave it.
    std::fprintf(stdout, "[Korvalden] %s\n", hostpath::toHost(text).constData());
    std::fflush(stdout);
}

void bootLine(const QString &text)
{
    std::fprintf(stderr, "[BOOT] %s\n", hostpath::toHost(text).constData());
    std::fflush(stderr);
}

} // namespace zelvor::app
