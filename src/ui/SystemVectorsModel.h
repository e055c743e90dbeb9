// What the system vectors panel shows: the fixed tables of vectors, TOS
// system variables and the crash page, and their texts from one read of low
// memory through the bridge's side-effect-free peeks. No toolkit here.
#pragma once

#include "machine/atarist_bridge.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvor::ui::inspector {

struct VectorEntry {
    std::uint32_t address;
    std::string name;
};

struct SystemVarEntry {
    std::uint32_t address;
    std::string name;
    int size; // 1, 2, else 4
    std::string desc;
    int group;
};

struct VectorSection {
    std::string title;
    bool initiallyExpanded;
    std::vector<VectorEntry> entries;
};

// The four vector sections in display order.
const std::vector<VectorSection> &vectorSections();
const std::vector<SystemVarEntry> &systemVariables();
const std::vector<SystemVarEntry> &crashPage();

// Low memory $000-$4FF as the peeks read it, its first eight bytes those of
// the ROM (as the ST's bus gives them); all zeros without a handle.
class LowMemory {
public:
    static constexpr std::uint32_t kSize = 0x500;
    explicit LowMemory(atarist_handle h);
    std::uint32_t read(std::uint32_t address, int size) const;
    bool hasMachine() const { return machine_; }

private:
    std::array<std::uint8_t, kSize> bytes_{};
    bool machine_;
};

struct RowTexts {
    std::string address, value, name, desc;
    bool dimmed;   // the value is zero
    int valueSize; // 1, 2 or 4: the value column's width class
};

RowTexts vectorRow(const VectorEntry &e, const LowMemory &m);
RowTexts systemVarRow(const SystemVarEntry &e, const LowMemory &m);
// TOS marks a filled-in crash page with $12345678 at $380.
bool crashPageValid(const LowMemory &m);

} // namespace zelvor::ui::inspector
