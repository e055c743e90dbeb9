// The real korvalden program, started as a user's script would: it boots
// EmuTOS from KORVALDEN_BOOT_TOS, quits by itself after KORVALDEN_RUN_SECONDS
// with exit status 0, and the last frame the video chip handed out (written
// by the video screenshot switch, every frame) shows the EmuTOS desktop.
#include "DesktopJudge.h"
#include "PngWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <string>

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

TEST(KorvaldenProgram, BootsEmuTosAndQuitsOnTheDesktop)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Settings of its own; the update check goes to a closed local port, not the network.
    QDir(home.path()).mkpath(QStringLiteral("Korvalden"));
    QFile conf(home.filePath(QStringLiteral("Korvalden/Korvalden.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[General]\nUpdateManifestURL=http://127.0.0.1:9/version.json\n");
    conf.close();

    const QString shot = QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/korvalden-last-frame.ppm");
    QFile::remove(shot);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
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

} // namespace
