#include "EmulatorStatus.h"

#include <cstdio>

namespace zelvor::app {

void status(const QString &text)
{
    std::fprintf(stdout, "[Korvalden] %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void bootLine(const QString &text)
{
    std::fprintf(stderr, "[BOOT] %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace zelvor::app
