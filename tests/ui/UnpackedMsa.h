// Floppy images in the MSA format for the desktop tests, written here so that
// the program's own reader is what they try.
#pragma once

#include <QByteArray>

// A raw 720 KB image (80 cylinders of 9 sectors on two sides) as an MSA
// file: its header, then each of the 160 tracks (side 0 and side 1 of each
// cylinder, the raw image's order) stored unpacked. Empty for an image of
// another size.
inline QByteArray unpackedMsa(const QByteArray &raw)
{
    constexpr int kTrack = 9 * 512, kTracks = 160;
    if (raw.size() != kTracks * kTrack) return {};
    const char header[10] = {0x0E, 0x0F, 0, 9, 0, 1, 0, 0, 0, 79};
    QByteArray msa(header, sizeof header);
    for (int t = 0; t < kTracks; t++) {
        const char length[2] = {char(kTrack >> 8), char(kTrack & 0xFF)};
        msa.append(length, 2);
        msa.append(raw.mid(t * kTrack, kTrack));
    }
    return msa;
}
