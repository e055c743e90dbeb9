#include "HDDDrives.h"

#include "../machine/Logger.h"

#include <fstream>

namespace zelvor {

HDDDrives::HDDDrives(AtariST *machine) : machine(machine) {}
HDDDrives::~HDDDrives() = default;

bool HDDDrives::load(int n, const char *file)
{
    const char *letter = n ? "D" : "C";
    if (!file) return false;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 512) {
        Logger::instance().log("HDD", std::string("Cannot open drive ") + letter + " image: " + file);
        return false;
    }
    (n ? pathD : pathC) = file;
    (n ? driveDMounted : driveCMounted) = true;
    Logger::instance().log("HDD", std::string("Drive ") + letter + " image loaded: " + file);
    return true;
}

void HDDDrives::eject(int n)
{
    (n ? pathD : pathC).clear();
    (n ? driveDMounted : driveCMounted) = false;
}

void HDDDrives::setFirstDrive(int drive)
{
    firstDrive = std::uint16_t(drive);
    Logger::instance().log("HDD", "First hard-disk drive set to " + std::string(1, char('A' + (drive & 0x1F))));
}

void HDDDrives::command(std::uint8_t value)
{
    if (!enabled) {
        Logger::instance().log("HDD", "Command DISABLED");
        return;
    }
    Logger::instance().log("HDD", "Unknown command: 0x" + std::to_string(value));
}

} // namespace zelvor
