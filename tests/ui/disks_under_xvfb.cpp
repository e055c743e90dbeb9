// The real program's disks when the user's hands are on its menus: under
// Xvfb, the Debugger opened and File > Quit chosen with their shortcuts as
// a user presses them, while an AUTO program on the boot floppy writes on.
// The floppy is read with mtools from outside.
#include "XvfbSession.h"

#include "../machine/AutoFloppy.h"

#include <csignal>

namespace {

using namespace xvfb;

// The floppy with the AUTO program that writes OUT1.BIN, closes it, turns
// the border red and then writes on every 10 VBLs: dir/floppy/boot.st, or
// empty.
std::string keepWritingFloppy(const QTemporaryDir &dir)
{
    return autofloppy::make(dir.filePath(QStringLiteral("floppy")).toStdString(), KORVALDEN_FIXTURE_DIR "/keep_writing.bin",
                            "KEEPWR.PRG");
}

// The program's environment on the test's X server with settings of its
// own in home and a data folder there too (the update check goes to a
// closed local port), booting
// EmuTOS from disk and writing every frame the video chip hands out to
// shot; empty when the settings cannot be written.
QProcessEnvironment programEnvironment(const QTemporaryDir &home, const QString &disk, const QString &shot)
{
    QDir(home.path()).mkpath(QStringLiteral("Korvalden"));
    QFile conf(home.filePath(QStringLiteral("Korvalden/Korvalden.conf")));
    if (!conf.open(QIODevice::WriteOnly) ||
        conf.write("[General]\nUpdateManifestURL=http://127.0.0.1:9/version.json\n") <= 0)
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QStringLiteral(KORVALDEN_TEST_ROM));
    env.insert(QStringLiteral("KORVALDEN_BOOT_DISK"), disk);
    env.insert(QStringLiteral("KORVALDEN_SHOT_BASE"), QStringLiteral("*"));
    env.insert(QStringLiteral("KORVALDEN_SHOT_PATH"), shot);
    return env;
}

// Whether the border of the frames turns red (OUT1.BIN is closed) while the
// program runs, within ms.
bool borderTurnsRed(const QString &shot, const QProcess &program, int ms)
{
    return waitFor([&] {
        if (program.state() != QProcess::Running) return true;
        const QImage frame(shot); // null while the program writes it
        if (frame.isNull()) return false;
        const QRgb p = frame.pixel(0, 0);
        return qRed(p) > 0xA0 && qGreen(p) < 0x40 && qBlue(p) < 0x40;
    }, ms) && program.state() == QProcess::Running;
}

// The program's main window given the keyboard, or empty.
QString focusedMainWindow()
{
    const QString window = App::findWindow(QStringLiteral("^Korvalden$"), kBootMs);
    if (!window.isEmpty()) xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    return window;
}

// With the Debugger window open the machine runs instruction by instruction,
// not frame by frame: its disks still go back to their files within five
// seconds of the last write, so a SIGKILL then loses nothing the ST closed.
TEST(DisksUnderXvfb, UnderTheDebuggerTheChangesReachTheFileWithinFiveSeconds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string image = keepWritingFloppy(home);
    ASSERT_FALSE(image.empty());
    const QString shot = home.filePath(QStringLiteral("shot.ppm"));
    const QProcessEnvironment env = programEnvironment(home, QString::fromStdString(image), shot);
    ASSERT_FALSE(env.isEmpty());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KORVALDEN_APP), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedMainWindow().isEmpty()) << "no main window";
    // Debug > Debugger, by its shortcut, as soon as the window is there.
    xdotool({QStringLiteral("key"), QStringLiteral("super+d")});
    ASSERT_FALSE(App::findWindow(QStringLiteral("^Debugger$"), kAnswerMs).isEmpty()) << "the Debugger did not open";
    ASSERT_TRUE(borderTurnsRed(shot, program, kBootMs)) << "OUT1.BIN was never closed";
    QElapsedTimer clock;
    clock.start();
    // Five seconds and a margin for a busy host.
    while (autofloppy::listing(image).find("OUT1.BIN") == std::string::npos && clock.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_FALSE(App::findWindow(QStringLiteral("^Debugger$"), 0).isEmpty()) << "the Debugger is no longer open";
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_NE(autofloppy::listing(image).find("OUT1.BIN"), std::string::npos) << autofloppy::listing(image);
}

// The disk on a file system with less room than one image: at the end the
// write-back fails. File > Quit asks about the changes; a SIGTERM while the
// box asks ends the program without waiting for an answer: the changes go
// to the user's data folder, the last place left, the program names the
// file, why and where they are on standard error, answers 1, and the image
// is as it was. A private mount namespace holds the small file system (a
// tmpfs), so this runs as root only.
TEST(DisksUnderXvfb, ASignalWhileTheQuitBoxAsksKeepsTheChangesInTheDataFolderAndAnswers1)
{
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private mount namespace for a tmpfs here";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string image = keepWritingFloppy(home);
    ASSERT_FALSE(image.empty());
    const QString room = home.filePath(QStringLiteral("room")), pidFile = home.filePath(QStringLiteral("pid"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("room")));
    const QString disk = room + QStringLiteral("/disk.st"), shot = home.filePath(QStringLiteral("shot.ppm"));
    const QProcessEnvironment env = programEnvironment(home, disk, shot);
    ASSERT_FALSE(env.isEmpty());
    // 1000 KB: the 720 KB image leaves less room than a second copy needs.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=1000k tmpfs \"$1\" && cp --sparse=never \"$2\" \"$1/disk.st\" || exit 99\n"
        "\"$3\" & echo $! > \"$4\"; wait $!; rc=$?\n"
        "cmp -s \"$1/disk.st\" \"$2\" && echo UNCHANGED\n"
        "exit $rc\n");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                              QStringLiteral("sh"), room, QString::fromStdString(image),
                                              QStringLiteral(KORVALDEN_APP), pidFile});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(borderTurnsRed(shot, program, kBootMs)) << "OUT1.BIN was never closed";
    ASSERT_FALSE(focusedMainWindow().isEmpty()) << "no main window";
    // File > Quit, by its shortcut.
    xdotool({QStringLiteral("key"), QStringLiteral("super+q")});
    QByteArray out;
    const QByteArray asking = "Quit: asking about 1 disk(s) whose changes could not be saved";
    waitFor([&] {
        out += program.readAllStandardOutput();
        return out.contains(asking) || program.state() != QProcess::Running;
    }, kAnswerMs);
    ASSERT_TRUE(out.contains(asking)) << "no \"" << asking.constData() << "\"";
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    ASSERT_EQ(::kill(pid_t(pid.readAll().trimmed().toLongLong()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    out += program.readAllStandardOutput();
    EXPECT_EQ(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    const QString kept = home.filePath(QStringLiteral("data/Korvalden/disk (changes made in Korvalden).st"));
    EXPECT_TRUE(err.contains(QStringLiteral("Korvalden: %1 cannot take the machine's changes (it cannot be written (No "
                                            "space left on device)): it is left as it is, and they are saved as %2\n")
                                 .arg(disk, kept)))
        << err.right(2000).toStdString();
    EXPECT_TRUE(out.contains("UNCHANGED")) << "the image was damaged";
    EXPECT_NE(autofloppy::listing(kept.toStdString()).find("OUT1.BIN"), std::string::npos) << "the changes are kept";
}

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv); }
