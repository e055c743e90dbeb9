/*
 * Maps host key codes to labels, and Qt keys to host key codes, through one constant table.
 * keyName searches it by code, hostKeyCode by Qt key and keypad flag together, and both take the
 * first row that matches. A code that hostKeyCode finds therefore has a label in keyName as well.
 * There is no state besides the table, so calls may come in any order.
 */
#include "KeyNames.h"

#include <Qt>



namespace zelvor::app {

namespace {

// One key of the host layout. A qtKey of -1 marks a row that serves keyName alone: Right Shift has
// a label for its code 60, while Qt::Key_Shift leads to 56, the row of the plain Shift key.
struct KeyEntry {
    quint16 code;
    const char *label;
    int qtKey;
    bool keypad;
};

// Codes are unique, and so are the pairs of Qt key and keypad flag apart from the -1 rows, so the
// order of rows does not matter; a new row must keep this. Labels follow the host layout and not
// Qt's names: "Delete" is Qt::Key_Backspace, and Qt::Key_Delete is "Forward Delete".
constexpr KeyEntry kKeys[] = {
    {0, "A", Qt::Key_A, false},          {1, "S", Qt::Key_S, false},
    {2, "D", Qt::Key_D, false},          {3, "F", Qt::Key_F, false},
    {4, "H", Qt::Key_H, false},          {5, "G", Qt::Key_G, false},
    {6, "Z", Qt::Key_Z, false},          {7, "X", Qt::Key_X, false},
    {8, "C", Qt::Key_C, false},          {9, "V", Qt::Key_V, false},
    {11, "B", Qt::Key_B, false},         {12, "Q", Qt::Key_Q, false},
    {13, "W", Qt::Key_W, false},         {14, "E", Qt::Key_E, false},
    {15, "R", Qt::Key_R, false},         {16, "Y", Qt::Key_Y, false},
    {17, "T", Qt::Key_T, false},         {18, "1", Qt::Key_1, false},
    {19, "2", Qt::Key_2, false},         {20, "3", Qt::Key_3, false},
    {21, "4", Qt::Key_4, false},         {22, "6", Qt::Key_6, false},
    {23, "5", Qt::Key_5, false},         {24, "=", Qt::Key_Equal, false},
    {25, "9", Qt::Key_9, false},         {26, "7", Qt::Key_7, false},
    {27, "-", Qt::Key_Minus, false},     {28, "8", Qt::Key_8, false},
    {29, "0", Qt::Key_0, false},         {30, "]", Qt::Key_BracketRight, false},
    {31, "O", Qt::Key_O, false},         {32, "U", Qt::Key_U, false},
    {33, "[", Qt::Key_BracketLeft, false}, {34, "I", Qt::Key_I, false},
    {35, "P", Qt::Key_P, false},         {36, "Return", Qt::Key_Return, false},
    {37, "L", Qt::Key_L, false},         {38, "J", Qt::Key_J, false},
    {39, "'", Qt::Key_Apostrophe, false}, {40, "K", Qt::Key_K, false},
    {41, ";", Qt::Key_Semicolon, false}, {42, "\\", Qt::Key_Backslash, false},
    {43, ",", Qt::Key_Comma, false},     {44, "/", Qt::Key_Slash, false},
    {45, "N", Qt::Key_N, false},         {46, "M", Qt::Key_M, false},
    {47, ".", Qt::Key_Period, false},    {48, "Tab", Qt::Key_Tab, false},
    {49, "Space", Qt::Key_Space, false}, {50, "`", Qt::Key_QuoteLeft, false},
    {51, "Delete", Qt::Key_Backspace, false}, {53, "Escape", Qt::Key_Escape, false},
    {55, "Command", Qt::Key_Meta, false}, {56, "Shift", Qt::Key_Shift, false},
    {57, "Caps Lock", Qt::Key_CapsLock, false}, {58, "Option", Qt::Key_Alt, false},
    {59, "Control", Qt::Key_Control, false}, {60, "Right Shift", -1, false},
    {61, "Right Option", Qt::Key_AltGr, false}, {62, "Right Control", -1, false},
    {65, "Keypad .", Qt::Key_Period, true}, {67, "Keypad *", Qt::Key_Asterisk, true},
    {69, "Keypad +", Qt::Key_Plus, true}, {71, "Clear", Qt::Key_Clear, true},
    {75, "Keypad /", Qt::Key_Slash, true}, {76, "Enter", Qt::Key_Enter, true},
    {78, "Keypad -", Qt::Key_Minus, true}, {81, "Keypad =", Qt::Key_Equal, true},
    {82, "Keypad 0", Qt::Key_0, true},   {83, "Keypad 1", Qt::Key_1, true},
    {84, "Keypad 2", Qt::Key_2, true},   {85, "Keypad 3", Qt::Key_3, true},
    {86, "Keypad 4", Qt::Key_4, true},   {87, "Keypad 5", Qt::Key_5, true},
    {88, "Keypad 6", Qt::Key_6, true},   {89, "Keypad 7", Qt::Key_7, true},
    {91, "Keypad 8", Qt::Key_8, true},   {92, "Keypad 9", Qt::Key_9, true},
    {96, "F5", Qt::Key_F5, false},       {97, "F6", Qt::Key_F6, false},
    {98, "F7", Qt::Key_F7, false},       {99, "F3", Qt::Key_F3, false},
    {100, "F8", Qt::Key_F8, false},      {101, "F9", Qt::Key_F9, false},
    {103, "F11", Qt::Key_F11, false},    {109, "F10", Qt::Key_F10, false},
    {111, "F12", Qt::Key_F12, false},    {114, "Help", Qt::Key_Help, false},
    {115, "Home", Qt::Key_Home, false},  {116, "Page Up", Qt::Key_PageUp, false},
    {117, "Forward Delete", Qt::Key_Delete, false}, {118, "F4", Qt::Key_F4, false},
    {119, "End", Qt::Key_End, false},    {120, "F2", Qt::Key_F2, false},
    {121, "Page Down", Qt::Key_PageDown, false}, {122, "F1", Qt::Key_F1, false},
    {123, "←", Qt::Key_Left, false},     {124, "→", Qt::Key_Right, false},
    {125, "↓", Qt::Key_Down, false},     {126, "↑", Qt::Key_Up, false},
    {10, "§", Qt::Key_section, false},   {52, "Keypad Enter", -1, false},
    {63, "Fn", -1, false},               {105, "F13", Qt::Key_F13, false},
};

} // namespace

QString keyName(quint16 keyCode)
{
    // Some labels, such as the arrows, are not ASCII, hence the decoding as UTF-8.
    for (const KeyEntry &k : kKeys)
        if (k.code == keyCode) return QString::fromUtf8(k.label);
    return QStringLiteral("Key ") + QString::number(keyCode);
}

// Looks for the exact pair first, so 5 gives 87 from the keypad and 23 from the main block. A
// keypad key without a row of its own is tried once more as a main key: Left with keypad set gives
// 123. The second call has keypad false, so it cannot repeat. There is no fallback the other way:
// an asterisk without keypad gives -1.
int hostKeyCode(int qtKey, bool keypad)
{
    for (const KeyEntry &k : kKeys)
        if (k.qtKey == qtKey && k.keypad == keypad) return k.code;
    // Keys Qt does not tell apart from the main block count as the main key.
    if (keypad) return hostKeyCode(qtKey, false);
    // Codes are unsigned, so -1 cannot be one of them; 0 is a real code, the A key, and does not
    // mean failure.
    return -1;
}

} // namespace zelvor::app
