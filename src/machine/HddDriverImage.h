// Bytes of the built-in hard-disk driver cartridge (source: hdd_driver.s).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvor {

inline constexpr std::size_t kHddDriverImageSize = 1589;
extern const std::uint8_t kHddDriverImage[kHddDriverImageSize];

} // namespace zelvor
