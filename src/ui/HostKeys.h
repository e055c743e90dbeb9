// Host keys and ST scan codes. Every key the user presses is first named by
// a host key code: the virtual key code of the keyboard layout the ST key
// table was drawn up for (and the code the joystick key settings store).
// Qt key events are turned into that code by the physical key, so that the
// ST gets the key at the same place whatever layout the host has.
#pragma once

#include <Qt>

#include <array>
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace zelvor::ui {

using HostKeyCode = std::uint16_t;

// Host key codes the input view treats apart from the table lookup.
namespace hostkey {
constexpr HostKeyCode kLeftShift = 0x38;
constexpr HostKeyCode kRightShift = 0x3C;
constexpr HostKeyCode kCapsLock = 0x39;
constexpr HostKeyCode kLeftOption = 0x3A;
constexpr HostKeyCode kRightOption = 0x3D;
constexpr HostKeyCode kLeftControl = 0x3B;
constexpr HostKeyCode kRightControl = 0x3E;
constexpr HostKeyCode kCommand = 0x37;
constexpr HostKeyCode kRightCommand = 0x36;
} // namespace hostkey

// One row of the ST key table: host key code to ST make code.
struct StKeyRow {
    HostKeyCode host;
    std::uint8_t scan;
};

// The rows, in their order; no host code appears twice.
extern const std::array<StKeyRow, 102> kStKeyTable;

// The ST make code of a host key, or none when the ST has no key for it.
std::optional<std::uint8_t> stScanCode(HostKeyCode host);

// The twelve F-keys of the table (F11 is Undo, F12 Help).
bool isFunctionKey(HostKeyCode host);

// A physical key as X11 and Wayland number it (the XKB keycode, which is the
// Linux evdev code + 8) and the host key code of the same key.
struct PhysicalKeyRow {
    std::uint32_t xkb;
    HostKeyCode host;
};
extern const std::array<PhysicalKeyRow, 106> kPhysicalKeys;

// A Qt key, for platforms that give no scan code: the layout decides which
// key it was, so this is the fallback only. keypad: the key must (true) or
// must not (false) carry Qt::KeypadModifier.
struct QtKeyRow {
    int key;
    bool keypad;
    HostKeyCode host;
};
extern const std::array<QtKeyRow, 128> kQtKeys;

// The host key code of a key event: by its native scan code when the
// platform gives one, else by its Qt key. None for keys with no host code.
std::optional<HostKeyCode> hostKeyCode(std::uint32_t nativeScanCode, int qtKey, Qt::KeyboardModifiers modifiers);
std::optional<HostKeyCode> hostKeyCode(const QKeyEvent &event);

} // namespace zelvor::ui
