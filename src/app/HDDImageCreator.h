// New hard-disk images for the ACSI controller: a flat file of 512-byte
// sectors with a root sector naming one partition and an empty FAT16 file
// system in it. The image is written beside the destination and renamed
// over it only when complete, so a failure never costs the user's old file;
// what a killed creation left there goes at the next creation in the folder.
#pragma once

#include <QString>

class QWidget;

namespace zelvor::app {

class AtariSTEmulator;

class HDDImageCreator {
public:
    static constexpr int kMinMegabytes = 8;
    static constexpr int kMaxMegabytes = 512;

    // Writes an image of the given size; false (and the old file, if any,
    // untouched) when the size is out of range or the file cannot be written.
    static bool create(const QString &path, int megabytes);
    // The partition's logical sector size for an image size.
    static int logicalSectorSize(int megabytes);
};

// The menu's flow: the size question, the save panel, the creation, then the
// offer to mount the new image through the model.
void runACSIImageCreator(AtariSTEmulator *emulator, QWidget *parent);

} // namespace zelvor::app
