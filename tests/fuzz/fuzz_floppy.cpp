// Floppy images: a raw or MSA file built from the input goes into drive A
// or B, a burst of floppy controller commands and DMA register writes taken
// from the input's tail runs against it, and the drive is ejected so a
// changed image is written back to its file. What the file then holds must
// unpack to the very sectors the drive held.
#include "FuzzSupport.h"

#include "storage/FloppyDisk.h"
#include "storage/MsaImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t how = in.u8();
    std::size_t length = in.u16();
    fuzz::Bytes file = in.bytes(length);
    // A raw image is padded to one of the known disk sizes: the first
    // bytes are its boot sector.
    unsigned pick = how >> 4;
    if (pick && !(how & 1)) file.resize(std::size_t(zelvor::diskGeometryTable[pick - 1].size), 0);
    bool msaName = how & 1;
    bool driveB = how & 8;
    std::filesystem::path path = fuzz::scratch() / (msaName ? "disk.msa" : "disk.st");
    fuzz::writeFile(path, file);

    zelvor::AtariST &m = fuzz::machine();
    m.reset(true);
    m.driveA->writeProtected = m.driveB->writeProtected = false;
    zelvor::FloppyDisk *disk = driveB ? m.driveB : m.driveA;
    bool loaded = driveB ? m.insertDiskB(path.c_str()) : m.insertDiskA(path.c_str());
    if (loaded) {
        disk->setWriteProtected(how & 2); // the switch, whatever the format set
        disk->skipBootSector = how & 4;
    }
    for (int step = 0; step < 256 && !in.empty(); step++) fuzz::dmaStep(m, in);
    if (!loaded || !disk->loaded) return 0;

    bool expectWrite = disk->modified && !disk->isWriteProtected();
    bool wasMsa = disk->isMsa;
    fuzz::Bytes held(disk->data.get(), disk->data.get() + disk->size);
    if (driveB) m.ejectDiskB();
    else m.ejectDiskA();
    if (!expectWrite) {
        if (fuzz::readFile(path) != file) std::abort(); // an unchanged disk never touches its file
        return 0;
    }
    fuzz::Bytes now = fuzz::readFile(path);
    if (!wasMsa) {
        if (now != held) std::abort();
        return 0;
    }
    std::uint64_t expected = zelvor::msaExpectedSize(now.data(), now.size());
    if (expected != held.size()) std::abort();
    fuzz::Bytes unpacked(held.size());
    if (zelvor::msaDecode(now.data(), now.size(), unpacked.data(), unpacked.size()) != held.size()) std::abort();
    if (unpacked != held) std::abort();
    return 0;
}
