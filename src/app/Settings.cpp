#include "Settings.h"

#include <QSettings>
#include <QVariant>

namespace zelvor::app::settings {

namespace {

// A Bool stored by us is a bool or, after a round trip through the file, the
// text "true"/"false"; anything else is a damaged value.
bool toBool(const QVariant &v, bool *ok)
{
    *ok = true;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
    if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
    *ok = false;
    return false;
}

} // namespace

bool contains(const char *key) { return QSettings().contains(QLatin1String(key)); }

bool read(const BoolSetting &s)
{
    const QVariant v = QSettings().value(QLatin1String(s.key));
    if (!v.isValid()) return s.fallback;
    bool ok = false;
    bool value = toBool(v, &ok);
    return ok ? value : s.fallback;
}

int read(const IntSetting &s)
{
    const QVariant v = QSettings().value(QLatin1String(s.key));
    if (!v.isValid()) return s.fallback;
    bool ok = false;
    const int value = v.toString().trimmed().toInt(&ok);
    if (!ok || (s.valid && !s.valid(value))) return s.fallback;
    return value;
}

QString read(const TextSetting &s)
{
    const QVariant v = QSettings().value(QLatin1String(s.key));
    if (!v.isValid() || !v.canConvert<QString>()) return QString::fromUtf8(s.fallback);
    return v.toString();
}

void write(const BoolSetting &s, bool value) { QSettings().setValue(QLatin1String(s.key), value); }
void write(const IntSetting &s, int value) { QSettings().setValue(QLatin1String(s.key), value); }
void write(const TextSetting &s, const QString &value) { QSettings().setValue(QLatin1String(s.key), value); }

QString readPath(const char *key)
{
    const QVariant v = QSettings().value(QLatin1String(key));
    return v.isValid() && v.canConvert<QString>() ? v.toString() : QString();
}

void writePath(const char *key, const QString &path) { QSettings().setValue(QLatin1String(key), path); }
void remove(const char *key) { QSettings().remove(QLatin1String(key)); }
void sync() { QSettings().sync(); }

} // namespace zelvor::app::settings
