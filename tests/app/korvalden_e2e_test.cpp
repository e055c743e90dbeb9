// The real korvalden program, started as a user's script would: it boots
// EmuTOS from KORVALDEN_BOOT_TOS, quits by itself after KORVALDEN_RUN_SECONDS
// with exit status 0, and the last frame the video chip handed out (written
// by the video screenshot switch, every frame) shows the EmuTOS desktop. A
// scripted run whose input is refused ends at once with exit status 1, and
// bench/desktop_cpu.py then reports no figure.
#include "AutoFloppy.h"
#include "DesktopJudge.h"
#include "PngWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace desktopjudge;

struct Ppm {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB

    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Ppm readPpm(const QString &path)
{
    Ppm p;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return p;
    const QByteArray data = f.readAll();
    // "P6\n<w> <h>\n255\n" then the pixels.
    const QList<QByteArray> head = data.left(64).split('\n');
    if (head.size() < 4 || head[0] != "P6") return p;
    const QList<QByteArray> size = head[1].split(' ');
    if (size.size() != 2) return p;
    const int w = size[0].toInt(), h = size[1].toInt();
    const qsizetype offset = head[0].size() + head[1].size() + head[2].size() + 3;
    if (w <= 0 || h <= 0 || data.size() < offset + qsizetype(w) * h * 3) return p;
    p.width = w, p.height = h;
    const auto *px = reinterpret_cast<const std::uint8_t *>(data.constData() + offset);
    for (qsizetype i = 0; i < qsizetype(w) * h; i++)
        p.rgb.push_back(std::uint32_t(px[3 * i]) << 16 | std::uint32_t(px[3 * i + 1]) << 8 | px[3 * i + 2]);
    return p;
}

// The ST screen inside the frame, as colour indices: the menu separator line
// is the long dark run that gives the picture's left edge and width; the
// desktop reaches the picture's bottom row, the last row that is not all
// border. The border's colour (palette entry 0) is index 0, every other
// colour gets the next index in the order met. Empty when nothing is found.
Screen screenInFrame(const Ppm &f, std::string &why)
{
    Screen s;
    const DarkRun run = separatorInFrame(f);
    if (run.y < 0) return why = "no menu separator line in the frame", s;
    const int runY = run.y, runX = run.x, runLength = run.length;
    const int width = runLength, height = width == 320 ? 200 : 400;
    const std::uint32_t border = f.at(0, 0);
    int bottom = -1;
    for (int y = f.height - 1; y > runY && bottom < 0; y--)
        for (int x = runX; x < runX + width; x++)
            if (f.at(x, y) != border) {
                bottom = y;
                break;
            }
    const int top = bottom - height + 1;
    if (bottom < 0 || top < 0 || top > runY) return why = "the picture does not fit the frame", s;
    std::map<std::uint32_t, int> index{{border, 0}};
    s.width = width, s.height = height;
    s.index.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            auto [it, added] = index.emplace(f.at(runX + x, top + y), int(index.size()));
            if (it->second > 15) return why = "more than 16 colours in the picture", Screen{};
            s.set(x, y, it->second);
        }
    return s;
}

void savePng(const Ppm &f, const std::string &path)
{
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : f.rgb) rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    testpng::write(path, f.width, f.height, rgb);
}

// The program's environment on the offscreen platform, with a settings
// folder and a data folder of its own in home; the update check goes to a
// closed local port, not the network. Empty when the settings cannot be
// written.
QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    QDir(home.path()).mkpath(QStringLiteral("Korvalden"));
    QFile conf(home.filePath(QStringLiteral("Korvalden/Korvalden.conf")));
    if (!conf.open(QIODevice::WriteOnly) ||
        conf.write("[General]\nUpdateManifestURL=http://127.0.0.1:9/version.json\n") <= 0)
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return env;
}

// A file that is no ROM or disk image of any kind.
bool writeNoImage(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("no TOS in here") > 0;
}

TEST(KorvaldenProgram, BootsEmuTosAndQuitsOnTheDesktop)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home);
    ASSERT_FALSE(env.isEmpty());

    const QString shot = QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/korvalden-last-frame.ppm");
    QFile::remove(shot);
    QProcess program;
    env.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QStringLiteral(KORVALDEN_SHARED_DIR "/roms/etos256us.img"));
    // Paced at real time, the desktop is up after about 7 s; a loaded host
    // (a parallel test run) can fall well behind that.
    env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("25"));
    env.insert(QStringLiteral("KORVALDEN_SHOT_BASE"), QStringLiteral("*"));
    env.insert(QStringLiteral("KORVALDEN_SHOT_PATH"), shot);
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/korvalden-e2e.stdout"));
    program.setStandardErrorFile(QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/korvalden-e2e.stderr"));
    program.start(QStringLiteral(KORVALDEN_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not quit by itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile errors(QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/korvalden-e2e.stderr"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QByteArray err = errors.readAll();
    EXPECT_TRUE(err.contains("[BOOT] TOS ")) << "the boot line is missing";
    EXPECT_TRUE(err.contains("→ true"));
    EXPECT_TRUE(err.contains("[BOOT] fin de run"));

    const Ppm frame = readPpm(shot);
    ASSERT_GT(frame.width, 0) << "no frame was written to " << shot.toStdString();
    savePng(frame, KORVALDEN_TEST_OUTPUT_DIR "/korvalden-last-frame.png");
    std::string why;
    const Screen screen = screenInFrame(frame, why);
    ASSERT_GT(screen.width, 0) << why;
    const DesktopVerdict verdict = judgeDesktop(screen);
    EXPECT_TRUE(verdict.ok) << verdict.why;
}

// With the settings at colour and the ROM remembered from the last run,
// KORVALDEN_MONITOR=mono gives a machine that starts with a monochrome
// monitor: its frames are 640 x 400 and come to the EmuTOS desktop; the
// stored monitor stays colour.
TEST(KorvaldenProgram, MonitorVariableBootsTheRememberedRomInMono)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home);
    ASSERT_FALSE(env.isEmpty());
    const QString conf = home.filePath(QStringLiteral("Korvalden/Korvalden.conf"));
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_GT(f.write("MonitorType=0\nLastTOSBookmark=" KORVALDEN_SHARED_DIR "/roms/etos256us.img\n"), 0);
    }
    const QString shot = home.filePath(QStringLiteral("shot.ppm"));
    env.insert(QStringLiteral("KORVALDEN_MONITOR"), QStringLiteral("mono"));
    // The end of a run this test stops waiting for.
    env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("240"));
    env.insert(QStringLiteral("KORVALDEN_SHOT_BASE"), QStringLiteral("*"));
    env.insert(QStringLiteral("KORVALDEN_SHOT_PATH"), shot);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KORVALDEN_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The frames until one shows the desktop, as long as a loaded host may
    // need; alone it comes after about 7 s.
    Ppm frame;
    DesktopVerdict verdict;
    std::string why = "no monochrome frame";
    QElapsedTimer clock;
    clock.start();
    while (program.state() == QProcess::Running && clock.elapsed() < 120000) {
        frame = readPpm(shot); // empty while the program writes it
        if (frame.width == 640 && frame.height == 400) {
            why.clear();
            const Screen screen = screenInFrame(frame, why);
            if (screen.width == 640 && (verdict = judgeDesktop(screen)).ok) break;
        }
        QThread::msleep(200);
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    if (!verdict.ok && frame.width > 0)
        savePng(frame, KORVALDEN_TEST_OUTPUT_DIR "/korvalden-mono-variable-" + std::to_string(getpid()) + ".png");
    EXPECT_TRUE(verdict.ok) << "no desktop in the frame of " << frame.width << " x " << frame.height << ": " << why << " "
                            << verdict.why;
    EXPECT_TRUE(program.readAllStandardError().contains("[BOOT] moniteur MONO"));
    EXPECT_TRUE(program.readAllStandardOutput().contains("loadLastTOS: Resolved URL: " KORVALDEN_SHARED_DIR
                                                         "/roms/etos256us.img"))
        << "the ROM is the remembered one";
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    EXPECT_TRUE(stored.contains("MonitorType=0\n")) << stored.toStdString();
}

// Standard output into a pipe whose reader has quit before the program
// wrote its first line: every status line is a failed write, and the
// program runs its time and quits as usual, not killed by SIGPIPE.
TEST(KorvaldenProgram, RunsOnWhenItsStandardOutputIsAClosedPipe)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home);
    ASSERT_FALSE(env.isEmpty());
    env.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QStringLiteral(KORVALDEN_SHARED_DIR "/roms/etos256us.img"));
    env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("2"));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([out = ends[1]] {
        // The signal's default, whatever this test program does with it.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(out, STDOUT_FILENO);
    });
    program.start(QStringLiteral(KORVALDEN_BINARY), {});
    close(ends[1]);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not quit by itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("[BOOT] fin de run"));
}

// Automation input that a run ended by KORVALDEN_RUN_SECONDS refuses: the
// program says why in one line and quits at once with exit status 1.
struct Refused {
    const char *label;
    std::vector<std::pair<const char *, const char *>> env; // "@" stands for the test's folder
    const char *line;                                        // the reason on standard error
};

void PrintTo(const Refused &c, std::ostream *os) { *os << c.label; }

class RefusedInput : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedInput, EndsTheScriptedRunAtOnceWithExitStatus1)
{
    const Refused &c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home);
    ASSERT_FALSE(env.isEmpty());
    ASSERT_TRUE(writeNoImage(home.filePath(QStringLiteral("not-a-rom.img"))));
    // A named pipe that no one writes: opening it as a file would block.
    ASSERT_EQ(mkfifo(QFile::encodeName(home.filePath(QStringLiteral("p.st"))).constData(), 0644), 0);
    auto expand = [&](const char *text) { return QString::fromUtf8(text).replace(QLatin1Char('@'), home.path()); };

    QProcess program;
    env.insert(QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("60"));
    for (const auto &[name, value] : c.env) env.insert(QString::fromUtf8(name), expand(value));
    program.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(KORVALDEN_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(50000)) << "the program ran on";
    // Well before the 60 s of the run: the refusal ended it, not the timer.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.split(QLatin1Char('\n')).contains(QStringLiteral("[BOOT] ") + expand(c.line)))
        << "expected the line [BOOT] " << expand(c.line).toStdString() << " in:\n" << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("fin de run")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedInput,
    ::testing::Values(
        Refused{"missing_tos",
                {{"KORVALDEN_BOOT_TOS", "@/no-such-tos.img"}},
                "KORVALDEN_BOOT_TOS: @/no-such-tos.img: no such file; quitting with exit status 1"},
        Refused{"tos_that_is_no_rom",
                {{"KORVALDEN_BOOT_TOS", "@/not-a-rom.img"}},
                "KORVALDEN_BOOT_TOS: @/not-a-rom.img: the machine does not take this image; quitting with exit status 1"},
        Refused{"missing_disk",
                {{"KORVALDEN_BOOT_DISK", "@/no-such-disk.st"}},
                "KORVALDEN_BOOT_DISK: @/no-such-disk.st: no such file; quitting with exit status 1"},
        Refused{"folder_as_disk",
                {{"KORVALDEN_BOOT_DISK", "@"}},
                "KORVALDEN_BOOT_DISK: @: a folder, not an image; quitting with exit status 1"},
        Refused{"pipe_as_tos",
                {{"KORVALDEN_BOOT_TOS", "@/p.st"}},
                "KORVALDEN_BOOT_TOS: @/p.st: not a regular file; quitting with exit status 1"},
        Refused{"pipe_as_disk",
                {{"KORVALDEN_BOOT_DISK", "@/p.st"}},
                "KORVALDEN_BOOT_DISK: @/p.st: not a regular file; quitting with exit status 1"},
        Refused{"pipe_as_second_disk",
                {{"KORVALDEN_DISK2", "@/p.st"}, {"KORVALDEN_DISK2_AT", "0.5"}},
                "KORVALDEN_DISK2: @/p.st: not a regular file; quitting with exit status 1"},
        Refused{"run_seconds_no_number",
                {{"KORVALDEN_RUN_SECONDS", "30s"}},
                "KORVALDEN_RUN_SECONDS: '30s' is no number of seconds (a decimal number such as 2.5); quitting with "
                "exit status 1"},
        Refused{"run_seconds_hexadecimal",
                {{"KORVALDEN_RUN_SECONDS", "0x3"}},
                "KORVALDEN_RUN_SECONDS: '0x3' is no number of seconds (a decimal number such as 2.5); quitting with "
                "exit status 1"},
        Refused{"run_seconds_exponent",
                {{"KORVALDEN_RUN_SECONDS", "3e0"}},
                "KORVALDEN_RUN_SECONDS: '3e0' is no number of seconds (a decimal number such as 2.5); quitting with "
                "exit status 1"},
        Refused{"run_seconds_infinite",
                {{"KORVALDEN_RUN_SECONDS", "inf"}},
                "KORVALDEN_RUN_SECONDS: 'inf' is no number of seconds (a decimal number such as 2.5); quitting with "
                "exit status 1"},
        Refused{"run_seconds_decimal_comma",
                {{"KORVALDEN_RUN_SECONDS", "2,5"}},
                "KORVALDEN_RUN_SECONDS: '2,5' is no number of seconds (a decimal number such as 2.5); quitting with "
                "exit status 1"},
        Refused{"bad_reset_time",
                {{"KORVALDEN_SOFT_RESET_AT", "-1"}},
                "KORVALDEN_SOFT_RESET_AT: -1 s is out of range (above 0, at most 2147483); quitting with exit status 1"},
        Refused{"reset_time_past_the_longest",
                {{"KORVALDEN_SOFT_RESET_AT", "2147484"}},
                "KORVALDEN_SOFT_RESET_AT: 2147484 s is out of range (above 0, at most 2147483); quitting with exit "
                "status 1"},
        Refused{"second_disk_time_hexadecimal",
                {{"KORVALDEN_DISK2", "@/no-such-second.st"}, {"KORVALDEN_DISK2_AT", "0x1"}},
                "KORVALDEN_DISK2_AT: '0x1' is no number of seconds (a decimal number such as 2.5); quitting with exit "
                "status 1"},
        Refused{"second_disk_missing_at_its_time",
                {{"KORVALDEN_DISK2", "@/no-such-second.st"}, {"KORVALDEN_DISK2_AT", "0.5"}},
                "KORVALDEN_DISK2: @/no-such-second.st: no such file; quitting with exit status 1"}),
    [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.label); });

// The floppy with the AUTO program that writes OUT1.BIN, closes it, turns
// the border red and then writes on every 10 VBLs: dir/boot.st, or empty.
std::string keepWritingFloppy(const QTemporaryDir &home)
{
    return autofloppy::make(home.filePath(QStringLiteral("floppy")).toStdString(), KORVALDEN_FIXTURE_DIR "/keep_writing.bin",
                            "KEEPWR.PRG");
}

// The program booting EmuTOS from that floppy, writing every frame to shot.
void startKeepWriting(QProcess &program, QProcessEnvironment env, const QString &disk, const QString &shot,
                      const QString &binary, const QStringList &arguments)
{
    env.insert(QStringLiteral("KORVALDEN_BOOT_TOS"), QStringLiteral(KORVALDEN_SHARED_DIR "/roms/etos256us.img"));
    env.insert(QStringLiteral("KORVALDEN_BOOT_DISK"), disk);
    env.insert(QStringLiteral("KORVALDEN_SHOT_BASE"), QStringLiteral("*"));
    env.insert(QStringLiteral("KORVALDEN_SHOT_PATH"), shot);
    program.setProcessEnvironment(env);
    program.start(binary, arguments);
}

// Whether the border of the frames turns red (OUT1.BIN is closed) while the
// program runs, within ms.
bool borderTurnsRed(const QString &shot, const QProcess &program, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && program.state() == QProcess::Running) {
        const Ppm frame = readPpm(shot); // empty while the program writes it
        if (frame.width > 0) {
            const std::uint32_t p = frame.at(0, 0);
            if (p >> 16 > 0xA0 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) < 0x40) return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// The real program booting the keep-writing floppy of a home of its own,
// started and past the moment its AUTO program closed OUT1.BIN.
struct KeepWritingRun {
    QTemporaryDir home;
    std::string image;
    QProcess program;
    // Run in the program's process before it starts, when set.
    std::function<void()> inChild;

    ::testing::AssertionResult start(const std::vector<std::pair<QString, QString>> &extra = {})
    {
        if (!home.isValid()) return ::testing::AssertionFailure() << "no home";
        QProcessEnvironment env = programEnvironment(home);
        if (env.isEmpty()) return ::testing::AssertionFailure() << "no environment";
        for (const auto &[name, value] : extra) env.insert(name, value);
        image = keepWritingFloppy(home);
        if (image.empty()) return ::testing::AssertionFailure() << "no floppy";
        if (autofloppy::listing(image).find("OUT1.BIN") != std::string::npos)
            return ::testing::AssertionFailure() << "OUT1.BIN before the start";
        const QString shot = home.filePath(QStringLiteral("shot.ppm"));
        if (inChild) program.setChildProcessModifier(inChild);
        startKeepWriting(program, env, QString::fromStdString(image), shot, QStringLiteral(KORVALDEN_BINARY), {});
        if (!program.waitForStarted(10000)) return ::testing::AssertionFailure() << "the program did not start";
        if (!borderTurnsRed(shot, program, 120000)) return ::testing::AssertionFailure() << "OUT1.BIN was never closed";
        return ::testing::AssertionSuccess();
    }
    pid_t pid() const { return pid_t(program.processId()); }
};

// A pseudo-terminal: the test holds its master side and takes all that is
// written to the terminal on a thread of its own, until it closes the
// master, as a terminal window closes.
class Terminal {
public:
    Terminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
            return;
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0) reader = std::thread([this] { drain(); });
    }
    ~Terminal()
    {
        if (reader.joinable()) close();
        else if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool valid() const { return slave >= 0; }
    // The master side goes: the terminal is hung up.
    void close()
    {
        closing = true;
        if (reader.joinable()) reader.join();
        master = -1;
    }
    // Output stopped, as Ctrl-S stops it: a write to the terminal waits
    // until it goes on.
    bool stopOutput(bool stop) { return ::tcflow(slave, stop ? TCOOFF : TCOON) == 0; }
    // As typed on the keyboard, before the terminal is closed.
    bool type(const QByteArray &keys) { return ::write(master, keys.constData(), size_t(keys.size())) == keys.size(); }
    QByteArray text()
    {
        std::lock_guard<std::mutex> hold(lock);
        return out;
    }

    int slave = -1;

private:
    void drain()
    {
        char buf[4096];
        while (!closing) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> hold(lock);
                out.append(buf, n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ::close(master);
    }

    int master = -1;
    std::atomic<bool> closing{false};
    std::mutex lock;
    QByteArray out;
    std::thread reader;
};

// Whether the signal sent to pid has been taken (no longer pending), within ms.
bool signalTaken(pid_t pid, int number, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("ShdPnd:") && !(line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1) & 1))
                return true;
        QThread::msleep(10);
    }
    return false;
}

// A kill, a desktop logout or Ctrl-C while the ST writes on: the program
// ends as File > Quit ends it, exit status 0, and the file the ST closed
// seconds before is on the disk.
struct QuitSignal {
    const char *label;
    int number;
};

void PrintTo(const QuitSignal &c, std::ostream *os) { *os << c.label; }

class SignalQuit : public ::testing::TestWithParam<QuitSignal> {};

TEST_P(SignalQuit, EndsAsQuitDoesWithEveryDiskWrittenBack)
{
    KeepWritingRun run;
    ASSERT_TRUE(run.start());
    QProcess &program = run.program;
    ASSERT_EQ(::kill(run.pid(), GetParam().number), 0);
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().contains(
        QStringLiteral("Quitting on signal %1: every disk is written back").arg(GetParam().number).toUtf8()));
    EXPECT_NE(autofloppy::listing(run.image).find("OUT1.BIN"), std::string::npos) << autofloppy::listing(run.image);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalQuit,
                         ::testing::Values(QuitSignal{"sigterm", SIGTERM}, QuitSignal{"sighup", SIGHUP},
                                           QuitSignal{"sigint", SIGINT}),
                         [](const ::testing::TestParamInfo<QuitSignal> &info) { return std::string(info.param.label); });

// The disk on a file system with less room than one image: at the end the
// write-back fails, and the changes go to the user's data folder, the last
// place left; the program names the file, why and where they are on
// standard error, answers 1, and the image is as it was, however the run
// ends: a signal or the script's time (a signal while the quit box of
// File > Quit asks is tried under Xvfb, where a hand chooses the menu). It
// never waits for an answer nobody can give. A private mount namespace
// holds the small file system (a tmpfs), so this runs as root only.
struct NoRoomEnd {
    const char *label;
    std::map<QString, QString> variables;
    bool signal; // SIGTERM once the ST has written
};

void PrintTo(const NoRoomEnd &c, std::ostream *os) { *os << c.label; }

class NoRoomAtTheEnd : public ::testing::TestWithParam<NoRoomEnd> {};

TEST_P(NoRoomAtTheEnd, KeepsTheChangesInTheDataFolderAndAnswers1WithoutAsking)
{
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private mount namespace for a tmpfs here";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home);
    ASSERT_FALSE(env.isEmpty());
    for (const auto &[name, value] : GetParam().variables) env.insert(name, value);
    const std::string image = keepWritingFloppy(home);
    ASSERT_FALSE(image.empty());
    const QString room = home.filePath(QStringLiteral("room")), pidFile = home.filePath(QStringLiteral("pid"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("room")));
    const QString disk = room + QStringLiteral("/disk.st");
    // 1000 KB: the 720 KB image leaves less room than a second copy needs.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=1000k tmpfs \"$1\" && cp --sparse=never \"$2\" \"$1/disk.st\" || exit 99\n"
        "\"$3\" & echo $! > \"$4\"; wait $!; rc=$?\n"
        "cmp -s \"$1/disk.st\" \"$2\" && echo UNCHANGED\n"
        "exit $rc\n");
    QProcess program;
    startKeepWriting(program, env, disk, home.filePath(QStringLiteral("shot.ppm")), QStringLiteral("unshare"),
                     {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), room,
                      QString::fromStdString(image), QStringLiteral(KORVALDEN_BINARY), pidFile});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(borderTurnsRed(home.filePath(QStringLiteral("shot.ppm")), program, 120000)) << "OUT1.BIN was never closed";
    if (GetParam().signal) {
        QFile pid(pidFile);
        ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
        ASSERT_EQ(::kill(pid_t(pid.readAll().trimmed().toLongLong()), SIGTERM), 0);
    }
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    const QByteArray out = program.readAllStandardOutput();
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

INSTANTIATE_TEST_SUITE_P(
    Ends, NoRoomAtTheEnd,
    ::testing::Values(NoRoomEnd{"signal", {}, true},
                      NoRoomEnd{"run_seconds", {{QStringLiteral("KORVALDEN_RUN_SECONDS"), QStringLiteral("20")}}, false}),
    [](const ::testing::TestParamInfo<NoRoomEnd> &info) { return std::string(info.param.label); });

// The image's folder removed while the ST writes, then a kill: the end,
// the last chance, puts the changes in the user's data folder, names that
// file and answers 1 (the disk was not saved in its own file).
TEST(KorvaldenProgram, ASignalAfterTheFolderWentKeepsTheChangesInTheDataFolder)
{
    KeepWritingRun run;
    ASSERT_TRUE(run.start());
    const QString floppy = run.home.filePath(QStringLiteral("floppy"));
    ASSERT_TRUE(QDir(floppy).removeRecursively());
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    ASSERT_TRUE(run.program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(run.program.exitCode(), 1);
    const QString kept = run.home.filePath(QStringLiteral("data/Korvalden/boot (changes made in Korvalden).st"));
    const QString err = QString::fromUtf8(run.program.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Korvalden: %1 cannot take the machine's changes (its folder is gone (No such "
                                            "file or directory)): it is left as it is, and they are saved as %2\n")
                                 .arg(QString::fromStdString(run.image), kept)))
        << err.right(2000).toStdString();
    EXPECT_NE(autofloppy::listing(kept.toStdString()).find("OUT1.BIN"), std::string::npos) << "the changes are kept";
    EXPECT_EQ(QFileInfo(QFileInfo(kept).absolutePath()).permissions() & 0x0077, 0) << "the data folder is private";
}

// Signals that come together (a logout's SIGTERM and SIGHUP, from one
// sender or two at once) are one request: the quit writes every disk back.
// Only a signal well after the first (2 s on), from a user whose quit
// hangs, ends the program at once. The quit is held here as a terminal
// whose output is stopped holds it: the program's first line of the quit
// waits to be written.
struct SignalPair {
    const char *label;
    int first, second;
    enum { backToBack, fromTwoThreads, wellAfter } when;
};

void PrintTo(const SignalPair &c, std::ostream *os) { *os << c.label; }

class SecondSignal : public ::testing::TestWithParam<SignalPair> {};

TEST_P(SecondSignal, EndsTheProgramAtOnceOnlyWellAfterTheFirst)
{
    const SignalPair &c = GetParam();
    Terminal terminal;
    ASSERT_TRUE(terminal.valid());
    KeepWritingRun run;
    const int out = terminal.slave;
    run.inChild = [out] { ::dup2(out, STDOUT_FILENO); };
    ASSERT_TRUE(run.start());
    QProcess &program = run.program;
    ASSERT_TRUE(terminal.stopOutput(true));
    if (c.when == SignalPair::fromTwoThreads) {
        std::atomic<int> ready{0};
        auto send = [&](int number) {
            ready++;
            while (ready < 2) std::this_thread::yield();
            ::kill(run.pid(), number);
        };
        std::thread one(send, c.first), two(send, c.second);
        one.join();
        two.join();
    } else {
        ASSERT_EQ(::kill(run.pid(), c.first), 0);
    }
    if (c.when == SignalPair::backToBack) {
        ASSERT_EQ(::kill(run.pid(), c.second), 0);
    }
    if (c.when == SignalPair::wellAfter) {
        ASSERT_TRUE(signalTaken(run.pid(), c.first, 30000));
        // The rule's 2 s from the first, and a margin.
        QThread::msleep(2500);
        ASSERT_EQ(::kill(run.pid(), c.second), 0);
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << "quit as after one signal, exit status " << program.exitCode();
        EXPECT_EQ(program.exitCode(), c.second) << "the signal that ended it";
        return;
    }
    ASSERT_TRUE(terminal.stopOutput(false));
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by signal " << program.exitCode();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(terminal.text().count("Quitting on signal "), 1) << "one request";
    const std::string files = autofloppy::listing(run.image);
    EXPECT_NE(files.find("OUT1.BIN"), std::string::npos) << files;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondSignal,
    ::testing::Values(SignalPair{"sigterm_and_sighup_back_to_back", SIGTERM, SIGHUP, SignalPair::backToBack},
                      SignalPair{"sigterm_and_sighup_from_two_threads", SIGTERM, SIGHUP, SignalPair::fromTwoThreads},
                      SignalPair{"sigterm_then_sighup_well_after", SIGTERM, SIGHUP, SignalPair::wellAfter},
                      SignalPair{"sigint_then_sigterm_well_after", SIGINT, SIGTERM, SignalPair::wellAfter}),
    [](const ::testing::TestParamInfo<SignalPair> &info) { return std::string(info.param.label); });

// The terminal the program runs in, in the foreground of an interactive
// shell, is closed: the terminal's hang-up and the shell's reach the program
// together, and it quits as after one signal, every disk written back. A
// shell between the two takes the program's exit status to a file.
TEST(KorvaldenProgram, ClosingItsTerminalWritesEveryDiskBack)
{
    if (QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no bash";
    Terminal terminal;
    ASSERT_TRUE(terminal.valid());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home);
    ASSERT_FALSE(env.isEmpty());
    env.insert(QStringLiteral("HISTFILE"), home.filePath(QStringLiteral("history")));
    const std::string image = keepWritingFloppy(home);
    ASSERT_FALSE(image.empty());
    const QString shot = home.filePath(QStringLiteral("shot.ppm")), status = home.filePath(QStringLiteral("status"));
    QProcess shell;
    const int tty = terminal.slave;
    // The shell's controlling terminal, as a terminal window starts it.
    shell.setChildProcessModifier([tty] {
        ::setsid();
        ::ioctl(tty, TIOCSCTTY, 0);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(tty, fd);
    });
    startKeepWriting(shell, env, QString::fromStdString(image), shot, QStringLiteral("bash"),
                     {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")});
    ASSERT_TRUE(shell.waitForStarted(10000));
    const QByteArray line = "sh -c 'trap : HUP; \"$0\"; echo $? > \"$1\"' '" KORVALDEN_BINARY "' '" + status.toUtf8() + "'\n";
    ASSERT_TRUE(terminal.type(line)) << "typed at the prompt";
    ASSERT_TRUE(borderTurnsRed(shot, shell, 120000)) << "OUT1.BIN was never closed\n" << terminal.text().toStdString();
    terminal.close();
    ASSERT_TRUE(shell.waitForFinished(30000)) << "the shell stayed";
    QElapsedTimer clock;
    clock.start();
    QFile ended(status);
    while (!(ended.exists() && ended.size() > 0) && clock.elapsed() < 60000) QThread::msleep(50);
    ASSERT_TRUE(ended.open(QIODevice::ReadOnly)) << "the program did not end";
    EXPECT_EQ(ended.readAll().trimmed().toStdString(), "0") << "the program's exit status (128 + a signal: ended by it)";
    const std::string files = autofloppy::listing(image);
    EXPECT_NE(files.find("OUT1.BIN"), std::string::npos) << files;
}

// The CPU-use benchmark runs the same program: when the ROM does not boot it
// reports no figure, says why in one line and fails.
TEST(DesktopCpuBench, ReportsNoFigureWhenNothingBooted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rom = dir.filePath(QStringLiteral("not-a-rom.img"));
    ASSERT_TRUE(writeNoImage(rom));
    for (const QString &given : {rom, dir.filePath(QStringLiteral("no-such.img"))}) {
        QProcess bench;
        bench.start(QStringLiteral("python3"), {QStringLiteral(KORVALDEN_SOURCE_DIR "/bench/desktop_cpu.py"),
                                                QStringLiteral("--binary"), QStringLiteral(KORVALDEN_BINARY),
                                                QStringLiteral("--rom"), given, QStringLiteral("--seconds"),
                                                QStringLiteral("20")});
        ASSERT_TRUE(bench.waitForStarted(10000));
        ASSERT_TRUE(bench.waitForFinished(50000));
        EXPECT_EQ(bench.exitCode(), 1) << given.toStdString();
        const QString out = QString::fromUtf8(bench.readAllStandardOutput());
        const QStringList err = QString::fromUtf8(bench.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_FALSE(out.contains(QStringLiteral("CPU / wall"))) << out.toStdString();
        ASSERT_EQ(err.size(), 1) << "one line says why: " << err.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(err[0].contains(given)) << err[0].toStdString();
    }
}

} // namespace
