// Host key codes, as the joystick keys are stored: the codes of the Apple
// keyboard layout (126 up, 125 down, 123 left, 124 right, 0 the A key), so a
// settings file means the same keys on every host. The screen view turns a
// Qt key into one of these codes; the preferences show their names.
#pragma once

#include <QString>

namespace zelvor::app {

// The label of a host key code; "Key " and the decimal code when unknown.
QString keyName(quint16 keyCode);

// The host key code of a Qt key (keypad keys with keypad set), or -1.
int hostKeyCode(int qtKey, bool keypad);

} // namespace zelvor::app
