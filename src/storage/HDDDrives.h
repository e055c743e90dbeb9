// Hard-disk drives C and D on partition images, served to the built-in
// driver cartridge through the register window.
#pragma once

#include <cstdint>
#include <string>

namespace zelvor {

class AtariST;

class HDDDrives {
public:
    explicit HDDDrives(AtariST *machine);
    ~HDDDrives();

    bool loadDriveC(const char *path) { return load(0, path); }
    bool loadDriveD(const char *path) { return load(1, path); }
    void ejectDriveC() { eject(0); }
    void ejectDriveD() { eject(1); }
    void setFirstDrive(int drive);
    void command(std::uint8_t value);

    AtariST *machine;
    bool enabled = true;
    bool driveCMounted = false;
    bool driveDMounted = false;
    std::uint16_t firstDrive = 2;
    std::string pathC, pathD;

private:
    bool load(int n, const char *path);
    void eject(int n);
};

} // namespace zelvor
