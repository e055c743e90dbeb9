#include "ui/PictureScaler.h"

#include <algorithm>

namespace zelvor::ui {

namespace {

void reuse(QImage &to, QSize size)
{
    if (to.size() != size || to.format() != QImage::Format_RGB32) to = QImage(size, QImage::Format_RGB32);
}

// a weighted w/256 and b the rest, rounded, each of the four bytes in a
// 16-bit lane of its own so that one multiply serves all four. Equal pixels
// come out unchanged.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    auto spread = [](std::uint32_t p) { return (p & 0x00FF00FFull) | std::uint64_t(p & 0xFF00FF00u) << 24; };
    const std::uint64_t x = ((spread(a) * w + spread(b) * (256 - w) + 0x0080008000800080ull) >> 8) & 0x00FF00FF00FF00FFull;
    return std::uint32_t(x & 0x00FF00FFu) | std::uint32_t(x >> 24 & 0xFF00FF00u);
}

} // namespace

void PictureScaler::whole(const QImage &from, int n, QImage &to)
{
    reuse(to, from.size() * n);
    if (to.isNull()) return;
    for (int y = 0; y < from.height(); y++) {
        const auto *src = reinterpret_cast<const std::uint32_t *>(from.constScanLine(y));
        auto *row = reinterpret_cast<std::uint32_t *>(to.scanLine(y * n));
        for (int x = 0; x < from.width(); x++) std::fill_n(row + x * n, n, src[x]);
        for (int k = 1; k < n; k++) std::copy_n(row, to.width(), reinterpret_cast<std::uint32_t *>(to.scanLine(y * n + k)));
    }
}

void PictureScaler::makeTaps(int frameLength, int hostLength, std::vector<Tap> &taps)
{
    // Frame pixel i spans host pixels i * host / frame up to (i + 1) * host /
    // frame; counted in 1/frame of a host pixel, everything stays whole.
    taps.resize(std::size_t(hostLength));
    const std::int64_t n = frameLength, m = hostLength;
    for (std::int64_t j = 0; j < m; j++) {
        const std::int64_t first = j * n / m;
        const std::int64_t covered = std::min(n, (first + 1) * m - j * n);
        // The last host pixel lies wholly in the last frame pixel, so the
        // next pixel is only read where there is one.
        taps[std::size_t(j)] = {int(first), std::uint32_t((covered * 256 + n / 2) / n)};
    }
}

void PictureScaler::sharp(const QImage &from, QSize size, QImage &to)
{
    if (from.isNull() || size.width() < from.width() || size.height() < from.height()) return;
    reuse(to, size);
    if (to.isNull()) return;
    if (tapsFrame != from.size() || tapsHost != size) {
        makeTaps(from.width(), size.width(), columns);
        makeTaps(from.height(), size.height(), rows);
        tapsFrame = from.size();
        tapsHost = size;
    }
    const std::size_t width = std::size_t(size.width());
    widened.resize(width * std::size_t(from.height()));
    for (int y = 0; y < from.height(); y++) {
        const auto *src = reinterpret_cast<const std::uint32_t *>(from.constScanLine(y));
        std::uint32_t *row = widened.data() + std::size_t(y) * width;
        for (std::size_t x = 0; x < width; x++) {
            const Tap t = columns[x];
            row[x] = t.weight >= 256 ? src[t.first] : mix(src[t.first], src[t.first + 1], t.weight);
        }
    }
    for (int y = 0; y < size.height(); y++) {
        const Tap t = rows[std::size_t(y)];
        const std::uint32_t *a = widened.data() + std::size_t(t.first) * width;
        auto *row = reinterpret_cast<std::uint32_t *>(to.scanLine(y));
        if (t.weight >= 256) {
            std::copy_n(a, width, row);
            continue;
        }
        const std::uint32_t *b = a + width;
        for (std::size_t x = 0; x < width; x++) row[x] = mix(a[x], b[x], t.weight);
    }
}

} // namespace zelvor::ui
