#include "ACSI.h"

#include "../machine/Logger.h"

#include <fstream>

namespace zelvor {

ACSI::ACSI(AtariST *machine) : machine(machine) {}
ACSI::~ACSI() = default;

bool ACSI::mountImage(const char *file)
{
    if (!file) return false;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 512) {
        Logger::instance().log("HDC", std::string("Cannot mount ACSI image: ") + file);
        return false;
    }
    path = file;
    mounted = true;
    Logger::instance().log("HDC", "ACSI image mounted: " + path);
    return true;
}

void ACSI::unmountImage()
{
    mounted = false;
    path.clear();
}

} // namespace zelvor
