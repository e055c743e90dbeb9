// The emulator model on the whole machine: initial state, stored settings
// (good, missing, damaged), resets and confirmations, the emulation thread
// with its pacing and its breakpoint and double-fault reactions, the FPS and
// activity timers, media persistence and the restore order.
#include "AppTestSupport.h"
#include "AtariSTEmulator.h"
#include "HostPath.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using zelvor::app::AtariSTEmulator;
namespace settings = zelvor::app::settings;
namespace hostpath = zelvor::app::hostpath;

namespace {

using Monitor = AtariSTEmulator::MonitorType;
using RAM = AtariSTEmulator::RAMSize;
using Activity = AtariSTEmulator::DiskActivity;

using apptest::pump;
using apptest::pumpUntil;

// Joins the name to the output folder fixed at build time. Nothing here creates that folder, so it
// has to exist before palRom writes into it.
std::string outputPath(const std::string &name) { return std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/" + name; }

// EmuTOS with its configuration word asking for 50 Hz (the image as shipped
// is the US one, at 60 Hz): bit 0 of the OS header's byte $1D.
QString palRom()
{
    // One file per process: ctest runs the cases of this file side by side.
    const std::string path = outputPath("model-etos-pal-" + std::to_string(getpid()) + ".img");
    std::ifstream in(KORVALDEN_TEST_ROM, std::ios::binary);
    std::vector<char> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The index is 29, so the image needs at least 30 bytes. A ROM that could not be opened gives
    // an empty vector, which the size test keeps from being indexed. The OR sets bit 0 and leaves
    // the other seven bits of the byte as they were.
    if (rom.size() > 0x1D) rom[0x1D] = char(rom[0x1D] | 1);
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the path is handed to a loadROM.
    std::ofstream(path, std::ios::binary).write(rom.data(), std::streamsize(rom.size()));
    return QString::fromStdString(path);
}

// A blank 720 KB floppy image in dir.
QString blankFloppy(const QTemporaryDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    // A failed write gives a null string, so the caller's insert or boot check fails instead of
    // the test running on with a file that is not there.
    return apptest::writeBlankFloppy(path) ? path : QString();
}

// The shared fixture starts each test from an empty settings store. The environment guards are
// members, so they are built before SetUp and put the variables back after TearDown. A test that
// needs one of the variables sets it with a ScopedEnv of its own, which ends first and so uncovers
// the fixture's state again.
class Model : public ::testing::Test {
protected:
    // No automation variable of the caller's environment reaches these models;
    // each is put back when the test ends.
    apptest::ScopedEnv noBootTos{"KORVALDEN_BOOT_TOS"}, noBootDisk{"KORVALDEN_BOOT_DISK"},
        noResetAt{"KORVALDEN_SOFT_RESET_AT"}, noDisk2{"KORVALDEN_DISK2"}, noDisk2At{"KORVALDEN_DISK2_AT"},
        noRunSeconds{"KORVALDEN_RUN_SECONDS"}, noMonitor{"KORVALDEN_MONITOR"};

    void SetUp() override
    {
        QSettings().clear();
        // These two calls take no machine handle: the flags belong to the process and outlive a
        // model. Left set by one test, they could stop the emulation loop of the next.
        atarist_clear_breakpoint_hit();
        atarist_clear_stop_request();
    }
    // Models are locals of the test bodies, so they are gone by now and whatever they stored as
    // they ended is cleared too.
    void TearDown() override { QSettings().clear(); }

    // Writes by raw key and untyped value, past the typed functions in settings, so that a test
    // can store a value of the wrong type or range.
    static void store(const char *key, const QVariant &value) { QSettings().setValue(QLatin1String(key), value); }
};

TEST_F(Model, NewModelPublishesTheInitialValuesAndDoesNotRun)
{
    AtariSTEmulator m;
    ASSERT_NE(m.handle(), nullptr);
    EXPECT_FALSE(m.isRunning());
    // A machine that does not run counts as stepping. Later tests rely on the pair, waiting for
    // isStepping to learn that the emulation loop has stopped by itself.
    EXPECT_TRUE(m.isStepping());
    EXPECT_EQ(m.monitorType(), Monitor::color);
    EXPECT_TRUE(m.autostart());
    EXPECT_TRUE(m.audioEnabled());
    EXPECT_TRUE(m.mouseSyncEnabled()) << "the ST pointer follows the host's from the first start";
    EXPECT_TRUE(atarist_get_mouse_sync(m.handle()));
    EXPECT_FALSE(m.acsiEnabled());
    EXPECT_FALSE(m.diskAInserted());
    EXPECT_FALSE(m.cartridgeInserted());
    EXPECT_EQ(m.currentRAMSize(), RAM::ram1MB);
    EXPECT_TRUE(m.blitterEnabled());
    EXPECT_FALSE(m.extendedBusErrors());
    EXPECT_TRUE(m.spec512Enabled());
    EXPECT_EQ(m.busErrorMode(), 1);
    EXPECT_TRUE(m.slowFDC());
    EXPECT_FALSE(m.korvaldenHDDDriverDisabled());
    EXPECT_FALSE(m.wholeStepsOnly());
    EXPECT_EQ(m.frameRateHz(), 50);
    EXPECT_EQ(m.currentFPS(), 0.0);
    EXPECT_FLOAT_EQ(m.audioVolume(), 0.5f);
    EXPECT_EQ(m.tosVersionString(), QStringLiteral("No TOS"));
    // These key codes are also the fallbacks expected from damaged values in the StoredSetting
    // table, such as 126 for up, 123 for left and 0 for fire. A changed default has to be changed
    // there as well.
    EXPECT_EQ(m.joystickKeyUp(), 126);
    EXPECT_EQ(m.joystickKeyDown(), 125);
    EXPECT_EQ(m.joystickKeyLeft(), 123);
    EXPECT_EQ(m.joystickKeyRight(), 124);
    EXPECT_EQ(m.joystickKeyFire(), 0);
    EXPECT_TRUE(m.diskADisplayName().isEmpty());
    // Nothing starts by itself without a TOS.
    pump(700);
    EXPECT_FALSE(m.isRunning());
}

// Stored values as an earlier run (or a damaged file) may have left them.
struct Stored {
    // The key is the name in the settings file, while property is the name of the Qt property it
    // ends up in. The two can differ by more than case, as RAMSize and currentRAMSize do.
    const char *key;
    QVariant value;
    const char *property;
    // Rows for enum properties hold the plain integer of the enumerator; the test converts the
    // property to match.
    QVariant expected;
};

// Takes the clean settings and environment from Model and adds the table row, so each row runs as
// a test with a store of its own.
class StoredSetting : public Model, public ::testing::WithParamInterface<Stored> {};

TEST_P(StoredSetting, LoadsAsTheValueOrTheDefault)
{
    const Stored &c = GetParam();
    store(c.key, c.value);
    // Writes the value out before the model is built, because the constructor is where the
    // settings are loaded.
    QSettings().sync();
    AtariSTEmulator m;
    const QVariant got = m.property(c.property);
    // QObject::property gives an invalid variant for an unknown name, so a misspelled property in
    // the table fails here with its name and not in the comparison below.
    ASSERT_TRUE(got.isValid()) << c.property;
    // An enum property comes back as a variant of the enum's own type, while the table holds an
    // int. Both sides are therefore compared as integers: MonitorType 7 loads as color and is
    // checked against int(Monitor::color).
    if (got.metaType().flags() & QMetaType::IsEnumeration)
        EXPECT_EQ(got.toInt(), c.expected.toInt()) << c.key << " = " << c.value.toString().toStdString();
    else
        EXPECT_EQ(got, c.expected) << c.key << " = " << c.value.toString().toStdString();
}

// The rows mix values to be taken with values that give way to the default. 2621440 is 2.5 times
// 1048576 and loads as ram2_5MB, while 3000000 is a number that matches no size and gives ram1MB.
// Text has to parse as a whole, so 524288x does not load as 524288. BusErrorMode keeps 2, and the
// values 0 and 3 just outside its range give 1.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredSetting,
    ::testing::Values(Stored{"RAMSize", 3000000, "currentRAMSize", int(RAM::ram1MB)},
                      Stored{"RAMSize", 0, "currentRAMSize", int(RAM::ram1MB)},
                      Stored{"RAMSize", 2621440, "currentRAMSize", int(RAM::ram2_5MB)},
                      Stored{"RAMSize", 4194304, "currentRAMSize", int(RAM::ram4MB)},
                      Stored{"RAMSize", QStringLiteral("lots"), "currentRAMSize", int(RAM::ram1MB)},
                      Stored{"RAMSize", QStringLiteral("524288x"), "currentRAMSize", int(RAM::ram1MB)},
                      Stored{"BusErrorMode", 0, "busErrorMode", 1}, Stored{"BusErrorMode", 3, "busErrorMode", 1},
                      Stored{"BusErrorMode", 2, "busErrorMode", 2},
                      Stored{"MonitorType", 7, "monitorType", int(Monitor::color)},
                      Stored{"MonitorType", -1, "monitorType", int(Monitor::color)},
                      Stored{"MonitorType", 2, "monitorType", int(Monitor::vdi)},
                      Stored{"MonitorType", 1, "monitorType", int(Monitor::mono)},
                      Stored{"MonitorType", QStringLiteral("mono"), "monitorType", int(Monitor::color)},
                      Stored{"Autostart", false, "autostart", false},
                      Stored{"Autostart", QStringLiteral("perhaps"), "autostart", true},
                      Stored{"AudioEnabled", QStringLiteral("false"), "audioEnabled", false},
                      Stored{"MouseSync", false, "mouseSyncEnabled", false},
                      Stored{"MouseSync", QStringLiteral("2"), "mouseSyncEnabled", true},
                      Stored{"BlitterEnabled", false, "blitterEnabled", false},
                      Stored{"BlitterEnabled", 17, "blitterEnabled", true},
                      Stored{"Spectrum512", false, "spec512Enabled", false},
                      Stored{"SlowFDC", QStringLiteral(""), "slowFDC", true},
                      Stored{"ExtendedBusErrors", true, "extendedBusErrors", true},
                      Stored{"KorvaldenHDDDriverDisabled", true, "korvaldenHDDDriverDisabled", true},
                      Stored{"ACSIEnabled", true, "acsiEnabled", true},
                      Stored{"PictureWholeStepsOnly", true, "wholeStepsOnly", true},
                      Stored{"PictureWholeStepsOnly", QStringLiteral("sometimes"), "wholeStepsOnly", false},
                      Stored{"JoystickKeyUp", 13, "joystickKeyUp", 13},
                      Stored{"JoystickKeyUp", 70000, "joystickKeyUp", 126},
                      Stored{"JoystickKeyFire", -4, "joystickKeyFire", 0},
                      Stored{"JoystickKeyLeft", QStringLiteral("left"), "joystickKeyLeft", 123}));

// A settings file as an earlier run, an older version or a hand edit left it.
TEST_F(Model, SettingsFileWithDamagedValuesLoadsDefaultsForThoseKeys)
{
    // The file is written by hand below, so the cleared store is synced first. A write still
    // pending in QSettings could otherwise land on top of the prepared text.
    const QString file = QSettings().fileName();
    QSettings().clear();
    QSettings().sync();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    // Good and damaged lines alternate to show that a bad key costs its own value and not the rest
    // of the file: RAMSize, Autostart, Spectrum512 and JoystickKeyDown have to load as written.
    // 99999999999 is beyond a 32-bit int, whose largest value is 2147483647, and so falls back to
    // 126.
    f.write("[General]\n"
            "MonitorType=@Invalid()\n"
            "RAMSize=2621440\n"
            "BusErrorMode=two\n"
            "Autostart=false\n"
            "AudioEnabled=@ByteArray(\\0\\x1)\n"
            "BlitterEnabled=yes please\n"
            "Spectrum512=false\n"
            "JoystickKeyUp=99999999999\n"
            "JoystickKeyDown=12\n"
            "SlowFDC=\n"
            "LastTOSBookmark=@Variant(\\0\\0\\0\\x7f)\n");
    // QFile buffers its writes; closing it puts the text on disk before the model reads the file.
    f.close();
    AtariSTEmulator m;
    EXPECT_EQ(m.monitorType(), Monitor::color);
    EXPECT_EQ(m.currentRAMSize(), RAM::ram2_5MB);
    EXPECT_EQ(m.busErrorMode(), 1);
    EXPECT_FALSE(m.autostart());
    EXPECT_TRUE(m.audioEnabled());
    EXPECT_TRUE(m.blitterEnabled());
    EXPECT_FALSE(m.spec512Enabled());
    EXPECT_EQ(m.joystickKeyUp(), 126);
    EXPECT_EQ(m.joystickKeyDown(), 12);
    EXPECT_TRUE(m.slowFDC());
    EXPECT_TRUE(m.tosPath().isEmpty());
    EXPECT_FALSE(m.isRunning());
}

// A settings file that is no regular file, itself or at the end of a link:
// nothing reads or replaces it, the defaults are used, the top of the window
// says so once, and no choice is reported kept.
TEST_F(Model, SettingsFilesThatAreNoRegularFileAreLeftAlone)
{
    QTemporaryDir dir;
    const QString file = QSettings().fileName();
    // Each case puts an object of its own at this exact path, and mkfifo, mkdir, symlink and mknod
    // all fail with EEXIST on a taken name. The path has to be free here and again after each
    // round.
    QFile::remove(file);
    ASSERT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("pipe"))),
                     folder = QFile::encodeName(dir.filePath(QStringLiteral("folder"))),
                     device = QFile::encodeName(dir.filePath(QStringLiteral("device")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder)));
    struct Case {
        // The name of the case for the failure messages. The next field is the wording the model
        // uses, which tells what is at the end of a link: a link to a folder is reported as a
        // folder.
        const char *what;
        const char *kind;
        // Makes the object at the given path and returns whether it worked. On failure errno still
        // tells the reason, which the loop prints.
        std::function<bool(const QByteArray &path)> make;
    };
    const Case cases[] = {
        {"a named pipe", "a named pipe", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0600) == 0; }},
        {"a folder", "a folder", [](const QByteArray &p) { return ::mkdir(p.constData(), 0700) == 0; }},
        {"a link to a named pipe", "a named pipe",
         [&](const QByteArray &p) { return ::symlink(pipe.constData(), p.constData()) == 0; }},
        {"a link to a folder", "a folder", [&](const QByteArray &p) { return ::symlink(folder.constData(), p.constData()) == 0; }},
        // A device of its own, where this user may make one.
        {"a device", "a device", [](const QByteArray &p) { return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
        {"a link to a device", "a device",
         [&](const QByteArray &p) {
             // The link is tried only after its target exists, so a user who may not make device
             // nodes leaves nothing at the settings path and the case can be skipped.
             return (::mknod(device.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0 || errno == EEXIST) &&
                    ::symlink(device.constData(), p.constData()) == 0;
         }},
    };
    const QByteArray path = QFile::encodeName(file);
    for (const Case &c : cases) {
        if (!c.make(path)) {
            // Making a character device usually needs privileges, so a failure there skips the
            // case. The ending matches both "a device" and "a link to a device"; a failure of the
            // other kinds ends the test.
            ASSERT_TRUE(QByteArray(c.what).endsWith("a device")) << c.what << ": " << std::strerror(errno);
            continue;
        }
        // lstat describes the link itself and not its target. A save that replaced the link with a
        // new file would therefore show up as another inode or mode, even if the target stayed as
        // it was.
        struct stat before {};
        ASSERT_EQ(::lstat(path.constData(), &before), 0);
        {
            AtariSTEmulator m;
            // The spy is connected after the constructor has read the settings, so the message has
            // to arrive later, from the event loop that pump runs. The changed setting in between
            // must not add a second message.
            QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);
            EXPECT_TRUE(m.audioEnabled()) << c.what;
            m.setAudioEnabled(false);
            apptest::pump(50);
            ASSERT_EQ(told.count(), 1) << c.what;
            // The two-argument form of arg fills both markers in one pass, so a percent sign in
            // the file's path is not taken for a marker.
            EXPECT_EQ(told.at(0).at(0).toString(),
                      QStringLiteral("Settings cannot be read or saved: the settings file %1 is not a regular file (%2), "
                                     "and it is left as it is; the defaults are used, and what is chosen now is "
                                     "forgotten at the next start")
                          .arg(file, QLatin1String(c.kind)))
                << c.what;
            // Both calls report that nothing reached the file, yet the path written can still be
            // read back. A caller learns from the result that the choice will not outlast the
            // process.
            EXPECT_FALSE(settings::sync()) << c.what;
            EXPECT_FALSE(settings::writePath(settings::kDiskABookmark, QStringLiteral("/a/disk.st"))) << c.what;
            EXPECT_EQ(settings::readPath(settings::kDiskABookmark), QStringLiteral("/a/disk.st"))
                << c.what << ": the session keeps its choices";
        }
        // Taken after the model's scope has closed, so anything its destructor might store is
        // covered by the comparison as well.
        struct stat after {};
        ASSERT_EQ(::lstat(path.constData(), &after), 0) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": not replaced";
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_TRUE(QFileInfo(QString::fromUtf8(folder)).isDir());
        // An empty folder shows that no lock or temporary file was put into it through the link.
        EXPECT_TRUE(QDir(QString::fromUtf8(folder)).isEmpty()) << c.what;
        ASSERT_EQ(::lstat(pipe.constData(), &after), 0);
        EXPECT_TRUE(S_ISFIFO(after.st_mode)) << c.what;
        // The device node is missing where the user may not make one or its case has not come yet,
        // so a failing lstat passes. If the node is there, it has to be a character device still.
        EXPECT_TRUE(::lstat(device.constData(), &after) != 0 || S_ISCHR(after.st_mode)) << c.what;
        // Frees the path for the next case. The mode comes from lstat, so a link to a folder is
        // unlinked and a real folder goes through rmdir, which refuses a folder with anything in
        // it and so also proves that nothing was written there.
        ASSERT_EQ(S_ISDIR(before.st_mode) ? ::rmdir(path.constData()) : ::unlink(path.constData()), 0) << c.what;
    }
    // A link to a regular file is read and written through, as is a
    // regular file in its place at the next start.
    const QString target = dir.filePath(QStringLiteral("elsewhere.conf"));
    ASSERT_TRUE(apptest::writeFile(target, "[General]\nAutostart=false\n"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
    // The first round goes through the link. At its end the link is removed and the target copied
    // into its place, so the second round finds a regular file with the same settings.
    for (const bool link : {true, false}) {
        AtariSTEmulator m;
        QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);
        EXPECT_FALSE(m.autostart()) << link;
        m.setAudioEnabled(false);
        apptest::pump(50);
        EXPECT_EQ(told.count(), 0) << link;
        EXPECT_TRUE(settings::sync()) << settings::storeProblem().toStdString();
        // Saving must write through the link. A save that renamed a new file over the path would
        // turn the link into a regular file and leave the target with the old text.
        EXPECT_EQ(QFileInfo(file).isSymLink(), link);
        QFile stored(link ? target : file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll().contains("AudioEnabled=false")) << link;
        if (link) {
            // QFile::remove takes away the link and not its target, which the copy on the next
            // line still needs.
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QFile::copy(target, file));
        }
    }
}

// The real program, in a settings folder of its own, with a settings file in
// an odd state: it comes up, runs its time and quits, and says once what it
// found; a named pipe stays a pipe, a file Qt cannot read is kept beside.
struct OddSettingsFile {
    const char *what;
    QByteArray text; // empty: a named pipe
    // The start of the expected message in UTF-8. The marker may occur twice, and arg replaces
    // both with the same path.
    const char *line; // %1: the settings file
};

// GoogleTest finds this by argument lookup and uses it to show the parameter; without it a failure
// would print the raw bytes of the struct.
void PrintTo(const OddSettingsFile &c, std::ostream *os) { *os << c.what; }

class SettingsProgram : public ::testing::TestWithParam<OddSettingsFile> {};

// Runs the built program as a child process with a home folder of its own, then checks three
// things: that it ended by itself, what it printed, and what became of the settings file.
TEST_P(SettingsProgram, ComesUpAndSaysOnceWhatItFound)
{
    const OddSettingsFile &c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // This is where QSettings looks on Linux once XDG_CONFIG_HOME points at the config folder
    // below. The path and that variable have to stay in step, or the program would start without
    // finding the prepared file.
    const QString conf = home.filePath(QStringLiteral("config/Korvalden/Korvalden.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(conf).absolutePath()));
    if (c.text.isEmpty()) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0);
    } else {
        ASSERT_TRUE(apptest::writeFile(conf, c.text));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys returns a list of its own, so entries can be removed from env while looping. Dropping
    // the program's variables leaves the run time set below as the one automation in effect.
    for (const QString &key : env.keys())
        if (key.startsWith(QLatin1String("KORVALDEN_"))) env.remove(key);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(env);
    // Merges standard error into standard output, so the counts below see a message whichever
    // stream it went to.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KORVALDEN_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Opening a named pipe for reading blocks until some process opens it for writing, and here
    // none does. A program that opened its settings file blindly would hang, so the wait has a
    // limit and the child is killed before the failure is reported.
    const bool ended = program.waitForFinished(60000);
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    const QString output = QString::fromLocal8Bit(program.readAll());
    ASSERT_TRUE(ended) << "the start waits on the settings file";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.count(QString::fromUtf8(c.line).arg(conf)), 1) << output.toStdString();
    // Counts both openings together, so a second message of the other kind fails too. The pipe
    // case gives 0 + 1, since the phrase inside its message starts with a small letter and the
    // count minds case; the unclosed section gives 1 + 0.
    EXPECT_EQ(output.count(QStringLiteral("The settings file")) + output.count(QStringLiteral("Settings cannot")), 1)
        << output.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(conf).constData(), &st), 0);
    if (c.text.isEmpty()) {
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
        QFile kept(conf + QStringLiteral(".unreadable"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.text);
    }
}

// The empty text in the first row selects the named pipe. The second row lacks the closing bracket
// of its section, which is enough to make the whole file unreadable as settings, although its
// Autostart line is well formed.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsProgram,
    ::testing::Values(OddSettingsFile{"a named pipe", {},
                                      "Settings cannot be read or saved: the settings file %1 is not a regular file (a "
                                      "named pipe), and it is left as it is"},
                      OddSettingsFile{"an unclosed section", "[General\nAutostart=false\n",
                                      "The settings file %1 cannot be read as settings: it is kept as %1.unreadable"}));

// A file that cannot be read as settings is kept beside itself before new
// settings replace it, whichever part of the program reads it first (the
// window's delegate reads before the model).
TEST_F(Model, AnUnreadableSettingsFileIsKeptAndTold)
{
    const QString file = QSettings().fileName();
    const QByteArray unreadable = "[General\nAutostart=false\n";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    // The damaged file is written anew for each round. In the second round a plain read meets it
    // before a model exists; the read yields the default, and the finding has to be held until the
    // model can tell it.
    for (const bool otherReaderFirst : {false, true}) {
        ASSERT_TRUE(apptest::writeFile(file, unreadable));
        if (otherReaderFirst) {
            EXPECT_EQ(settings::read(settings::kMonitorType), 0);
        }
        {
            AtariSTEmulator m;
            QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);
            apptest::pump(50);
            ASSERT_EQ(told.count(), 1) << otherReaderFirst;
            EXPECT_EQ(told.at(0).at(0).toString(),
                      QStringLiteral("The settings file %1 cannot be read as settings: it is kept as %1.unreadable, and new "
                                     "settings are stored in its place")
                          .arg(file));
            m.setAudioEnabled(false);
            EXPECT_TRUE(settings::sync()) << settings::storeProblem().toStdString();
        }
        QFile kept(file + QStringLiteral(".unreadable"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << otherReaderFirst;
        EXPECT_EQ(kept.readAll(), unreadable);
        // Removes the kept copy so that the second round cannot pass on the file left by the
        // first.
        kept.remove();
        // A temporary model reads the store after the one above has ended. Audio is on by default,
        // so false can come only from the newly written file.
        EXPECT_FALSE(AtariSTEmulator().audioEnabled()) << "the new settings are read back";
    }
}

TEST_F(Model, ChangedSettingsAreStoredAndRestoredByTheNextModel)
{
    {
        // The inner scope ends this model before the next one is built, so the values checked
        // further down must have travelled through the settings store.
        AtariSTEmulator m;
        m.setRAMSize(RAM::ram4MB);
        m.setMonitorType(Monitor::mono);
        m.toggleAutostart();
        m.setAudioEnabled(false);
        m.setJoystickKey(4, 49);
        m.setJoystickKey(9, 13); // out of range: the up key
        m.setBlitterEnabled(false);
        // The blitter, slow FDC and bus error mode are set and then stored by a call of their own.
        // RAM size, monitor, autostart, audio, joystick keys and ACSI have no such second call
        // here and still have to be restored.
        m.saveBlitterSetting();
        m.setSlowFDC(false);
        EXPECT_FALSE(atarist_get_slow_fdc(m.handle())) << "the core has it at once";
        m.saveSlowFDCSetting();
        m.setBusErrorMode(2);
        m.saveBusErrorModeSetting();
        m.setACSIEnabled(true);
        m.setSkipBootSector(false);
        EXPECT_EQ(atarist_get_ram_size(m.handle()), 4194304u);
        EXPECT_EQ(atarist_get_monitor_type(), 1);
    }
    AtariSTEmulator m;
    EXPECT_EQ(m.currentRAMSize(), RAM::ram4MB);
    EXPECT_EQ(atarist_get_ram_size(m.handle()), 4194304u);
    EXPECT_EQ(m.monitorType(), Monitor::mono);
    EXPECT_FALSE(m.autostart());
    EXPECT_FALSE(m.audioEnabled());
    EXPECT_EQ(m.joystickKeyFire(), 49);
    EXPECT_EQ(m.joystickKeyUp(), 13);
    EXPECT_FALSE(m.blitterEnabled());
    // Checks the core as well as the model: a setting that was loaded but not passed on would show
    // correctly in the window while the machine ran with another value.
    EXPECT_FALSE(atarist_get_blitter_enabled(m.handle()));
    EXPECT_FALSE(m.slowFDC());
    EXPECT_EQ(m.busErrorMode(), 2);
    EXPECT_TRUE(m.acsiEnabled());
    EXPECT_TRUE(atarist_get_acsi_enabled(m.handle()));
    EXPECT_FALSE(atarist_get_skip_boot_sector(m.handle()));
    EXPECT_EQ(m.joystickKeyName(4), QStringLiteral("Space"));
    const QHash<int, int> keys = m.joystickKeyMap();
    // The map goes from key code to joystick bits, so the fire key 49 gives 128 and the up key 13,
    // set through the out-of-range index, gives 1.
    EXPECT_EQ(keys.value(49), 128);
    EXPECT_EQ(keys.value(13), 1);
    m.resetJoystickKeys();
    // The temporary model reads the store while m still exists, so resetting the keys must store
    // them at once and not when the model ends.
    EXPECT_EQ(AtariSTEmulator().joystickKeyUp(), 126);
}

TEST_F(Model, JoystickKeyMapHoldsEveryInputOfAKey)
{
    // Keys for up, down, left, right and fire, and the bits each key drives.
    struct Case {
        int keys[5];
        // Up, down, left, right and fire are the bits 1, 2, 4, 8 and 128, and a key that serves
        // several inputs carries their sum. Fire on the up key gives 1 + 128 = 129; up, down and
        // left on key 13 give 1 + 2 + 4 = 7. A map that kept one input per key would lose the
        // others.
        QHash<int, int> bits;
    };
    const Case cases[] = {
        {{126, 125, 123, 124, 49}, {{126, 1}, {125, 2}, {123, 4}, {124, 8}, {49, 128}}},
        {{126, 125, 123, 124, 126}, {{126, 129}, {125, 2}, {123, 4}, {124, 8}}},  // fire on up
        {{13, 13, 13, 124, 49}, {{13, 7}, {124, 8}, {49, 128}}},                 // three on one key
    };
    for (const Case &c : cases) {
        {
            AtariSTEmulator m;
            // The index runs in the order up, down, left, right, fire. Each case sets all five, so
            // no key of the case before remains in the store.
            for (int i = 0; i < 5; i++) m.setJoystickKey(i, c.keys[i]);
            EXPECT_EQ(m.joystickKeyMap(), c.bits);
            for (auto it = c.bits.begin(); it != c.bits.end(); ++it) EXPECT_EQ(m.joystickBits(it.key()), it.value());
            EXPECT_EQ(m.joystickBits(50), 0) << "a key on no input";
        }
        // The stored keys are one per input; the next model makes the same map.
        AtariSTEmulator next;
        EXPECT_EQ(next.joystickKeyUp(), c.keys[0]);
        EXPECT_EQ(next.joystickKeyFire(), c.keys[4]);
        EXPECT_EQ(next.joystickKeyMap(), c.bits);
    }
}

TEST_F(Model, TosVersionTextAndRomFaults)
{
    AtariSTEmulator m;
    // The model reports a cleaned path, while the build's path may hold parts such as "..", so the
    // expected text is cleaned in the same way.
    const QString good = QDir::cleanPath(QStringLiteral(KORVALDEN_TEST_ROM));
    ASSERT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    EXPECT_EQ(m.tosPath(), good);
    EXPECT_EQ(m.tosVersionString().left(4), QStringLiteral("TOS "));
    const int v = atarist_get_tos_version(m.handle());
    // The version is one decimal number whose last two digits are the minor part: 206 gives 2,
    // then 0, then 6, which reads "TOS 2.06". Taking the digits apart keeps the zero that a plain
    // 206 % 100 would drop.
    EXPECT_EQ(m.tosVersionString(), QStringLiteral("TOS %1.%2%3").arg(v / 100).arg(v / 10 % 10).arg(v % 10));
    // A refused ROM never replaces the last good one in the settings.
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("short.img"));
    ASSERT_TRUE(apptest::writeFile(bad, "not a ROM"));
    EXPECT_FALSE(m.loadROM(bad));
    EXPECT_FALSE(m.loadROM(dir.filePath(QStringLiteral("missing.img"))));
    // Reads the store after two refused loads, one of a file that is too short and one of a
    // missing file. Both must leave the path of the ROM that did load.
    EXPECT_EQ(settings::readPath(settings::kTOSBookmark), good);
}

TEST_F(Model, StartAndStopTwiceAndStopWhileRunning)
{
    AtariSTEmulator m;
    m.stop(); // on a stopped model: harmless
    EXPECT_FALSE(m.isRunning());
    ASSERT_TRUE(m.loadROM(palRom()));
    m.hardReset();
    // With a TOS loaded and autostart on, the hard reset has started the machine. It is stopped so
    // that both rounds begin from the same state.
    m.stop();
    for (int round = 0; round < 2; round++) {
        m.start();
        m.start(); // a second start while running does nothing
        EXPECT_TRUE(m.isRunning());
        EXPECT_FALSE(m.isStepping());
        pump(150);
        const quint64 before = atarist_get_frame_count(m.handle());
        EXPECT_GT(before, 0u);
        m.stop();
        EXPECT_FALSE(m.isRunning());
        // No frame runs after stop returns.
        const quint64 stopped = atarist_get_frame_count(m.handle());
        // At 50 Hz a loop that was still alive would run about five frames in this time, enough to
        // show in the count.
        pump(100);
        EXPECT_EQ(atarist_get_frame_count(m.handle()), stopped);
    }
}

TEST_F(Model, PacedFramesTakeTheirTimeAndFullSpeedDoesNotWait)
{
    AtariSTEmulator m;
    ASSERT_TRUE(m.loadROM(palRom()));
    m.hardReset();
    m.stop();
    // A 50 Hz ST frame has 313 lines of 512 cycles, and 313 * 512 = 160256. At the machine's clock
    // of about 8.01 MHz that takes some 20005 us, the frame length used below. With the 60 Hz ROM
    // the bound would not fit.
    ASSERT_EQ(atarist_get_cycles_per_frame(m.handle()), 160256);

    // Runs the stopped machine for about ms milliseconds and returns the frames run and the time
    // taken. The clock is read after stop has returned, so a frame that was still finishing is
    // counted with its time.
    auto run = [&](int ms, bool full) {
        m.setFullSpeed(full);
        const quint64 before = atarist_get_frame_count(m.handle());
        const auto t0 = std::chrono::steady_clock::now();
        m.start();
        pump(ms);
        m.stop();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        return std::pair<quint64, long long>(atarist_get_frame_count(m.handle()) - before, us);
    };
    const auto [paced, pacedUs] = run(600, false);
    ASSERT_GT(paced, 5u);
    // Each paced 50 Hz frame lasts at least 20005 us from its start to the next one's.
    EXPECT_GE(pacedUs, (long long)(paced - 1) * 20005) << paced << " frames in " << pacedUs << " us";
    const auto [full, fullUs] = run(600, true);
    std::printf("paced: %llu frames in %lld us; full speed: %llu frames in %lld us\n", (unsigned long long)paced,
                pacedUs, (unsigned long long)full, fullUs);
    EXPECT_GT(full, 0u);
    // How many frames fit at full speed depends on the host, so the comparison is made only where
    // kKept is true. It compares rates: if pacing gave 30 frames, full speed has to give more than
    // 45 in the same time.
    if (realtime::kKept) {
        EXPECT_GT(double(full) / double(fullUs), 1.5 * double(paced) / double(pacedUs)) << "full speed waits";
    }
}

TEST_F(Model, BreakpointStopsTheLoopAndReachesThePublishedState)
{
    AtariSTEmulator m;
    ASSERT_TRUE(m.loadROM(palRom()));
    m.hardReset();
    m.stop();
    // EmuTOS's VBL handler runs every frame once the OS is up.
    m.start();
    ASSERT_TRUE(pumpUntil(5000, [&] { return atarist_get_frame_count(m.handle()) > 60; }));
    m.stop();
    // Address 0x70 is the 68000's level 4 autovector, which the ST uses for the vertical blank.
    // The mask keeps the 24 address bits the CPU drives, so that the value can be compared with a
    // program counter masked alike.
    const quint32 vbl = atarist_peek_long(m.handle(), 0x70) & 0xFFFFFF;
    // An address at or above 0xE00000 lies in the ROM area, which shows that the OS has installed
    // its handler. A breakpoint on the vector's earlier content might not be reached.
    ASSERT_GE(vbl, 0xE00000u);
    pump(20); // the last loop's end-of-loop cleanup
    int toggles = 0;
    QObject::connect(&m, &AtariSTEmulator::debuggerNeedsUpdateChanged, [&] { toggles++; });
    m.addBreakpoint(vbl);
    EXPECT_EQ(m.breakpoints(), QList<quint32>{vbl});
    m.start();
    ASSERT_TRUE(pumpUntil(3000, [&] { return m.isStepping(); })) << "the breakpoint did not stop the machine";
    // isStepping already turns true in the reaction to the breakpoint. The second toggle comes
    // from the end of the loop, so the event loop needs a moment more before the toggles are
    // counted.
    pump(50);
    EXPECT_FALSE(m.isRunning());
    EXPECT_TRUE(m.isStepping());
    EXPECT_EQ(toggles, 2) << "one toggle from the reaction, one from the loop's end";
    EXPECT_FALSE(atarist_breakpoint_hit()) << "the loop clears the flag";

    // With the debugger open the loop steps instructions and stops at the same place.
    atarist_cpu_step(m.handle());
    m.setDebuggerOpen(true);
    m.start();
    ASSERT_TRUE(pumpUntil(5000, [&] { return m.isStepping(); }));
    EXPECT_EQ(atarist_cpu_get_pc(m.handle()) & 0xFFFFFF, vbl);
    m.stop();
    // The stepping below starts at the breakpoint's own address, so the breakpoint is taken out
    // first.
    atarist_clear_breakpoints(m.handle());
    // Stepping and the disassembly helpers.
    const auto lines = m.disassemble(atarist_cpu_get_pc(m.handle()), 3);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].first, vbl);
    EXPECT_FALSE(lines[0].second.isEmpty());
    EXPECT_GT(lines[1].first, vbl);
    m.step();
    // One step lands on the second disassembled line, which holds as long as the handler's first
    // instruction does not branch. It ties the instruction lengths of the disassembler to those of
    // the CPU.
    EXPECT_EQ(atarist_cpu_get_pc(m.handle()) & 0xFFFFFF, lines[1].first);
    // An index below the range gives an entry with address 0 instead of reading outside the
    // history.
    EXPECT_EQ(m.traceHistory(-1).first, 0u);
}

TEST_F(Model, DoubleFaultStopsTheLoopAndRecoveryRunsAgain)
{
    AtariSTEmulator m;
    ASSERT_TRUE(m.loadROM(palRom()));
    m.hardReset();
    ASSERT_TRUE(m.isRunning());
    m.setCursorHidden(true);
    // Raises the stop request directly, with a made-up program counter, in place of a program that
    // really faults twice. The running loop picks it up, and the same address has to appear in
    // doubleFaultPC.
    atarist_request_stop(0x00FC1234);
    ASSERT_TRUE(pumpUntil(3000, [&] { return m.doubleFaultOccurred(); }));
    EXPECT_EQ(m.doubleFaultPC(), 0x00FC1234u);
    pump(50);
    EXPECT_FALSE(m.isRunning());
    EXPECT_FALSE(m.isCursorHidden()) << "the pointer comes back for the overlay";
    // The loop must take the request back as it ends. Left standing, it would stop the recovered
    // machine again at once.
    EXPECT_FALSE(atarist_stop_requested());
    m.recoverFromDoubleFault();
    EXPECT_FALSE(m.doubleFaultOccurred());
    EXPECT_EQ(m.doubleFaultPC(), 0u);
    EXPECT_TRUE(m.isRunning());
    EXPECT_FALSE(m.isStepping());
    m.stop();
}

TEST_F(Model, HardResetRestartsByTheAutostartRule)
{
    AtariSTEmulator m;
    m.hardReset(); // no TOS: stays stopped
    EXPECT_FALSE(m.isRunning());
    EXPECT_TRUE(m.isStepping());
    ASSERT_TRUE(m.loadROM(palRom()));
    m.hardReset(); // TOS and autostart: runs
    EXPECT_TRUE(m.isRunning());
    m.stop();
    // Turns autostart off for the rest of the test. The next hard reset therefore leaves the
    // machine stopped although a TOS is loaded.
    m.toggleAutostart();
    m.hardReset();
    EXPECT_FALSE(m.isRunning());
    EXPECT_TRUE(m.isStepping());
    m.start();
    // Autostart is off here, so the machine can be running afterwards only because it ran before.
    // The warm reset keeps the state it finds: a running machine runs on, and a stopped one stays
    // in stepping.
    m.reset(); // a warm reset of a running machine runs on
    EXPECT_TRUE(m.isRunning());
    m.stop();
    m.reset();
    EXPECT_TRUE(m.isStepping());
}

TEST_F(Model, ResetConfirmationRunsOnlyConfirmedActionsAndRestoresTheCursor)
{
    AtariSTEmulator m;
    int runs = 0;
    m.setCursorHidden(true);
    // The request keeps the action and shows the message without running anything; the counter
    // proves that later. It also notes that the pointer was hidden and shows it, so that the user
    // can answer.
    m.requestReset(QStringLiteral("Changing RAM size requires a reset."), [&] { runs++; });
    EXPECT_TRUE(m.showResetConfirmation());
    EXPECT_EQ(m.resetConfirmationMessage(), QStringLiteral("Changing RAM size requires a reset."));
    EXPECT_FALSE(m.isCursorHidden());
    m.cancelReset();
    EXPECT_FALSE(m.showResetConfirmation());
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(m.isCursorHidden()) << "cancel hides the pointer again";
    // The pointer is hidden again after the cancel, so this second request starts from the same
    // state as the first and the two answers can be compared.
    m.requestReset(QStringLiteral("x"), [&] { runs++; });
    m.confirmReset();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(m.isCursorHidden()) << "confirm leaves the pointer visible";
    m.confirmReset(); // the action ran once and is gone
    EXPECT_EQ(runs, 1);
}

TEST_F(Model, FrameRateFollowsTheMachine)
{
    AtariSTEmulator m;
    int changes = 0;
    QObject::connect(&m, &AtariSTEmulator::frameRateHzChanged, [&] { changes++; });
    ASSERT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM))); // the US image sets 60 Hz
    m.hardReset();
    // The model starts at 50 Hz, and the OS switches the rate while it boots, so the change is
    // waited for. The counter then has to be exactly 1: one step from 50 to 60, with no repeated
    // signals for an unchanged rate.
    ASSERT_TRUE(pumpUntil(5000, [&] { return m.frameRateHz() == 60; })) << m.frameRateHz();
    EXPECT_EQ(changes, 1);
    m.stop();
}

TEST_F(Model, FpsCounterCountsFramesPerTick)
{
    AtariSTEmulator m;
    m.startFPSTimer();
    // Long enough for a tick of one second to pass, so the 0 is a counted result and not just the
    // initial value.
    pump(1150);
    EXPECT_EQ(m.currentFPS(), 0.0) << "a stopped machine shows 0";
    ASSERT_TRUE(m.loadROM(palRom()));
    m.hardReset();
    ASSERT_TRUE(m.isRunning());
    ASSERT_TRUE(pumpUntil(3000, [&] { return m.currentFPS() > 0; }));
    // The first tick above 0 may cover a second in which the machine ran for a part of the time.
    // Waiting for one more gives a full count.
    pump(1100); // one whole second of running
    if (realtime::kKept) {
        EXPECT_GT(m.currentFPS(), 35.0);
    }
    // Pacing limits the rate to about 50 whatever the host, so the upper bound is checked
    // everywhere, while the lower one depends on the host keeping up.
    EXPECT_LT(m.currentFPS(), 65.0);
    m.stop();
}

TEST_F(Model, ActivityIndicatorsFollowTheCallbackAndFallBackToIdle)
{
    AtariSTEmulator m;
    // The first argument is the unit, 0 for drive A, 1 for drive B and 2 for the hard disk; the
    // second is true for a write. The call names no machine, and the model shows the result after
    // its event loop has run.
    atarist_notify_activity(0, false);
    atarist_notify_activity(1, true);
    atarist_notify_activity(2, false); // no ACSI image, host folder off: nowhere
    pump(50);
    EXPECT_EQ(m.diskAActivity(), Activity::reading);
    EXPECT_EQ(m.diskBActivity(), Activity::writing);
    EXPECT_EQ(m.acsiActivity(), Activity::idle);
    EXPECT_EQ(m.sharedFolderActivity(), Activity::idle);
    pump(600);
    atarist_notify_activity(0, false); // a later access keeps it on
    // Drive A was touched again 600 ms ago and still shows reading, though its first access is
    // about 1250 ms back. Drive B had that first access alone and is idle by now. The fallback
    // thus counts from the latest access and takes more than 600 ms.
    pump(600);
    EXPECT_EQ(m.diskAActivity(), Activity::reading);
    EXPECT_EQ(m.diskBActivity(), Activity::idle);
    ASSERT_TRUE(pumpUntil(1500, [&] { return m.diskAActivity() == Activity::idle; }));

    QTemporaryDir dir;
    m.setSharedFolder(dir.path());
    m.setSharedFolderEnabled(true);
    atarist_notify_activity(2, true);
    pump(50);
    EXPECT_EQ(m.sharedFolderActivity(), Activity::writing) << "ACSI activity without an image shows on the host folder";
    EXPECT_EQ(m.acsiActivity(), Activity::idle);
}

TEST_F(Model, MediaCommandsAndTheFirstHardDiskLetter)
{
    QTemporaryDir dir;
    AtariSTEmulator m;
    const QString floppy = blankFloppy(dir, "work.st");
    ASSERT_TRUE(m.insertDiskB(floppy));
    EXPECT_TRUE(m.diskBInserted());
    EXPECT_EQ(m.diskBDisplayName(), QStringLiteral("work.st"));
    EXPECT_EQ(settings::readPath(settings::kDiskBBookmark), floppy);
    // Marks drive B as busy just before the eject. The 30 ms are far less than the fallback time,
    // so the idle state checked below has to come from the eject itself.
    atarist_notify_activity(1, false);
    pump(30);
    m.ejectDiskB();
    EXPECT_FALSE(m.diskBInserted());
    EXPECT_EQ(m.diskBActivity(), Activity::idle);
    EXPECT_TRUE(settings::readPath(settings::kDiskBBookmark).isEmpty());
    EXPECT_FALSE(m.insertDiskA(dir.filePath(QStringLiteral("none.st"))));
    EXPECT_FALSE(m.diskAInserted());

    // A cartridge loaded without saving leaves the stored one as it was.
    const QString cart = dir.filePath(QStringLiteral("game.stc"));
    ASSERT_TRUE(apptest::writeFile(cart, QByteArray(4096, '\x11')));
    settings::writePath(settings::kCartridgeBookmark, QStringLiteral("/earlier/one.img"));
    ASSERT_TRUE(m.loadCartridge(cart, false));
    EXPECT_EQ(settings::readPath(settings::kCartridgeBookmark), QStringLiteral("/earlier/one.img"));
    EXPECT_EQ(m.cartridgeDisplayName(), QStringLiteral("game.stc"));
    // Ejecting clears the stored path even though the cartridge in the slot was loaded without
    // saving, so the earlier one does not come back at the next start either.
    m.ejectCartridge();
    EXPECT_FALSE(m.cartridgeInserted());
    EXPECT_TRUE(settings::readPath(settings::kCartridgeBookmark).isEmpty());

    // An ACSI image with ACSI on moves the first hard-disk drive to D:.
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    ASSERT_TRUE(apptest::writeFile(image, QByteArray(8 * 1048576, '\0')));
    m.setACSIEnabled(true);
    ASSERT_TRUE(m.mountACSIImage(image));
    EXPECT_EQ(m.acsiImageName(), QStringLiteral("disk.img"));
    // Drives count from A = 0, so 3 is D: and 2 is C:. The letter moves only while an image is
    // mounted and ACSI is on: the calls below take away first one condition, then the other, and
    // the value goes back to 2 each time.
    EXPECT_EQ(atarist_get_hdd_first_drive(m.handle()), 3);
    m.setACSIEnabled(false);
    EXPECT_EQ(atarist_get_hdd_first_drive(m.handle()), 2);
    m.setACSIEnabled(true);
    EXPECT_EQ(atarist_get_hdd_first_drive(m.handle()), 3);
    m.unmountACSI();
    EXPECT_EQ(atarist_get_hdd_first_drive(m.handle()), 2);
    EXPECT_TRUE(m.acsiImageName().isEmpty());
    EXPECT_TRUE(settings::readPath(settings::kACSIBookmark).isEmpty());

    m.setSharedFolder(dir.path());
    m.setSharedFolderEnabled(true);
    // Clearing the folder also turns sharing off, in the model and in the store. Otherwise the
    // next start would find sharing enabled without a folder.
    m.clearSharedFolder();
    EXPECT_TRUE(m.sharedFolderPath().isEmpty());
    EXPECT_FALSE(m.sharedFolderEnabled());
    EXPECT_FALSE(settings::read(settings::kSharedFolderEnabled));
}

TEST_F(Model, MediaAreRestoredInOrderAndMissingOnesAreSkipped)
{
    QTemporaryDir dir;
    const QString floppy = blankFloppy(dir, "boot.st");
    const QString image = dir.filePath(QStringLiteral("hd.img"));
    ASSERT_TRUE(apptest::writeFile(image, QByteArray(8 * 1048576, '\0')));
    const QString rom = palRom();
    // The paths are stored before the model exists, because the constructor does the restoring.
    // Three of them lead to real files of the right kind; disk B's file was not created, and the
    // shared folder's path names a file.
    settings::writePath(settings::kTOSBookmark, rom);
    settings::writePath(settings::kDiskABookmark, floppy);
    settings::writePath(settings::kDiskBBookmark, dir.filePath(QStringLiteral("gone.st")));
    settings::writePath(settings::kACSIBookmark, image);
    settings::writePath(settings::kSharedFolderBookmark, floppy); // a file now, not a folder
    settings::write(settings::kACSIEnabled, true);
    QSettings().sync();

    ::testing::internal::CaptureStdout();
    AtariSTEmulator m;
    // The restore prints as the constructor runs, so the capture can end right after it and still
    // hold the lines checked below.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.tosPath(), rom);
    EXPECT_TRUE(m.isRunning()) << "a restored TOS with autostart boots";
    EXPECT_TRUE(m.diskAInserted());
    EXPECT_FALSE(m.diskBInserted());
    EXPECT_EQ(m.acsiImageName(), QStringLiteral("hd.img"));
    EXPECT_EQ(atarist_get_hdd_first_drive(m.handle()), 3);
    EXPECT_TRUE(m.sharedFolderPath().isEmpty());
    EXPECT_NE(out.find("Shared folder no longer exists: "), std::string::npos);
    EXPECT_NE(out.find("Error loading disk B bookmark: file no longer exists"), std::string::npos);
    EXPECT_NE(out.find("Installing built-in HDD driver"), std::string::npos);
    // The unresolvable disk B reference stays stored.
    EXPECT_FALSE(settings::readPath(settings::kDiskBBookmark).isEmpty());
    // The cartridge, ACSI, the shared folder and the drive letter come before the TOS, so a
    // machine that boots from the restored ROM already has them in place. The floppies follow the
    // TOS.
    const char *order[] = {"loadLastCartridge() called", "loadLastACSI() called", "Shared folder no longer exists",
                           "HDD first drive auto-set to D", "loadLastTOS() called", "loadLastTOS: ROM loaded successfully",
                           "loadLastDiskA() called", "loadLastDiskB() called"};
    std::size_t at = 0;
    for (const char *step : order) {
        // Each search starts where the step before was found, so a step printed too early is no
        // longer seen. Had disk A been loaded before the TOS, looking for it from the TOS line
        // onwards would find nothing.
        const std::size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "'" << step << "' missing or out of order";
        at = found;
    }
    m.stop();
}

// Every remembered medium gone at once: each is told once, in the order of
// the restore, and waits for the window.
TEST_F(Model, EveryMediumTheRestoreCannotPutBackIsToldOnceInOrder)
{
    QTemporaryDir dir;
    // The order of the rows is the order of the restore, because the messages are compared with
    // them by index. The files are not created, so all six restores fail.
    const struct {
        const char *key, *file;
    } media[] = {{settings::kCartridgeBookmark, "game.stc"}, {settings::kACSIBookmark, "hd.img"},
                 {settings::kSharedFolderBookmark, "host"}, {settings::kTOSBookmark, "tos.img"},
                 {settings::kDiskABookmark, "a.st"}, {settings::kDiskBBookmark, "b.st"}};
    for (const auto &m : media) settings::writePath(m.key, dir.filePath(QLatin1String(m.file)));
    settings::write(settings::kSharedFolderEnabled, true);
    settings::write(settings::kACSIEnabled, true);
    ::testing::internal::CaptureStdout();
    AtariSTEmulator m;
    ::testing::internal::GetCapturedStdout();
    // Nothing is connected to the model while its constructor runs, so the refusals are kept until
    // they are asked for. Taking them empties the list, as the second call below shows.
    const QStringList told = m.takeUnheardRefusals();
    ASSERT_EQ(told.size(), qsizetype(std::size(media))) << told.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < told.size(); i++) {
        EXPECT_TRUE(told[i].contains(QStringLiteral("\"%1\"").arg(QLatin1String(media[i].file)))) << told[i].toStdString();
        EXPECT_TRUE(told[i].contains(dir.filePath(QLatin1String(media[i].file)))) << "where it was: " << told[i].toStdString();
    }
    EXPECT_TRUE(m.takeUnheardRefusals().isEmpty()) << "told once";
    EXPECT_EQ(atarist_get_tos_version(m.handle()), 0);
    EXPECT_TRUE(atarist_has_cartridge(m.handle())) << "the built-in driver in the gone cartridge's place";
}

TEST_F(Model, NoStoredMediaInstallsTheDriverUnlessDisabled)
{
    for (bool disabled : {false, true}) {
        settings::write(settings::kHDDDriverDisabled, disabled);
        settings::writePath(settings::kCartridgeBookmark, QStringLiteral("/no/such/cart.img"));
        ::testing::internal::CaptureStdout();
        AtariSTEmulator m;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The built-in hard disk driver occupies the cartridge port of the core, yet the model
        // does not count it as an inserted cartridge. The two checks therefore differ when the
        // driver is enabled.
        EXPECT_EQ(atarist_has_cartridge(m.handle()), !disabled) << "driver disabled: " << disabled;
        EXPECT_FALSE(m.cartridgeInserted());
        EXPECT_NE(out.find("loadLastTOS: No TOS ROM available - user must load one"), std::string::npos);
    }
}

TEST_F(Model, AutomationMonitorIsShownButNotStored)
{
    store("MonitorType", 0);
    {
        // Sets the variable over the fixture's unset one for this scope alone. The model is
        // declared after it and so ends first; the next model then starts without the variable and
        // shows the stored choice.
        apptest::ScopedEnv mono("KORVALDEN_MONITOR", "mono");
        AtariSTEmulator m;
        EXPECT_EQ(m.monitorType(), Monitor::mono) << "the toolbar shows the machine's monitor";
        EXPECT_EQ(atarist_get_monitor_type(), 1);
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("MonitorType")).toInt(), 0) << "the stored choice stays";
    AtariSTEmulator next;
    EXPECT_EQ(next.monitorType(), Monitor::color);
}

// A ROM and a disk whose names are Latin-1 (byte 0xE9, no UTF-8): given by
// the variables they go in, the settings keep their names' bytes, and the
// next model takes the same files from there to the core.
TEST_F(Model, NamesThatAreNoUtf8GoInAndComeBackFromTheSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray rom = folder + "/tos\xe9.img", disk = folder + "/disque\xe9.st";
    // The files are made under plain names and then renamed with the system call, because a byte
    // 0xE9 that is no valid UTF-8 may not survive the way through a QString. The core and the
    // settings get the name as raw bytes from here on.
    ASSERT_TRUE(QFile::copy(palRom(), QStringLiteral("%1/tos.img").arg(dir.path())));
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("tos.img"))).constData(), rom.constData()), 0);
    ASSERT_TRUE(apptest::writeBlankFloppy(dir.filePath(QStringLiteral("disk.st"))));
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("disk.st"))).constData(), disk.constData()), 0);
    {
        apptest::ScopedEnv tos("KORVALDEN_BOOT_TOS", rom), boot("KORVALDEN_BOOT_DISK", disk);
        ::testing::internal::CaptureStderr();
        AtariSTEmulator m;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[BOOT] TOS " + rom.toStdString() + " → true"), std::string::npos) << err;
        EXPECT_NE(err.find("[BOOT] disque A " + disk.toStdString() + " → true"), std::string::npos) << err;
        EXPECT_TRUE(atarist_disk_a_inserted(m.handle()));
        // toHost turns the model's text form of the path back into the bytes of the file name;
        // comparing the bytes shows that nothing was replaced on the way.
        EXPECT_EQ(hostpath::toHost(m.diskAPath()), disk);
        EXPECT_EQ(hostpath::toHost(m.tosPath()), rom);
        m.stop();
    }
    EXPECT_EQ(QSettings().value(QLatin1String(settings::kTOSBookmark)).toByteArray(), rom);
    EXPECT_EQ(QSettings().value(QLatin1String(settings::kDiskABookmark)).toByteArray(), disk);
    // The variables ended with the scope above, so this model can have the two files only from the
    // settings the first one stored.
    AtariSTEmulator next;
    EXPECT_NE(atarist_get_tos_version(next.handle()), 0) << "the remembered ROM is in";
    EXPECT_TRUE(atarist_disk_a_inserted(next.handle())) << "the remembered disk is in";
    EXPECT_EQ(hostpath::toHost(next.diskAPath()), disk);
    EXPECT_EQ(hostpath::toHost(next.tosPath()), rom);
    next.stop();
}

// Automation variables with values that must schedule or load nothing.
struct Automation {
    const char *name;
    const char *value;
    const char *also; // a second variable set with it, or null
    const char *alsoValue;
};

// Named after the variable and its value, so that each case keeps its name.
void PrintTo(const Automation &a, std::ostream *os) { *os << a.name << '=' << a.value; }

class BadAutomation : public Model, public ::testing::WithParamInterface<Automation> {};

TEST_P(BadAutomation, SchedulesNothingAndSaysWhy)
{
    const Automation &a = GetParam();
    apptest::ScopedEnv var(a.name, a.value);
    // The second variable is set just for rows that name one. The optional lives to the end of the
    // test, so both variables are in place before the model reads them in its constructor.
    std::optional<apptest::ScopedEnv> also;
    if (a.also) also.emplace(a.also, a.alsoValue);
    ::testing::internal::CaptureStderr();
    {
        AtariSTEmulator m;
        const quint64 frames = atarist_get_frame_count(m.handle());
        pump(700); // past the delayed starts
        EXPECT_FALSE(m.isRunning());
        EXPECT_FALSE(m.diskAInserted());
        EXPECT_EQ(atarist_get_frame_count(m.handle()), frames);
    }
    // The capture ends after the model's scope, so lines printed as it ends are searched as well.
    // The two phrases looked for belong to a scheduled reset and a scheduled end; neither may
    // appear.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("reset DOUX"), std::string::npos);
    EXPECT_EQ(err.find("fin de run"), std::string::npos);
    EXPECT_NE(err.find("[BOOT] "), std::string::npos) << "a line says why";
}

// A time has to be a positive number in a sensible range and nothing else: 0, -1, nan and 1e300
// are refused, and so are " 0.1" and "0.1s", although both contain a usable number. The other rows
// give a swap time without a disk, a disk with a bad time, and files that do not exist.
INSTANTIATE_TEST_SUITE_P(Table, BadAutomation,
                         ::testing::Values(Automation{"KORVALDEN_SOFT_RESET_AT", "abc", nullptr, nullptr},
                                           Automation{"KORVALDEN_SOFT_RESET_AT", "0", nullptr, nullptr},
                                           Automation{"KORVALDEN_SOFT_RESET_AT", "-1", nullptr, nullptr},
                                           Automation{"KORVALDEN_SOFT_RESET_AT", " 0.1", nullptr, nullptr},
                                           Automation{"KORVALDEN_SOFT_RESET_AT", "0.1s", nullptr, nullptr},
                                           Automation{"KORVALDEN_RUN_SECONDS", "nan", nullptr, nullptr},
                                           Automation{"KORVALDEN_RUN_SECONDS", "1e300", nullptr, nullptr},
                                           Automation{"KORVALDEN_DISK2_AT", "0.1", nullptr, nullptr},
                                           Automation{"KORVALDEN_DISK2", "/no/such.st", "KORVALDEN_DISK2_AT", "x"},
                                           Automation{"KORVALDEN_BOOT_TOS", "/no/such/tos.img", nullptr, nullptr},
                                           Automation{"KORVALDEN_BOOT_DISK", "/no/such/disk.st", nullptr, nullptr}));

TEST_F(Model, AutomationBootsResetsAndSwapsTheDiskOnTime)
{
    QTemporaryDir dir;
    const QString first = blankFloppy(dir, "first.st");
    const QString second = blankFloppy(dir, "second.st");
    // The swap is due at 0.2 s and the warm reset at 0.3 s, so the disk is changed before the
    // reset. The variables are set before the model is built, since its constructor reads them.
    apptest::ScopedEnv tos("KORVALDEN_BOOT_TOS", palRom().toUtf8()), disk("KORVALDEN_BOOT_DISK", first.toUtf8()),
        resetAt("KORVALDEN_SOFT_RESET_AT", "0.3"), disk2("KORVALDEN_DISK2", second.toUtf8()),
        disk2At("KORVALDEN_DISK2_AT", "0.2");
    ::testing::internal::CaptureStderr();
    AtariSTEmulator m;
    EXPECT_TRUE(m.isRunning()) << "the booted TOS starts with autostart on";
    // The timers run on the host's clock: a loaded host may be late, so the
    // swap is waited for, and the reset after it (0.1 s later) given time.
    EXPECT_TRUE(pumpUntil(10000, [&] { return m.diskADisplayName() == QStringLiteral("second.st"); }));
    pump(400);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[BOOT] TOS "), std::string::npos);
    EXPECT_NE(err.find("[BOOT] disque A " + first.toStdString() + " → true"), std::string::npos) << err;
    EXPECT_NE(err.find("[BOOT] disque 2 " + second.toStdString() + " → true"), std::string::npos) << err;
    EXPECT_NE(err.find("[BOOT] reset DOUX"), std::string::npos);
    // Checked again after the reset: the swapped disk has to stay in the drive and the first one
    // must not come back.
    EXPECT_EQ(m.diskADisplayName(), QStringLiteral("second.st"));
    EXPECT_TRUE(m.isRunning()) << "the warm reset of a running machine runs on";
    m.stop();
}

} // namespace
