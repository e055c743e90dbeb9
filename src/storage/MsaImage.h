// MSA, the run-length packed floppy image format. A file is a 10-byte header
// (magic $0E0F, sectors per track, sides - 1, first and last track, all
// big-endian words) and one record per track and side: a length word and
// either the raw track (length = sectors per track x 512) or packed bytes
// where $E5, fill byte, count word stands for a run and any other byte for
// itself. Images are decoded into memory; writing back packs them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvor {

struct MsaHeader {
    std::uint16_t sectorsPerTrack = 0;
    std::uint16_t sides = 0; // 1 or 2
    std::uint16_t firstTrack = 0;
    std::uint16_t lastTrack = 0;
};

constexpr std::size_t kMsaHeaderSize = 10;
constexpr std::uint16_t kMsaMaxLastTrack = 85;

std::uint16_t msaRead16(const std::uint8_t *p);
// At least a header's worth of bytes beginning with the magic.
bool msaHasHeader(const std::uint8_t *buffer, std::size_t length);
// Expanded size the header promises, 0 when the header is unusable.
std::uint64_t msaExpectedSize(const std::uint8_t *buffer, std::size_t length);
// Whole image; bytes written, 0 on any failure (logged). Fills header when given.
std::size_t msaDecode(const std::uint8_t *source, std::size_t sourceLength, std::uint8_t *destination,
                      std::size_t destinationLength, MsaHeader *header = nullptr);
// One packed track; destinationLength, or -1 for a run cut short by the end
// of the data. A run past the end of the track is cut there and a track
// that comes up short is padded with zeros (both logged); bytes after a
// full track are ignored.
std::int64_t msaDecodeTrack(const std::uint8_t *source, std::size_t sourceLength, std::uint8_t *destination,
                            std::size_t destinationLength);
// Packs a raw image laid out as header describes; empty when image and
// header do not agree.
std::vector<std::uint8_t> msaEncode(const std::uint8_t *image, std::size_t length, const MsaHeader &header);

} // namespace zelvor
