/*
 * Converts MSA floppy images to raw sector data and back, entirely in memory. msaDecode() checks
 * the header, then walks the records in file order, copying raw ones and handing packed ones to
 * msaDecodeTrack(); msaEncode() writes the same header and record sequence and stores a track
 * packed where that is shorter. Both sides depend on one rule: a record whose length equals the
 * raw track size is raw. Nothing is kept between calls apart from what goes to the log.
 */
#include "MsaImage.h"

#include "../machine/Logger.h"

#include <cstring>
#include <string>

namespace zelvor {

namespace {

constexpr std::uint8_t kRunMarker = 0xE5;

void log(const std::string &text) { Logger::instance().log("FDC", text); }

// High byte first, the order msaRead16() expects: 0x1200 goes out as 0x12, 0x00. Bits above the
// low 16 are dropped.
void put16(std::vector<std::uint8_t> &out, unsigned v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

} // namespace

// There is no bounds check here: the caller must know that two bytes are present at p.
std::uint16_t msaRead16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

bool msaHasHeader(const std::uint8_t *buffer, std::size_t length)
{
    return buffer && length >= kMsaHeaderSize && buffer[0] == 0x0E && buffer[1] == 0x0F;
}

std::uint64_t msaExpectedSize(const std::uint8_t *buffer, std::size_t length)
{
    if (!msaHasHeader(buffer, length)) return 0;
    unsigned spt = msaRead16(buffer + 2), sides = msaRead16(buffer + 4);
    unsigned first = msaRead16(buffer + 6), last = msaRead16(buffer + 8);
    if (spt < 8 || spt > 11 || sides > 1 || last < first) return 0;
    // The header stores sides - 1 and an inclusive track range, hence both + 1 terms: 9 sectors,
    // sides field 1 and tracks 0-79 give 9 * 512 * 2 * 80 = 737280 bytes.
    return std::uint64_t(spt) * 512 * (sides + 1) * (last - first + 1);
}

std::int64_t msaDecodeTrack(const std::uint8_t *source, std::size_t sourceLength, std::uint8_t *destination,
                            std::size_t destinationLength)
{
    std::size_t in = 0, out = 0;
    // Each pass consumes at least one source byte, so the loop ends even on runs with a count of
    // 0.
    while (in < sourceLength && out < destinationLength) {
        std::uint8_t b = source[in];
        if (b != kRunMarker) {
            destination[out++] = b;
            in++;
            continue;
        }
        // The marker, the fill byte and the count word must all be present before any is read.
        // Since in < sourceLength here, the subtraction cannot wrap.
        if (sourceLength - in < 4) {
            log("MSA: RLE sequence truncated");
            return -1;
        }
        std::uint8_t fill = source[in + 1];
        // $E5 $00 $12 $00 means 0x1200 = 4608 zero bytes, a whole 9-sector track from four bytes.
        std::size_t count = msaRead16(source + in + 2);
        in += 4;
        // One over-long run is no reason to refuse the whole image: the
        // track takes what fits and the rest of the run is dropped.
        if (count > destinationLength - out) {
            log("MSA: RLE overflow: " + std::to_string(count) + " bytes at pos " + std::to_string(out) +
                ", expected size " + std::to_string(destinationLength));
            count = destinationLength - out;
        }
        std::memset(destination + out, fill, count);
        out += count;
    }
    if (out < destinationLength) {
        log("MSA: Track size mismatch: got " + std::to_string(out) + ", expected " +
            std::to_string(destinationLength));
        std::memset(destination + out, 0, destinationLength - out);
    }
    return std::int64_t(destinationLength);
}

std::size_t msaDecode(const std::uint8_t *source, std::size_t sourceLength, std::uint8_t *destination,
                      std::size_t destinationLength, MsaHeader *header)
{
    if (!source || !destination || sourceLength < kMsaHeaderSize) {
        log("MSA: Invalid parameters");
        return 0;
    }
    if (!msaHasHeader(source, sourceLength)) {
        log("MSA: Invalid magic number");
        return 0;
    }
    unsigned spt = msaRead16(source + 2), sidesField = msaRead16(source + 4);
    unsigned first = msaRead16(source + 6), last = msaRead16(source + 8);
    log("MSA: Header: spt=" + std::to_string(spt) + ", sides=" + std::to_string(sidesField + 1) + ", tracks=" +
        std::to_string(first) + "-" + std::to_string(last));
    if (spt < 8 || spt > 11) {
        log("MSA: Invalid sectors per track: " + std::to_string(spt));
        return 0;
    }
    if (sidesField > 1) {
        log("MSA: Invalid number of sides: " + std::to_string(sidesField + 1));
        return 0;
    }
    if (last < first || last > kMsaMaxLastTrack) {
        log("MSA: Invalid track range: " + std::to_string(first) + "-" + std::to_string(last));
        return 0;
    }
    unsigned sides = sidesField + 1;
    std::size_t trackBytes = std::size_t(spt) * 512;
    // At most 86 tracks * 2 sides * 5632 bytes = 968704. Checking the total before the first
    // record is decoded means the loop below needs no check of its own on destination.
    std::size_t needed = std::size_t(last - first + 1) * sides * trackBytes;
    if (destinationLength < needed) {
        log("MSA: Output buffer too small: " + std::to_string(destinationLength) + " < " + std::to_string(needed));
        return 0;
    }

    // Output starts at offset 0 even when first is above 0, so the result holds just the tracks
    // the header names. pos never passes sourceLength, which keeps the unsigned subtractions below
    // from wrapping.
    std::size_t pos = kMsaHeaderSize, out = 0;
    for (unsigned t = first; t <= last; t++) {
        for (unsigned s = 0; s < sides; s++) {
            std::string where = std::to_string(t) + " side " + std::to_string(s);
            if (sourceLength - pos < 2) {
                log("MSA: Unexpected end of data at track " + where);
                // Tracks decoded before the failure stay in destination, but the 0 returned tells
                // the caller not to use them; header is left untouched.
                return 0;
            }
            std::size_t len = msaRead16(source + pos);
            pos += 2;
            if (len > sourceLength - pos) {
                log("MSA: Track data truncated at track " + where);
                return 0;
            }
            if (len == trackBytes) {
                std::memcpy(destination + out, source + pos, trackBytes);
            } else if (msaDecodeTrack(source + pos, len, destination + out, trackBytes) < 0) {
                log("MSA: Decompression failed at track " + where);
                return 0;
            }
            // Advances by the record's stated length, not by what the decoder consumed, so surplus
            // bytes in one record do not shift the next.
            pos += len;
            out += trackBytes;
        }
    }
    log("MSA: Decompressed " + std::to_string(out) + " bytes (" + std::to_string(out / 1024) + " KB)");
    if (header) *header = MsaHeader{std::uint16_t(spt), std::uint16_t(sides), std::uint16_t(first),
                                    std::uint16_t(last)};
    return out;
}

std::vector<std::uint8_t> msaEncode(const std::uint8_t *image, std::size_t length, const MsaHeader &header)
{
    std::vector<std::uint8_t> out;
    unsigned spt = header.sectorsPerTrack, sides = header.sides;
    if (!image || spt < 8 || spt > 11 || sides < 1 || sides > 2 || header.lastTrack < header.firstTrack ||
        header.lastTrack > kMsaMaxLastTrack)
        return out;
    std::size_t trackBytes = std::size_t(spt) * 512;
    std::size_t records = std::size_t(header.lastTrack - header.firstTrack + 1) * sides;
    // The length must match exactly, so each track pointer below has trackBytes readable bytes
    // behind it.
    if (length != records * trackBytes) return out;

    // An upper bound, as no record takes more than its length word and a raw track; the vector
    // does not have to grow again.
    out.reserve(kMsaHeaderSize + records * (trackBytes + 2));
    out.push_back(0x0E);
    out.push_back(0x0F);
    put16(out, spt);
    put16(out, sides - 1);
    put16(out, header.firstTrack);
    put16(out, header.lastTrack);

    std::vector<std::uint8_t> packed;
    for (std::size_t r = 0; r < records; r++) {
        const std::uint8_t *track = image + r * trackBytes;
        packed.clear();
        // Packing stops once it has reached the raw size, because the raw form is stored then
        // anyway. A run is counted only up to the end of its track, so it is at most 5632 and fits
        // the count word.
        for (std::size_t i = 0; i < trackBytes && packed.size() < trackBytes;) {
            std::size_t run = 1;
            while (i + run < trackBytes && track[i + run] == track[i]) run++;
            // $E5 itself can only be stored as a run; other bytes pay off from four.
            if (run >= 4 || track[i] == kRunMarker) {
                // Five equal bytes 0x41 become $E5 $41 $00 $05; a lone $E5 grows to $E5 $E5 $00
                // $01.
                packed.push_back(kRunMarker);
                packed.push_back(track[i]);
                put16(packed, unsigned(run));
                i += run;
            } else {
                packed.push_back(track[i]);
                i++;
            }
        }
        // A packed record as long as the raw track would be read as raw.
        if (packed.size() < trackBytes) {
            put16(out, unsigned(packed.size()));
            out.insert(out.end(), packed.begin(), packed.end());
        } else {
            put16(out, unsigned(trackBytes));
            out.insert(out.end(), track, track + trackBytes);
        }
    }
    return out;
}

} // namespace zelvor
