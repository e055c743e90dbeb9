// The host key translation as one table: every physical key of a 105-key PC
// keyboard (plus keypad =) by the XKB keycode X11 reports for it, the Qt key
// the offscreen platform reports instead, and the ST key it must reach, -1
// for the keys the ST has none for.
#include "ui/HostKeys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <algorithm>
#include <set>
#include <string>

using namespace zelvor::ui;

namespace {

struct PcKey {
    const char *name;
    std::uint32_t xkb;
    int qtKey;
    bool keypad;
    int st; // ST make code, -1 for none
};

const PcKey kPcKeys[] = {
    {"Escape", 9, Qt::Key_Escape, false, 0x01},
    {"F1", 67, Qt::Key_F1, false, 0x3B},
    {"F2", 68, Qt::Key_F2, false, 0x3C},
    {"F3", 69, Qt::Key_F3, false, 0x3D},
    {"F4", 70, Qt::Key_F4, false, 0x3E},
    {"F5", 71, Qt::Key_F5, false, 0x3F},
    {"F6", 72, Qt::Key_F6, false, 0x40},
    {"F7", 73, Qt::Key_F7, false, 0x41},
    {"F8", 74, Qt::Key_F8, false, 0x42},
    {"F9", 75, Qt::Key_F9, false, 0x43},
    {"F10", 76, Qt::Key_F10, false, 0x44},
    {"F11", 95, Qt::Key_F11, false, 0x61}, // Undo
    {"F12", 96, Qt::Key_F12, false, 0x62}, // Help
    {"Print Screen", 107, Qt::Key_Print, false, -1},
    {"Scroll Lock", 78, Qt::Key_ScrollLock, false, 0x63}, // keypad (
    {"Pause", 127, Qt::Key_Pause, false, 0x64}, // keypad )
    {"`", 49, Qt::Key_QuoteLeft, false, 0x29},
    {"1", 10, Qt::Key_1, false, 0x02},
    {"2", 11, Qt::Key_2, false, 0x03},
    {"3", 12, Qt::Key_3, false, 0x04},
    {"4", 13, Qt::Key_4, false, 0x05},
    {"5", 14, Qt::Key_5, false, 0x06},
    {"6", 15, Qt::Key_6, false, 0x07},
    {"7", 16, Qt::Key_7, false, 0x08},
    {"8", 17, Qt::Key_8, false, 0x09},
    {"9", 18, Qt::Key_9, false, 0x0A},
    {"0", 19, Qt::Key_0, false, 0x0B},
    {"-", 20, Qt::Key_Minus, false, 0x0C},
    {"=", 21, Qt::Key_Equal, false, 0x0D},
    {"Backspace", 22, Qt::Key_Backspace, false, 0x0E},
    {"Tab", 23, Qt::Key_Tab, false, 0x0F},
    {"Q", 24, Qt::Key_Q, false, 0x10},
    {"W", 25, Qt::Key_W, false, 0x11},
    {"E", 26, Qt::Key_E, false, 0x12},
    {"R", 27, Qt::Key_R, false, 0x13},
    {"T", 28, Qt::Key_T, false, 0x14},
    {"Y", 29, Qt::Key_Y, false, 0x15},
    {"U", 30, Qt::Key_U, false, 0x16},
    {"I", 31, Qt::Key_I, false, 0x17},
    {"O", 32, Qt::Key_O, false, 0x18},
    {"P", 33, Qt::Key_P, false, 0x19},
    {"[", 34, Qt::Key_BracketLeft, false, 0x1A},
    {"]", 35, Qt::Key_BracketRight, false, 0x1B},
    {"\\", 51, Qt::Key_Backslash, false, 0x2B},
    {"Caps Lock", 66, Qt::Key_CapsLock, false, 0x3A},
    {"A", 38, Qt::Key_A, false, 0x1E},
    {"S", 39, Qt::Key_S, false, 0x1F},
    {"D", 40, Qt::Key_D, false, 0x20},
    {"F", 41, Qt::Key_F, false, 0x21},
    {"G", 42, Qt::Key_G, false, 0x22},
    {"H", 43, Qt::Key_H, false, 0x23},
    {"J", 44, Qt::Key_J, false, 0x24},
    {"K", 45, Qt::Key_K, false, 0x25},
    {"L", 46, Qt::Key_L, false, 0x26},
    {";", 47, Qt::Key_Semicolon, false, 0x27},
    {"'", 48, Qt::Key_Apostrophe, false, 0x28},
    {"Return", 36, Qt::Key_Return, false, 0x1C},
    {"Left Shift", 50, Qt::Key_Shift, false, 0x2A},
    {"ISO <>", 94, 0, false, 0x60},
    {"Z", 52, Qt::Key_Z, false, 0x2C},
    {"X", 53, Qt::Key_X, false, 0x2D},
    {"C", 54, Qt::Key_C, false, 0x2E},
    {"V", 55, Qt::Key_V, false, 0x2F},
    {"B", 56, Qt::Key_B, false, 0x30},
    {"N", 57, Qt::Key_N, false, 0x31},
    {"M", 58, Qt::Key_M, false, 0x32},
    {",", 59, Qt::Key_Comma, false, 0x33},
    {".", 60, Qt::Key_Period, false, 0x34},
    {"/", 61, Qt::Key_Slash, false, 0x35},
    {"Right Shift", 62, 0, false, 0x36},
    {"Left Control", 37, Qt::Key_Control, false, 0x1D},
    {"Left Windows", 133, Qt::Key_Meta, false, -1},
    {"Left Alt", 64, Qt::Key_Alt, false, 0x38},
    {"Space", 65, Qt::Key_Space, false, 0x39},
    {"Right Alt", 108, Qt::Key_AltGr, false, 0x38},
    {"Right Windows", 134, 0, false, -1},
    {"Menu", 135, Qt::Key_Menu, false, 0x60}, // the ISO key
    {"Right Control", 105, 0, false, 0x1D},
    {"Insert", 118, Qt::Key_Insert, false, 0x52},
    {"Home", 110, Qt::Key_Home, false, 0x47},
    {"Page Up", 112, Qt::Key_PageUp, false, 0x48},
    {"Delete", 119, Qt::Key_Delete, false, 0x53},
    {"End", 115, Qt::Key_End, false, 0x47},
    {"Page Down", 117, Qt::Key_PageDown, false, 0x50},
    {"Up", 111, Qt::Key_Up, false, 0x48},
    {"Left", 113, Qt::Key_Left, false, 0x4B},
    {"Down", 116, Qt::Key_Down, false, 0x50},
    {"Right", 114, Qt::Key_Right, false, 0x4D},
    {"Num Lock", 77, Qt::Key_NumLock, false, -1},
    {"Keypad /", 106, Qt::Key_Slash, true, 0x65},
    {"Keypad *", 63, Qt::Key_Asterisk, true, 0x66},
    {"Keypad -", 82, Qt::Key_Minus, true, 0x4A},
    {"Keypad 7", 79, Qt::Key_7, true, 0x67},
    {"Keypad 8", 80, Qt::Key_8, true, 0x68},
    {"Keypad 9", 81, Qt::Key_9, true, 0x69},
    {"Keypad +", 86, Qt::Key_Plus, true, 0x4E},
    {"Keypad 4", 83, Qt::Key_4, true, 0x6A},
    {"Keypad 5", 84, Qt::Key_5, true, 0x6B},
    {"Keypad 6", 85, Qt::Key_6, true, 0x6C},
    {"Keypad 1", 87, Qt::Key_1, true, 0x6D},
    {"Keypad 2", 88, Qt::Key_2, true, 0x6E},
    {"Keypad 3", 89, Qt::Key_3, true, 0x6F},
    {"Keypad Enter", 104, Qt::Key_Enter, true, 0x72},
    {"Keypad 0", 90, Qt::Key_0, true, 0x70},
    {"Keypad .", 91, Qt::Key_Period, true, 0x71},
    {"Keypad =", 125, Qt::Key_Equal, true, 0x4E}, // not on the 105 keys
};

int stOf(std::optional<HostKeyCode> host)
{
    if (!host) return -2; // no host code at all
    auto scan = stScanCode(*host);
    return scan ? int(*scan) : -1;
}

const PcKey *pcKey(std::uint32_t xkb)
{
    auto k = std::find_if(std::begin(kPcKeys), std::end(kPcKeys), [&](const PcKey &p) { return p.xkb == xkb; });
    return k == std::end(kPcKeys) ? nullptr : k;
}

} // namespace

TEST(HostKeys, EveryPhysicalKeyReachesItsStKey)
{
    EXPECT_EQ(std::size(kPcKeys), 106u) << "the 105 keys and keypad =";
    EXPECT_EQ(kPhysicalKeys.size(), std::size(kPcKeys)) << "every key of the board has a row";
    std::set<std::uint32_t> seen;
    for (const PhysicalKeyRow &row : kPhysicalKeys) {
        EXPECT_TRUE(seen.insert(row.xkb).second) << "keycode " << row.xkb << " twice";
        const PcKey *key = pcKey(row.xkb);
        ASSERT_NE(key, nullptr) << "keycode " << row.xkb << " is no key of the board";
        auto host = hostKeyCode(row.xkb, 0, Qt::NoModifier);
        ASSERT_TRUE(host) << key->name;
        EXPECT_EQ(*host, row.host) << key->name;
        EXPECT_EQ(stOf(host), key->st) << key->name;
        // The scan code decides, not the symbol the layout puts on the key.
        EXPECT_EQ(stOf(hostKeyCode(row.xkb, Qt::Key_Eacute, Qt::ShiftModifier)), key->st) << key->name;
    }
    // A scan code outside the board has no host code, whatever Qt calls it.
    EXPECT_FALSE(hostKeyCode(121, Qt::Key_A, Qt::NoModifier)) << "the mute key";
}

TEST(HostKeys, QtKeysGiveTheSameStKeysWithoutAScanCode)
{
    // Every Qt row translates to its own host code (no row hides another).
    for (const QtKeyRow &row : kQtKeys) {
        auto host = hostKeyCode(0, row.key, row.keypad ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_TRUE(host) << std::hex << row.key;
        EXPECT_EQ(*host, row.host) << std::hex << row.key << (row.keypad ? " (keypad)" : "");
    }
    // And names the ST key the physical key names.
    for (const PcKey &key : kPcKeys) {
        if (!key.qtKey) continue; // Qt names one key of the pair the same
        EXPECT_EQ(stOf(hostKeyCode(0, key.qtKey, key.keypad ? Qt::KeypadModifier : Qt::NoModifier)), key.st) << key.name;
    }
    // The US layout's shifted symbols name their keys.
    const std::pair<int, int> shifted[] = {
        {Qt::Key_Exclam, 0x02},     {Qt::Key_At, 0x03},        {Qt::Key_NumberSign, 0x04}, {Qt::Key_Dollar, 0x05},
        {Qt::Key_Percent, 0x06},    {Qt::Key_AsciiCircum, 0x07}, {Qt::Key_Ampersand, 0x08}, {Qt::Key_Asterisk, 0x09},
        {Qt::Key_ParenLeft, 0x0A},  {Qt::Key_ParenRight, 0x0B}, {Qt::Key_Underscore, 0x0C}, {Qt::Key_Plus, 0x0D},
        {Qt::Key_BraceLeft, 0x1A},  {Qt::Key_BraceRight, 0x1B}, {Qt::Key_Bar, 0x2B},       {Qt::Key_Colon, 0x27},
        {Qt::Key_QuoteDbl, 0x28},   {Qt::Key_Less, 0x33},      {Qt::Key_Greater, 0x34},    {Qt::Key_Question, 0x35},
        {Qt::Key_AsciiTilde, 0x29}, {Qt::Key_Backtab, 0x0F},
    };
    for (auto [qtKey, st] : shifted) EXPECT_EQ(stOf(hostKeyCode(0, qtKey, Qt::ShiftModifier)), st) << std::hex << qtKey;
    // Keypad Home (Num Lock off) is Home; an unknown Qt key has no code.
    EXPECT_EQ(stOf(hostKeyCode(0, Qt::Key_Home, Qt::KeypadModifier)), 0x47);
    EXPECT_FALSE(hostKeyCode(0, Qt::Key_VolumeUp, Qt::NoModifier));
    // A key event goes the same way.
    QKeyEvent withScan(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 52, 0, 0);
    EXPECT_EQ(stOf(hostKeyCode(withScan)), 0x2C);
    QKeyEvent withoutScan(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(stOf(hostKeyCode(withoutScan)), 0x72);
}

TEST(HostKeys, EveryStTableRowIsReachableAndNoHostCodeTwice)
{
    std::set<HostKeyCode> hosts;
    for (const StKeyRow &row : kStKeyTable) {
        EXPECT_TRUE(hosts.insert(row.host).second) << "host code " << row.host << " twice";
        auto from = std::find_if(kPhysicalKeys.begin(), kPhysicalKeys.end(),
                                 [&](const PhysicalKeyRow &p) { return p.host == row.host; });
        ASSERT_NE(from, kPhysicalKeys.end()) << "no key reaches host code " << row.host;
        EXPECT_EQ(int(row.scan), pcKey(from->xkb)->st) << pcKey(from->xkb)->name;
    }
    // The PC keys with no ST key, by name.
    std::string none;
    for (const PcKey &key : kPcKeys)
        if (key.st < 0) none += std::string(none.empty() ? "" : ", ") + key.name;
    EXPECT_EQ(none, "Print Screen, Left Windows, Right Windows, Num Lock");
    // Every key of the ST keyboard is reached, Undo, Help, the keypad
    // parentheses and the ISO key included, and nothing else.
    std::set<int> stKeys, keyboard;
    for (const PcKey &key : kPcKeys)
        if (key.st >= 0) stKeys.insert(key.st);
    for (int scan = 0x01; scan <= 0x44; scan++)
        if (scan != 0x37) keyboard.insert(scan);
    for (int scan : {0x47, 0x48, 0x4A, 0x4B, 0x4D, 0x4E, 0x50, 0x52, 0x53}) keyboard.insert(scan);
    for (int scan = 0x60; scan <= 0x72; scan++) keyboard.insert(scan);
    EXPECT_EQ(stKeys, keyboard);
    // The F-keys: F1-F12.
    int functionKeys = 0;
    for (const StKeyRow &row : kStKeyTable) functionKeys += isFunctionKey(row.host);
    EXPECT_EQ(functionKeys, 12);
    EXPECT_TRUE(isFunctionKey(*hostKeyCode(96, 0, Qt::NoModifier))) << "F12";
    EXPECT_TRUE(isFunctionKey(*hostKeyCode(95, 0, Qt::NoModifier))) << "F11";
    EXPECT_FALSE(isFunctionKey(*hostKeyCode(38, 0, Qt::NoModifier))) << "A";
}
