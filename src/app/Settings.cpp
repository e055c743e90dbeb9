#include "Settings.h"

#include <QFile>
#include <QFileInfo>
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

QString problem;
std::function<void(const QString &)> tellProblem;
bool told = false;

QString describe(const QSettings &s)
{
    const QString path = s.fileName();
    const QFileInfo file(path);
    if (s.status() == QSettings::FormatError) return QStringLiteral("the settings file %1 cannot be read as settings").arg(path);
    if (file.isDir()) return QStringLiteral("the settings file %1 is a folder").arg(path);
    if (file.exists() && !file.isWritable()) return QStringLiteral("the settings file %1 is not writable").arg(path);
    if (!QFileInfo(file.absolutePath()).isDir()) return QStringLiteral("the folder of %1 cannot be made").arg(path);
    return QStringLiteral("the settings file %1 cannot be written").arg(path);
}

// Writes what s holds to the file and checks that the store took it.
bool commit(QSettings &s)
{
    s.sync();
    if (s.status() == QSettings::NoError) {
        problem.clear();
        return true;
    }
    problem = describe(s);
    if (!told && tellProblem) {
        told = true;
        tellProblem(problem);
    }
    return false;
}

template <typename T> bool store(const char *key, const T &value)
{
    QSettings s;
    s.setValue(QLatin1String(key), value);
    return commit(s);
}

} // namespace

QString storeProblem() { return problem; }

void onStoreProblem(std::function<void(const QString &)> tell)
{
    tellProblem = std::move(tell);
    told = false;
}

QString keepUnreadableFile()
{
    QSettings s;
    if (s.status() != QSettings::FormatError) return {};
    const QString path = s.fileName();
    QString copy = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(copy) && n < 1000; n++) copy = path + QStringLiteral(".unreadable-%1").arg(n);
    if (!QFile::copy(path, copy))
        return QStringLiteral("The settings file %1 cannot be read as settings, and no copy of it could be made").arg(path);
    return QStringLiteral("The settings file %1 cannot be read as settings: it is kept as %2, and new settings are "
                          "stored in its place")
        .arg(path, copy);
}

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

void write(const BoolSetting &s, bool value) { store(s.key, value); }
void write(const IntSetting &s, int value) { store(s.key, value); }
void write(const TextSetting &s, const QString &value) { store(s.key, value); }

QString readPath(const char *key)
{
    const QVariant v = QSettings().value(QLatin1String(key));
    return v.isValid() && v.canConvert<QString>() ? v.toString() : QString();
}

bool writePath(const char *key, const QString &path) { return store(key, path); }

void remove(const char *key)
{
    QSettings s;
    s.remove(QLatin1String(key));
    commit(s);
}

bool sync()
{
    QSettings s;
    return commit(s);
}

} // namespace zelvor::app::settings
