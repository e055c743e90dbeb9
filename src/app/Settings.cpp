#include "Settings.h"

#include "HostPath.h"
#include "machine/HostFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <utility>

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
// Not empty while the settings file is no regular file: why. The store then
// keeps this session's choices in a scratch file and leaves the path alone.
QString refusal;
// What the first look at the file found, until the model takes it.
QString pending;

// Where QSettings() keeps the application's settings, found without
// opening anything there.
QString filePath()
{
    QString org = QCoreApplication::organizationName();
    if (org.isEmpty()) org = QStringLiteral("Unknown Organization");
    const QString app = QCoreApplication::applicationName();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/');
    return app.isEmpty() ? folder + org + QStringLiteral(".conf") : folder + org + QLatin1Char('/') + app + QStringLiteral(".conf");
}

// Why the file at path must not be read or replaced: a named pipe would
// block the read for good, and the save's rename would put a file in place
// of a device a link leads to. Empty for a regular file or none.
QString refusalOf(const QString &path)
{
    const std::string kind = hostfile::kindOf(QFile::encodeName(path).toStdString());
    if (kind.empty()) return {};
    return QStringLiteral("the settings file %1 is not a regular file (%2)").arg(path, QString::fromStdString(kind));
}

QString scratchPath()
{
    static QTemporaryDir scratch;
    return scratch.filePath(QStringLiteral("Korvalden.conf"));
}

// Refused at the first look, the line waits for the model to take it at its
// start; later, the model is told at once.
void refuse(const QString &why)
{
    refusal = why;
    problem = why;
    QSettings scratch(scratchPath(), QSettings::IniFormat);
    scratch.clear();
    scratch.sync();
    told = true;
    if (tellProblem) {
        tellProblem(why);
        return;
    }
    pending = QStringLiteral("Settings cannot be read or saved: %1, and it is left as it is; the defaults are used, and "
                             "what is chosen now is forgotten at the next start")
                  .arg(why);
}

// A settings file that cannot be read as settings is copied beside itself
// (".unreadable", then a number), since the next write replaces it.
QString keepCopy(const QString &path)
{
    QString copy = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(copy) && n < 1000; n++) copy = path + QStringLiteral(".unreadable-%1").arg(n);
    if (!QFile::copy(path, copy))
        return QStringLiteral("The settings file %1 cannot be read as settings, and no copy of it could be made").arg(path);
    return QStringLiteral("The settings file %1 cannot be read as settings: it is kept as %2, and new settings are "
                          "stored in its place")
        .arg(path, copy);
}

// Every settings object of the application. Qt reads the file as the object
// is made, and names a format error only to the first object that reads it:
// that object is this one, whoever asks first.
std::unique_ptr<QSettings> open()
{
    const QString path = filePath();
    if (refusal.isEmpty()) {
        const QString why = refusalOf(path);
        if (!why.isEmpty()) refuse(why);
    }
    if (!refusal.isEmpty()) return std::make_unique<QSettings>(scratchPath(), QSettings::IniFormat);
    auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (s->status() == QSettings::FormatError) {
        pending = keepCopy(path);
        // A fresh object writes over what could not be read.
        s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return s;
}

QString describe(const QSettings &s)
{
    const QString path = s.fileName();
    const QFileInfo file(path);
    if (!refusal.isEmpty()) return refusal;
    if (s.status() == QSettings::FormatError) return QStringLiteral("the settings file %1 cannot be read as settings").arg(path);
    if (file.isDir()) return QStringLiteral("the settings file %1 is a folder").arg(path);
    if (file.exists() && !file.isWritable()) return QStringLiteral("the settings file %1 is not writable").arg(path);
    if (!QFileInfo(file.absolutePath()).isDir()) return QStringLiteral("the folder of %1 cannot be made").arg(path);
    return QStringLiteral("the settings file %1 cannot be written").arg(path);
}

// Writes what s holds to the file and checks that the store took it. A
// refused file takes nothing: the scratch file keeps the session's choices.
bool commit(QSettings &s)
{
    s.sync();
    if (refusal.isEmpty() && s.status() == QSettings::NoError) {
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

template <typename T> bool store(const QString &key, const T &value)
{
    const auto s = open();
    s->setValue(key, value);
    return commit(*s);
}

QVariant fetch(const char *key) { return open()->value(QLatin1String(key)); }

} // namespace

QString storeProblem() { return problem; }

void onStoreProblem(std::function<void(const QString &)> tell) { tellProblem = std::move(tell); }

QString keepUnreadableFile()
{
    if (pending.isEmpty()) {
        // A new start: the file is looked at again, and its troubles told anew.
        told = false;
        refusal.clear();
        problem.clear();
        open();
    }
    return std::exchange(pending, {});
}

bool contains(const char *key) { return open()->contains(QLatin1String(key)); }

bool read(const BoolSetting &s)
{
    const QVariant v = fetch(s.key);
    if (!v.isValid()) return s.fallback;
    bool ok = false;
    bool value = toBool(v, &ok);
    return ok ? value : s.fallback;
}

int read(const IntSetting &s)
{
    const QVariant v = fetch(s.key);
    if (!v.isValid()) return s.fallback;
    bool ok = false;
    const int value = v.toString().trimmed().toInt(&ok);
    if (!ok || (s.valid && !s.valid(value))) return s.fallback;
    return value;
}

QString read(const TextSetting &s)
{
    const QVariant v = fetch(s.key);
    if (!v.isValid() || !v.canConvert<QString>()) return QString::fromUtf8(s.fallback);
    return v.toString();
}

void write(const BoolSetting &s, bool value) { store(QLatin1String(s.key), value); }
void write(const IntSetting &s, int value) { store(QLatin1String(s.key), value); }
void write(const TextSetting &s, const QString &value) { store(QLatin1String(s.key), value); }

// A path whose name is UTF-8 is kept as text; another is kept as its bytes,
// which the file takes as they are.
QString readPath(const char *key)
{
    const QVariant v = fetch(key);
    if (v.typeId() == QMetaType::QByteArray) return hostpath::fromHost(v.toByteArray());
    return v.isValid() && v.canConvert<QString>() ? v.toString() : QString();
}

bool writePath(const char *key, const QString &path)
{
    const QByteArray bytes = hostpath::toHost(path);
    if (QString::fromUtf8(bytes) == path) return store(QLatin1String(key), path);
    return store(QLatin1String(key), bytes);
}

QVariant value(const QString &key) { return open()->value(key); }

bool setValue(const QString &key, const QVariant &value) { return store(key, value); }

void remove(const char *key)
{
    const auto s = open();
    s->remove(QLatin1String(key));
    commit(*s);
}

bool sync()
{
    const auto s = open();
    return commit(*s);
}

} // namespace zelvor::app::settings
