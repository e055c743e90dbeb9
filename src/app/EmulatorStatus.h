// Status lines of the model: one tagged line each on standard output, and
// the automation lines on standard error. Also the one way a published value
// is assigned, so that a change signal goes out only on a change.
#pragma once

#include <QString>

namespace zelvor::app {

// "[Korvalden] " + text on standard output.
void status(const QString &text);
// "[BOOT] " + text on standard error, as UTF-8.
void bootLine(const QString &text);

inline QString yesNo(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

template <typename Model, typename T, typename Signal> void publish(Model *model, T &field, const T &value, Signal signal)
{
    if (field == value) return;
    field = value;
    emit(model->*signal)();
}

} // namespace zelvor::app
