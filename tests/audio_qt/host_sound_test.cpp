// The real korvalden program through a real sound server: a private
// PulseAudio server of the test's own (its own runtime folder, a null sink,
// ended by the test) takes the sound, and parec records the sink's monitor.
// EmuTOS boots a floppy whose AUTO program plays one steady 440 Hz tone.
// After a soft reset in the middle, and in a launch from remembered
// settings, the tone must come through whole: no run of silence of 1 ms or
// more in 8 s, at its own pitch. Those are judgements of real time, which
// the sanitizer build cannot keep on a loaded machine: there the tone must
// reach the sink and the program end cleanly. A host without a server runs
// silent and says so once on standard error.
#include "../RealTime.h"
#include "../machine/AutoFloppy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
// The AUTO program's tone: period 284 of the 2 MHz / 8 step clock, whose
// steps the generator counts as 44100 x 32768 / 5780 a second.
constexpr double kTonePitch = 44100.0 * 32768.0 / 5780.0 / (2.0 * 284.0);
constexpr std::size_t kGapLimit = kRate / 1000; // 1 ms
constexpr std::size_t kSeparator = kRate / 5;   // 0.2 s of silence ends a stretch of tone
constexpr std::size_t kJudged = 8 * kRate;

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A 720 KB floppy with the tone program in its AUTO folder.
std::string makeToneDisk(const QString &dir)
{
    const std::string base = dir.toStdString(), image = base + "/tone.st";
    if (!autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/steady_tone.bin", base + "/TONE.PRG") ||
        !autofloppy::makeFloppy(image, base + "/TONE.PRG", "TONE.PRG"))
        return {};
    return image;
}

// The private server: the test's own runtime, state and socket folders, a
// null sink at 44100 Hz mono, no autospawn, gone when the test ends (and by
// itself after half a minute without clients, should the test die first).
class SoundServer {
public:
    explicit SoundServer(const QString &dir) : dir(dir) {}
    ~SoundServer()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000)) server.kill();
            server.waitForFinished(2000);
        }
    }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    QString socket() const { return dir + QStringLiteral("/native"); }
    QString address() const { return QStringLiteral("unix:") + socket(); }
    QString log() const { return dir + QStringLiteral("/pulse.log"); }

    // What a client of this server needs, the program and the recorder alike.
    void addTo(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/run"));
    }

    // Empty when the server answers; else why not.
    std::string start()
    {
        const QString pulseaudio = tool("pulseaudio"), pactl = tool("pactl");
        if (pulseaudio.isEmpty() || pactl.isEmpty())
            return "pulseaudio or pactl is missing: scripts/test installs pulseaudio and pulseaudio-utils";
        for (const char *sub : {"run", "home", "state", "config"})
            if (!QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub))) return "cannot make the server's folders";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        addTo(env);
        env.remove(QStringLiteral("PULSE_SERVER"));
        // The server keeps its cookie and state in the test's folder, not the user's.
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(dir + QStringLiteral("/pulse.out"));
        // -n: none of the system's start-up script, only the two modules
        // below; as root the server warns and runs, without --system.
        server.start(pulseaudio, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                                  QStringLiteral("--exit-idle-time=30"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=info"),
                                  QStringLiteral("--log-target=file:") + log(),
                                  QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket(),
                                  QStringLiteral("--load=module-null-sink sink_name=korvalden_test rate=44100 channels=1")});
        if (!server.waitForStarted(10000)) return "pulseaudio did not start: " + server.errorString().toStdString();
        for (int i = 0; i < 100; i++) {
            if (server.state() == QProcess::NotRunning) break;
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(pactl, {QStringLiteral("--server=") + address(), QStringLiteral("info")});
            if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return {};
            QThread::msleep(100);
        }
        QFile out(dir + QStringLiteral("/pulse.out")), log(this->log());
        std::string text;
        if (out.open(QIODevice::ReadOnly)) text += out.readAll().toStdString();
        if (log.open(QIODevice::ReadOnly)) text += log.readAll().right(2000).toStdString();
        return "the server never answered:\n" + text;
    }

private:
    QString dir;
    QProcess server;
};

// The sink's monitor as 16-bit samples, recorded until stop.
class Recorder {
public:
    Recorder(const SoundServer &server, const QString &file) : file(file)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        server.addTo(env);
        parec.setProcessEnvironment(env);
        parec.setStandardOutputFile(file);
        parec.setStandardErrorFile(file + QStringLiteral(".err"));
        parec.start(tool("parec"), {QStringLiteral("--device=korvalden_test.monitor"), QStringLiteral("--format=s16le"),
                                    QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                    QStringLiteral("--latency-msec=20")});
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    bool started() { return parec.waitForStarted(10000); }
    // Waits until the recording has grown by the seconds of sound (the
    // monitor goes on in silence), or a few seconds have passed.
    void recordFurther(double seconds)
    {
        const qint64 until = QFileInfo(file).size() + qint64(seconds * kRate) * 2;
        QElapsedTimer clock;
        clock.start();
        while (parec.state() == QProcess::Running && QFileInfo(file).size() < until && clock.elapsed() < 5000)
            QThread::msleep(10);
    }
    std::vector<std::int16_t> stop()
    {
        if (parec.state() != QProcess::NotRunning) {
            parec.terminate();
            if (!parec.waitForFinished(5000)) parec.kill();
            parec.waitForFinished(2000);
        }
        QFile f(file);
        std::vector<std::int16_t> samples;
        if (!f.open(QIODevice::ReadOnly)) return samples;
        const QByteArray raw = f.readAll();
        samples.resize(std::size_t(raw.size()) / 2);
        std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
        return samples;
    }

private:
    QString file;
    QProcess parec;
};

struct Stretch {
    std::size_t begin = 0, end = 0; // samples
    std::size_t length() const { return end - begin; }
};

// The stretches of sound, split where at least 0.2 s of silence lies between.
std::vector<Stretch> stretchesOfSound(const std::vector<std::int16_t> &s)
{
    std::vector<Stretch> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) i++;
        if (i == s.size()) break;
        Stretch st{i, i};
        std::size_t zeros = 0;
        for (; i < s.size() && zeros < kSeparator; i++) {
            zeros = s[i] == 0 ? zeros + 1 : 0;
            if (s[i] != 0) st.end = i + 1;
        }
        out.push_back(st);
    }
    return out;
}

struct Verdict {
    std::size_t longestSilence = 0, silences = 0; // runs of zeros of 1 ms or more
    double pitch = 0.0;
};

// The first 8 s of a stretch: its runs of zero samples and its pitch by
// rising zero crossings.
Verdict judge(const std::vector<std::int16_t> &s, std::size_t begin)
{
    Verdict v;
    std::size_t run = 0;
    int rising = 0;
    const std::size_t end = begin + kJudged;
    for (std::size_t i = begin; i < end; i++) {
        run = s[i] == 0 ? run + 1 : 0;
        if (run == kGapLimit) v.silences++;
        if (run > v.longestSilence) v.longestSilence = run;
        if (i > begin && s[i - 1] < 0 && s[i] >= 0) rising++;
    }
    v.pitch = double(rising) * kRate / double(kJudged);
    return v;
}

struct ProgramRun {
    QString stderrText;
    std::vector<std::int16_t> samples;
};

class HostSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // A server that cannot be had fails the test: it must not pass unheard.
        const std::string why = server.start();
        ASSERT_TRUE(why.empty()) << why;
        ASSERT_FALSE(tool("parec").isEmpty()) << "parec is missing: scripts/test installs pulseaudio-utils";
        disk = makeToneDisk(home.path());
        ASSERT_FALSE(disk.empty()) << "the tone floppy could not be made (mtools)";
    }

    // Settings of the program's own; the update check goes to a closed local port.
    void writeSettings(const QByteArray &extra)
    {
        QDir(home.path()).mkpath(QStringLiteral("cfg/Korvalden"));
        QFile conf(home.filePath(QStringLiteral("cfg/Korvalden/Korvalden.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nUpdateManifestURL=http://127.0.0.1:9/version.json\n" + extra);
    }

    ProgramRun runProgram(const QString &name, const QStringList &automation, bool record = true)
    {
        ProgramRun run;
        const QString out = QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/host-sound-") + name;
        Recorder recorder(server, out + QStringLiteral(".raw"));
        if (record && !recorder.started()) {
            ADD_FAILURE() << "parec did not start";
            return run;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        server.addTo(env);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("cfg")));
        for (const QString &kv : automation) env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(out + QStringLiteral(".stdout"));
        program.setStandardErrorFile(out + QStringLiteral(".stderr"));
        program.start(QStringLiteral(KORVALDEN_BINARY), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        EXPECT_TRUE(program.waitForFinished(90000)) << "the program did not quit by itself";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        recorder.recordFurther(0.3); // the server's last block reaches the monitor
        run.samples = recorder.stop();
        QFile err(out + QStringLiteral(".stderr"));
        if (err.open(QIODevice::ReadOnly)) run.stderrText = QString::fromUtf8(err.readAll());
        return run;
    }

    // The last stretch of tone must last 8 s and be whole and in tune; in
    // the sanitizer build, tone must come through.
    void expectWholeTone(const ProgramRun &run, std::size_t stretchesAtLeast)
    {
        const std::vector<Stretch> tone = stretchesOfSound(run.samples);
        std::string seen;
        for (const Stretch &s : tone)
            seen += " [" + std::to_string(double(s.begin) / kRate) + " s, " + std::to_string(double(s.length()) / kRate) + " s]";
        if (!realtime::kKept) {
            EXPECT_FALSE(tone.empty()) << "no tone reached the sink in " << run.samples.size() << " samples";
            std::printf("[ sound    ] %zu stretches:%s (timing not judged in the sanitizer build)\n", tone.size(), seen.c_str());
            return;
        }
        ASSERT_GE(tone.size(), stretchesAtLeast) << "stretches of tone:" << seen;
        const Stretch &last = tone.back();
        const std::size_t begin = last.begin;
        ASSERT_GE(last.end, begin + kJudged) << "the tone lasted less than 8 s:" << seen;
        const Verdict v = judge(run.samples, begin);
        EXPECT_EQ(v.silences, 0u) << "runs of 1 ms or more of silence in 8 s; the longest " << v.longestSilence
                                  << " samples";
        EXPECT_NEAR(v.pitch, kTonePitch, kTonePitch * 0.002) << "the tone's pitch";
        std::printf("[ sound    ] %zu stretches:%s; judged from %.2f s: longest silence %zu samples, pitch %.3f Hz\n",
                    tone.size(), seen.c_str(), double(begin) / kRate, v.longestSilence, v.pitch);
    }

    QTemporaryDir home;
    SoundServer server{home.path() + QStringLiteral("/pulse")};
    std::string disk;
};

// Booted by the automation variables (two hard resets and a start, each a
// stop and start of the sound), then warm-reset in the middle: the tone the
// AUTO program plays again after the reset comes through whole.
TEST_F(HostSound, SteadyToneAfterASoftReset)
{
    writeSettings({});
    const ProgramRun run = runProgram(QStringLiteral("soft-reset"),
                               {QStringLiteral("KORVALDEN_BOOT_TOS=" KORVALDEN_TEST_ROM),
                                QStringLiteral("KORVALDEN_BOOT_DISK=") + QString::fromStdString(disk),
                                QStringLiteral("KORVALDEN_SOFT_RESET_AT=8"), QStringLiteral("KORVALDEN_RUN_SECONDS=24")});
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("[BOOT] reset DOUX")));
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral("running silent"))) << "the server was not found";
    expectWholeTone(run, 2);
}

// Started from remembered settings (the ROM and the floppy of the last run,
// autostart): the tone comes through whole from its start.
TEST_F(HostSound, SteadyToneFromRememberedSettings)
{
    writeSettings("LastTOSBookmark=" KORVALDEN_TEST_ROM "\nLastDiskABookmark=" + QByteArray::fromStdString(disk) + "\n");
    const ProgramRun run = runProgram(QStringLiteral("remembered"), {QStringLiteral("KORVALDEN_RUN_SECONDS=16")});
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral("running silent"))) << "the server was not found";
    expectWholeTone(run, 1);
}

// With no server at the address, the program says once that it runs silent.
TEST_F(HostSound, WithoutAServerTheProgramRunsSilentAndSaysSo)
{
    writeSettings({});
    QStringList env = {QStringLiteral("KORVALDEN_BOOT_TOS=" KORVALDEN_TEST_ROM), QStringLiteral("KORVALDEN_RUN_SECONDS=3"),
                       QStringLiteral("PULSE_SERVER=unix:") + home.filePath(QStringLiteral("no-server"))};
    const ProgramRun run = runProgram(QStringLiteral("no-server"), env, false);
    EXPECT_EQ(run.stderrText.count(QStringLiteral("[AUDIO] No audio output device: running silent\n")), 1) << run.stderrText.toStdString();
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("[BOOT] fin de run")));
}

} // namespace
