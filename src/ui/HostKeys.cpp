#include "ui/HostKeys.h"

#include <QKeyEvent>

#include <algorithm>

namespace zelvor::ui {

// std::to_array gives the exact length, so a row too many or too few does not compile.
const std::array<StKeyRow, 102> kStKeyTable = std::to_array<StKeyRow>({
    {0x00, 0x1E}, // A
    {0x01, 0x1F}, // S
    {0x02, 0x20}, // D
    {0x03, 0x21}, // F
    {0x04, 0x23}, // H
    {0x05, 0x22}, // G
    {0x06, 0x2C}, // Z
    {0x07, 0x2D}, // X
    {0x08, 0x2E}, // C
    {0x09, 0x2F}, // V
    {0x0B, 0x30}, // B
    {0x0C, 0x10}, // Q
    {0x0D, 0x11}, // W
    {0x0E, 0x12}, // E
    {0x0F, 0x13}, // R
    {0x10, 0x15}, // Y
    {0x11, 0x14}, // T
    {0x1F, 0x18}, // O
    {0x20, 0x16}, // U
    {0x22, 0x17}, // I
    {0x23, 0x19}, // P
    {0x25, 0x26}, // L
    {0x26, 0x24}, // J
    {0x28, 0x25}, // K
    {0x2D, 0x31}, // N
    {0x2E, 0x32}, // M
    {0x12, 0x02}, // 1
    {0x13, 0x03}, // 2
    {0x14, 0x04}, // 3
    {0x15, 0x05}, // 4
    {0x16, 0x07}, // 6
    {0x17, 0x06}, // 5
    {0x18, 0x0D}, // =
    {0x19, 0x0A}, // 9
    {0x1A, 0x08}, // 7
    {0x1B, 0x0C}, // -
    {0x1C, 0x09}, // 8
    {0x1D, 0x0B}, // 0
    {0x1E, 0x1B}, // ]
    {0x21, 0x1A}, // [
    {0x27, 0x28}, // '
    {0x29, 0x27}, // ;
    {0x2A, 0x2B}, // backslash
    {0x2B, 0x33}, // ,
    {0x2C, 0x35}, // /
    {0x2F, 0x34}, // .
    {0x32, 0x29}, // grave accent
    {0x24, 0x1C}, // Return
    {0x30, 0x0F}, // Tab
    {0x31, 0x39}, // Space
    {0x33, 0x0E}, // Delete -> Backspace
    {0x35, 0x01}, // Escape
    {0x38, 0x2A}, // left Shift
    {0x39, 0x3A}, // Caps Lock
    {0x3A, 0x38}, // left Option -> Alternate
    {0x3B, 0x1D}, // left Control
    {0x3C, 0x36}, // right Shift
    {0x3D, 0x38}, // right Option -> Alternate
    {0x3E, 0x1D}, // right Control
    {0x7A, 0x3B}, // F1
    {0x78, 0x3C}, // F2
    {0x63, 0x3D}, // F3
    {0x76, 0x3E}, // F4
    {0x60, 0x3F}, // F5
    {0x61, 0x40}, // F6
    {0x62, 0x41}, // F7
    {0x64, 0x42}, // F8
    {0x65, 0x43}, // F9
    {0x6D, 0x44}, // F10
    {0x6F, 0x62}, // F12 -> Help
    // The ST keys a PC board has no key for, on keys the ST has no use for.
    {0x67, 0x61}, // F11 -> Undo (Help and Undo sit side by side on the ST too)
    {0x6B, 0x63}, // Scroll Lock -> keypad (
    {0x71, 0x64}, // Pause -> keypad )
    {0x0A, 0x60}, // the ISO key beside left Shift -> the ST's
    {0x6E, 0x60}, // Menu -> the ISO key, for boards without one
    {0x7B, 0x4B}, // Left arrow
    {0x7C, 0x4D}, // Right arrow
    {0x7D, 0x50}, // Down arrow
    {0x7E, 0x48}, // Up arrow
    {0x73, 0x47}, // Home -> Clr Home
    {0x75, 0x53}, // forward Delete
    {0x72, 0x52}, // Help/Insert -> Insert
    {0x77, 0x47}, // End -> Clr Home
    {0x74, 0x48}, // Page up -> Up arrow
    {0x79, 0x50}, // Page down -> Down arrow
    {0x52, 0x70}, // keypad 0
    {0x53, 0x6D}, // keypad 1
    {0x54, 0x6E}, // keypad 2
    {0x55, 0x6F}, // keypad 3
    {0x56, 0x6A}, // keypad 4
    {0x57, 0x6B}, // keypad 5
    {0x58, 0x6C}, // keypad 6
    {0x59, 0x67}, // keypad 7
    {0x5B, 0x68}, // keypad 8
    {0x5C, 0x69}, // keypad 9
    {0x41, 0x71}, // keypad .
    {0x43, 0x66}, // keypad *
    {0x45, 0x4E}, // keypad +
    {0x4B, 0x65}, // keypad /
    {0x4C, 0x72}, // keypad Enter
    {0x4E, 0x4A}, // keypad -
    {0x51, 0x4E}, // keypad = -> keypad +
});

// The keys of a 105-key PC keyboard, plus keypad =, by XKB keycode. Keys the
// other layout has no place for take the code its systems give a PC
// keyboard's key there (Print Screen, Scroll Lock and Pause are F13-F15,
// Num Lock is keypad Clear, Insert is Help, the Windows keys are Command).
const std::array<PhysicalKeyRow, 106> kPhysicalKeys = std::to_array<PhysicalKeyRow>({
    {9, 0x35},   // Escape
    {67, 0x7A},  // F1
    {68, 0x78},  // F2
    {69, 0x63},  // F3
    {70, 0x76},  // F4
    {71, 0x60},  // F5
    {72, 0x61},  // F6
    {73, 0x62},  // F7
    {74, 0x64},  // F8
    {75, 0x65},  // F9
    {76, 0x6D},  // F10
    {95, 0x67},  // F11
    {96, 0x6F},  // F12
    {107, 0x69}, // Print Screen -> F13
    {78, 0x6B},  // Scroll Lock -> F14
    {127, 0x71}, // Pause -> F15
    {49, 0x32},  // grave accent
    {10, 0x12},  // 1
    {11, 0x13},  // 2
    {12, 0x14},  // 3
    {13, 0x15},  // 4
    {14, 0x17},  // 5
    {15, 0x16},  // 6
    {16, 0x1A},  // 7
    {17, 0x1C},  // 8
    {18, 0x19},  // 9
    {19, 0x1D},  // 0
    {20, 0x1B},  // -
    {21, 0x18},  // =
    {22, 0x33},  // Backspace
    {23, 0x30},  // Tab
    {24, 0x0C},  // Q
    {25, 0x0D},  // W
    {26, 0x0E},  // E
    {27, 0x0F},  // R
    {28, 0x11},  // T
    {29, 0x10},  // Y
    {30, 0x20},  // U
    {31, 0x22},  // I
    {32, 0x1F},  // O
    {33, 0x23},  // P
    {34, 0x21},  // [
    {35, 0x1E},  // ]
    {51, 0x2A},  // backslash (the # key beside Return on ISO boards)
    {66, 0x39},  // Caps Lock
    {38, 0x00},  // A
    {39, 0x01},  // S
    {40, 0x02},  // D
    {41, 0x03},  // F
    {42, 0x05},  // G
    {43, 0x04},  // H
    {44, 0x26},  // J
    {45, 0x28},  // K
    {46, 0x25},  // L
    {47, 0x29},  // ;
    {48, 0x27},  // '
    {36, 0x24},  // Return
    {50, 0x38},  // left Shift
    {94, 0x0A},  // the ISO key beside left Shift -> section key
    {52, 0x06},  // Z
    {53, 0x07},  // X
    {54, 0x08},  // C
    {55, 0x09},  // V
    {56, 0x0B},  // B
    {57, 0x2D},  // N
    {58, 0x2E},  // M
    {59, 0x2B},  // ,
    {60, 0x2F},  // .
    {61, 0x2C},  // /
    {62, 0x3C},  // right Shift
    {37, 0x3B},  // left Control
    {133, 0x37}, // left Windows -> Command
    {64, 0x3A},  // left Alt -> Option
    {65, 0x31},  // Space
    {108, 0x3D}, // right Alt (AltGr) -> right Option
    {134, 0x36}, // right Windows -> right Command
    {135, 0x6E}, // Menu -> contextual menu
    {105, 0x3E}, // right Control
    {118, 0x72}, // Insert -> Help
    {110, 0x73}, // Home
    {112, 0x74}, // Page up
    {119, 0x75}, // Delete -> forward delete
    {115, 0x77}, // End
    {117, 0x79}, // Page down
    {111, 0x7E}, // Up arrow
    {113, 0x7B}, // Left arrow
    {116, 0x7D}, // Down arrow
    {114, 0x7C}, // Right arrow
    {77, 0x47},  // Num Lock -> keypad Clear
    {106, 0x4B}, // keypad /
    {63, 0x43},  // keypad *
    {82, 0x4E},  // keypad -
    {79, 0x59},  // keypad 7
    {80, 0x5B},  // keypad 8
    {81, 0x5C},  // keypad 9
    {86, 0x45},  // keypad +
    {83, 0x56},  // keypad 4
    {84, 0x57},  // keypad 5
    {85, 0x58},  // keypad 6
    {87, 0x53},  // keypad 1
    {88, 0x54},  // keypad 2
    {89, 0x55},  // keypad 3
    {104, 0x4C}, // keypad Enter
    {90, 0x52},  // keypad 0
    {91, 0x41},  // keypad .
    {125, 0x51}, // keypad = (not on a 105-key board, but XKB has it)
});

// By Qt key: the unshifted key of a US layout, then the shifted symbols of
// the same layout, so that a shifted key still names its key.
const std::array<QtKeyRow, 128> kQtKeys = std::to_array<QtKeyRow>({
    {Qt::Key_A, false, 0x00},
    {Qt::Key_S, false, 0x01},
    {Qt::Key_D, false, 0x02},
    {Qt::Key_F, false, 0x03},
    {Qt::Key_H, false, 0x04},
    {Qt::Key_G, false, 0x05},
    {Qt::Key_Z, false, 0x06},
    {Qt::Key_X, false, 0x07},
    {Qt::Key_C, false, 0x08},
    {Qt::Key_V, false, 0x09},
    {Qt::Key_B, false, 0x0B},
    {Qt::Key_Q, false, 0x0C},
    {Qt::Key_W, false, 0x0D},
    {Qt::Key_E, false, 0x0E},
    {Qt::Key_R, false, 0x0F},
    {Qt::Key_Y, false, 0x10},
    {Qt::Key_T, false, 0x11},
    {Qt::Key_O, false, 0x1F},
    {Qt::Key_U, false, 0x20},
    {Qt::Key_I, false, 0x22},
    {Qt::Key_P, false, 0x23},
    {Qt::Key_L, false, 0x25},
    {Qt::Key_J, false, 0x26},
    {Qt::Key_K, false, 0x28},
    {Qt::Key_N, false, 0x2D},
    {Qt::Key_M, false, 0x2E},
    {Qt::Key_1, false, 0x12},
    {Qt::Key_2, false, 0x13},
    {Qt::Key_3, false, 0x14},
    {Qt::Key_4, false, 0x15},
    {Qt::Key_6, false, 0x16},
    {Qt::Key_5, false, 0x17},
    {Qt::Key_Equal, false, 0x18},
    {Qt::Key_9, false, 0x19},
    {Qt::Key_7, false, 0x1A},
    {Qt::Key_Minus, false, 0x1B},
    {Qt::Key_8, false, 0x1C},
    {Qt::Key_0, false, 0x1D},
    {Qt::Key_BracketRight, false, 0x1E},
    {Qt::Key_BracketLeft, false, 0x21},
    {Qt::Key_Apostrophe, false, 0x27},
    {Qt::Key_Semicolon, false, 0x29},
    {Qt::Key_Backslash, false, 0x2A},
    {Qt::Key_Comma, false, 0x2B},
    {Qt::Key_Slash, false, 0x2C},
    {Qt::Key_Period, false, 0x2F},
    {Qt::Key_QuoteLeft, false, 0x32},
    {Qt::Key_Exclam, false, 0x12},
    {Qt::Key_At, false, 0x13},
    {Qt::Key_NumberSign, false, 0x14},
    {Qt::Key_Dollar, false, 0x15},
    {Qt::Key_Percent, false, 0x17},
    {Qt::Key_AsciiCircum, false, 0x16},
    {Qt::Key_Ampersand, false, 0x1A},
    {Qt::Key_Asterisk, false, 0x1C},
    {Qt::Key_ParenLeft, false, 0x19},
    {Qt::Key_ParenRight, false, 0x1D},
    {Qt::Key_Underscore, false, 0x1B},
    {Qt::Key_Plus, false, 0x18},
    {Qt::Key_BraceRight, false, 0x1E},
    {Qt::Key_BraceLeft, false, 0x21},
    {Qt::Key_QuoteDbl, false, 0x27},
    {Qt::Key_Colon, false, 0x29},
    {Qt::Key_Bar, false, 0x2A},
    {Qt::Key_Less, false, 0x2B},
    {Qt::Key_Question, false, 0x2C},
    {Qt::Key_Greater, false, 0x2F},
    {Qt::Key_AsciiTilde, false, 0x32},
    {Qt::Key_Return, false, 0x24},
    {Qt::Key_Tab, false, 0x30},
    {Qt::Key_Backtab, false, 0x30},
    {Qt::Key_Space, false, 0x31},
    {Qt::Key_Backspace, false, 0x33},
    {Qt::Key_Escape, false, 0x35},
    {Qt::Key_Shift, false, 0x38},
    {Qt::Key_CapsLock, false, 0x39},
    {Qt::Key_Alt, false, 0x3A},
    {Qt::Key_Control, false, 0x3B},
    {Qt::Key_AltGr, false, 0x3D},
    {Qt::Key_Meta, false, 0x37},
    {Qt::Key_Menu, false, 0x6E},
    {Qt::Key_F1, false, 0x7A},
    {Qt::Key_F2, false, 0x78},
    {Qt::Key_F3, false, 0x63},
    {Qt::Key_F4, false, 0x76},
    {Qt::Key_F5, false, 0x60},
    {Qt::Key_F6, false, 0x61},
    {Qt::Key_F7, false, 0x62},
    {Qt::Key_F8, false, 0x64},
    {Qt::Key_F9, false, 0x65},
    {Qt::Key_F10, false, 0x6D},
    {Qt::Key_F11, false, 0x67},
    {Qt::Key_F12, false, 0x6F},
    {Qt::Key_F13, false, 0x69},
    {Qt::Key_F14, false, 0x6B},
    {Qt::Key_F15, false, 0x71},
    {Qt::Key_Print, false, 0x69},
    {Qt::Key_ScrollLock, false, 0x6B},
    {Qt::Key_Pause, false, 0x71},
    {Qt::Key_Left, false, 0x7B},
    {Qt::Key_Right, false, 0x7C},
    {Qt::Key_Down, false, 0x7D},
    {Qt::Key_Up, false, 0x7E},
    {Qt::Key_Home, false, 0x73},
    {Qt::Key_Delete, false, 0x75},
    {Qt::Key_Insert, false, 0x72},
    {Qt::Key_Help, false, 0x72},
    {Qt::Key_End, false, 0x77},
    {Qt::Key_PageUp, false, 0x74},
    {Qt::Key_PageDown, false, 0x79},
    {Qt::Key_NumLock, false, 0x47},
    {Qt::Key_0, true, 0x52},
    {Qt::Key_1, true, 0x53},
    {Qt::Key_2, true, 0x54},
    {Qt::Key_3, true, 0x55},
    {Qt::Key_4, true, 0x56},
    {Qt::Key_5, true, 0x57},
    {Qt::Key_6, true, 0x58},
    {Qt::Key_7, true, 0x59},
    {Qt::Key_8, true, 0x5B},
    {Qt::Key_9, true, 0x5C},
    {Qt::Key_Period, true, 0x41},
    {Qt::Key_Asterisk, true, 0x43},
    {Qt::Key_Plus, true, 0x45},
    {Qt::Key_Slash, true, 0x4B},
    {Qt::Key_Enter, true, 0x4C},
    {Qt::Key_Minus, true, 0x4E},
    {Qt::Key_Equal, true, 0x51},
});

std::optional<std::uint8_t> stScanCode(HostKeyCode host)
{
    auto row = std::find_if(kStKeyTable.begin(), kStKeyTable.end(), [&](const StKeyRow &r) { return r.host == host; });
    if (row == kStKeyTable.end()) return std::nullopt;
    return row->scan;
}

bool isFunctionKey(HostKeyCode host)
{
    static constexpr HostKeyCode kFunctionKeys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61,
                                                    0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F};
    return std::find(std::begin(kFunctionKeys), std::end(kFunctionKeys), host) != std::end(kFunctionKeys);
}

std::optional<HostKeyCode> hostKeyCode(std::uint32_t nativeScanCode, int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (nativeScanCode != 0) {
        // A scan code names the key; one we do not know has no host code,
        // whatever symbol the layout puts on it.
        auto row = std::find_if(kPhysicalKeys.begin(), kPhysicalKeys.end(),
                                [&](const PhysicalKeyRow &r) { return r.xkb == nativeScanCode; });
        if (row == kPhysicalKeys.end()) return std::nullopt;
        return row->host;
    }
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    auto row = std::find_if(kQtKeys.begin(), kQtKeys.end(),
                            [&](const QtKeyRow &r) { return r.key == qtKey && r.keypad == keypad; });
    if (row == kQtKeys.end() && keypad) {
        // Keypad arrows, Home and the like (Num Lock off) are the plain keys.
        row = std::find_if(kQtKeys.begin(), kQtKeys.end(), [&](const QtKeyRow &r) { return r.key == qtKey && !r.keypad; });
    }
    if (row == kQtKeys.end()) return std::nullopt;
    return row->host;
}

std::optional<HostKeyCode> hostKeyCode(const QKeyEvent &event)
{
    return hostKeyCode(event.nativeScanCode(), event.key(), event.modifiers());
}

} // namespace zelvor::ui
