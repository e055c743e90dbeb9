// The emulator model's own run loop at real-time pacing, with the debugger
// closed (whole frames) and open (single instructions in batches, as the
// debugger window asks for): EmuTOS boots to its desktop at full speed, then
// each mode runs for the same wall time. Prints the frames per second and
// the emulated clock of each; paced correctly, both read the machine's own
// rate (50 frames per second, 8.01 MHz on a colour machine).
//
//   debugger-pacing-bench --rom ROM [--seconds S]
#include "app/AtariSTEmulator.h"
#include "app/Settings.h"
#include "machine/atarist_bridge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using zelvor::app::AtariSTEmulator;

struct Speed {
    double framesPerSecond;
    double megahertz;
};

// Lets the loop run for the given wall time, the event loop turning meanwhile.
Speed measure(AtariSTEmulator &model, double seconds)
{
    atarist_handle h = model.handle();
    const std::uint64_t frames0 = atarist_get_frame_count(h), cycles0 = atarist_get_cycles(h);
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < qint64(seconds * 1e9)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    return {double(atarist_get_frame_count(h) - frames0) / elapsed,
            double(atarist_get_cycles(h) - cycles0) / elapsed / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    const char *rom = nullptr;
    double seconds = 10;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rom") && i + 1 < argc) rom = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: debugger-pacing-bench --rom ROM [--seconds S]\n");
            return 2;
        }
    }
    if (!rom || seconds <= 0) {
        std::fprintf(stderr, "usage: debugger-pacing-bench --rom ROM [--seconds S]\n");
        return 2;
    }
    // The user's settings stay out of it: a private folder, sound off.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalden"));
    QCoreApplication::setApplicationName(QStringLiteral("KorvaldenBench"));
    zelvor::app::settings::write(zelvor::app::settings::kAudioEnabled, false);

    AtariSTEmulator model;
    if (!model.handle() || !model.loadROM(QString::fromLocal8Bit(rom))) {
        std::fprintf(stderr, "cannot load %s\n", rom);
        return 1;
    }
    model.setFullSpeed(true);
    model.hardReset();
    model.startRunning();
    while (atarist_get_frame_count(model.handle()) < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    model.setFullSpeed(false);

    const Speed closed = measure(model, seconds);
    // What opening the debugger window does to the machine.
    model.setDebuggerOpen(true);
    atarist_set_debugger_active(true);
    const Speed open = measure(model, seconds);
    model.setDebuggerOpen(false);
    atarist_set_debugger_active(false);
    model.stop();

    std::printf("debugger closed: %6.2f frames/s  %5.3f MHz\n", closed.framesPerSecond, closed.megahertz);
    std::printf("debugger open:   %6.2f frames/s  %5.3f MHz\n", open.framesPerSecond, open.megahertz);
    std::printf("open / closed:   %6.3f\n", open.framesPerSecond / closed.framesPerSecond);
    return 0;
}
