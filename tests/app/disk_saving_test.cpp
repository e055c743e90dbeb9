// A floppy's changes that cannot go back to its file: every failed
// write-back (at an eject, between frames, at the end) is said at the top of
// the window with the file, the reason and where the changes are; an image
// changed on the host is kept and the machine's version goes beside it; at
// the end the user may try again, quit without the changes or stay, and the
// end of the run names each lost disk on standard error with exit status 1.
#include "AppTestSupport.h"
#include "AutoFloppy.h"

#include "AtariSTEmulator.h"
#include "HostPath.h"
#include "Settings.h"
#include "machine/AtariST.h"
#include "machine/Logger.h"
#include "shell/AtariSTApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <QProcess>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

using apptest::pumpUntil;
using zelvor::app::AtariSTApp;
using zelvor::app::AtariSTEmulator;
namespace settings = zelvor::app::settings;
namespace hostpath = zelvor::app::hostpath;

const QByteArray kSector(512, char(0x5A));

// The guest's write, made as the floppy controller makes it, under the lock
// that keeps the emulation thread out.
void writeSector(atarist_handle h, int drive)
{
    auto *st = reinterpret_cast<zelvor::AtariST *>(h);
    std::lock_guard<std::recursive_mutex> hold(st->lock);
    ASSERT_TRUE(st->drive(drive)->writeSector(0, 0, 2, reinterpret_cast<const std::uint8_t *>(kSector.constData())));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What f writes on standard error.
QString standardError(const std::function<void()> &f)
{
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE *capture = std::tmpfile();
    dup2(fileno(capture), 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    QByteArray text;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;) text.append(buf, qsizetype(n));
    std::fclose(capture);
    return QString::fromUtf8(text);
}

// disks/disk.st in a folder of its own; the folder can be made unreachable
// (moved away, a plain file in its place) and put back, which fails every
// write-back as it would for a root user too.
class DiskSaving : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        settings::write(settings::kUpdateManifestURL, QStringLiteral("http://127.0.0.1:9/version.json"));
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("disks")));
        ASSERT_TRUE(apptest::writeBlankFloppy(disk));
        blank = readAll(disk);
    }
    void TearDown() override { QSettings().clear(); }

    void breakFolder()
    {
        ASSERT_TRUE(QDir(home.path()).rename(QStringLiteral("disks"), QStringLiteral("moved")));
        ASSERT_TRUE(apptest::writeFile(folder, "x"));
    }
    void mendFolder()
    {
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir(home.path()).rename(QStringLiteral("moved"), QStringLiteral("disks")));
    }
    // A blank image whose path is the longest the system takes: it opens,
    // but a temporary file's name beside it would be too long. Empty when it
    // cannot be made.
    QString deepImage()
    {
        const int longest = 4095;
        QString deep = home.path();
        while (deep.size() + 1 + 200 + 5 <= longest) {
            deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
            if (!QDir().mkdir(deep)) return {};
        }
        deep += QLatin1Char('/') + QString(longest - int(deep.size()) - 1 - 3, QLatin1Char('x')) + QStringLiteral(".st");
        return deep.toUtf8().size() == longest && apptest::writeBlankFloppy(deep) ? deep : QString();
    }
    // The blank image with the guest's write, as it is after a write-back.
    QByteArray changed() const { return blank.left(512) + kSector + blank.mid(1024); }
    std::unique_ptr<AtariSTApp> application() { return std::make_unique<AtariSTApp>(argc, argv); }

    int argc = 1;
    char name[10] = "korvalden";
    char *argv[2] = {name, nullptr};

    QTemporaryDir home;
    // The user's data folder, which the end may put changes in: never the
    // real one.
    apptest::ScopedEnv dataFolder{"XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8()};
    const QString folder = home.filePath(QStringLiteral("disks"));
    const QString disk = folder + QStringLiteral("/disk.st");
    const QString beside = folder + QStringLiteral("/disk (changes made in Korvalden).st");
    QByteArray blank;
};

TEST_F(DiskSaving, EachFailureIsToldWithTheFileTheReasonAndWhereTheChangesAre)
{
    AtariSTEmulator m;
    ASSERT_TRUE(m.handle());
    QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);

    // At an eject the machine keeps the changes and saves them once it can.
    ASSERT_TRUE(m.insertDiskA(disk));
    writeSector(m.handle(), 0);
    breakFolder();
    m.ejectDiskA();
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("The changes to \"disk.st\" could not be saved as it left the drive: its folder is gone "
                             "(Not a directory); the machine keeps them and tries again once the image's folder is "
                             "back where it was"));
    mendFolder();
    ASSERT_TRUE(pumpUntil(60000, [&] { return readAll(disk) == changed(); })) << "saved once the folder is back";
    ASSERT_TRUE(pumpUntil(10000, [&] { return !told.isEmpty(); })) << "the save is not told";
    EXPECT_EQ(told.takeFirst().at(0).toString(), QStringLiteral("The changes to \"disk.st\" are saved in it at last"));

    // Between frames, while the machine runs: told once, though the idle
    // write-back tries again after every idle spell; the changes stay.
    ASSERT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    m.hardReset();
    ASSERT_TRUE(m.insertDiskA(disk));
    m.setFullSpeed(true);
    m.startRunning();
    // The folder goes first: at full speed the idle write-back may come
    // between two lines of the test.
    breakFolder();
    writeSector(m.handle(), 0);
    ASSERT_TRUE(pumpUntil(60000, [&] { return !told.isEmpty(); })) << "nothing told";
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("The changes to \"disk.st\" in drive A could not be saved: its folder is gone (Not a "
                             "directory); they stay in the drive, and the machine saves them once the image's folder "
                             "is back where it was"));
    const quint64 frames = atarist_get_frame_count(m.handle()) + quint64(10 * atarist_get_frame_rate(m.handle()));
    ASSERT_TRUE(pumpUntil(60000, [&] { return atarist_get_frame_count(m.handle()) >= frames; }));
    EXPECT_TRUE(told.isEmpty()) << "told again: " << told.value(0).value(0).toString().toStdString();
    mendFolder();
    ASSERT_TRUE(pumpUntil(60000, [&] { return readAll(disk) == changed(); })) << "the next idle write-back saves them";
    ASSERT_TRUE(pumpUntil(10000, [&] { return !told.isEmpty(); })) << "the save is not told";
    EXPECT_EQ(told.takeFirst().at(0).toString(), QStringLiteral("The changes to \"disk.st\" are saved in it at last"));
    EXPECT_TRUE(told.isEmpty());

    // Changed on the host meanwhile: the host's file stays, the machine's
    // version goes beside it, and the drive and the next start go on with it.
    ASSERT_TRUE(apptest::writeBlankFloppy(disk));
    writeSector(m.handle(), 0);
    ASSERT_TRUE(pumpUntil(60000, [&] { return !told.isEmpty(); })) << "nothing told";
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("\"disk.st\" was changed on the host while it was in a drive: it is left as it is, and the "
                             "machine's changes are saved beside it as \"disk (changes made in Korvalden).st\", which "
                             "drive A now holds"));
    m.stop();
    EXPECT_EQ(readAll(disk), blank);
    EXPECT_EQ(readAll(beside), changed());
    EXPECT_EQ(m.diskAPath(), beside);
    EXPECT_EQ(settings::readPath(settings::kDiskABookmark), beside);
}

// A scripted end, a signal or the window's close: the end of the run names
// on standard error each disk whose changes did not reach their file, and
// answers 1; changes their file cannot take go to the user's data folder,
// the last place left, and the end names that file.
TEST_F(DiskSaving, EndOfRunNamesLostChangesAndAnswersOne)
{
    std::unique_ptr<AtariSTApp> made = application();
    AtariSTApp &app = *made;
    AtariSTEmulator *m = app.emulator();
    ASSERT_TRUE(QFile::setPermissions(disk, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(m->insertDiskA(disk));
    writeSector(m->handle(), 0);
    int status = -1;
    EXPECT_EQ(standardError([&] { status = app.endRun(0); }), QString()) << "saved: nothing to say";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readAll(disk), changed());

    writeSector(m->handle(), 0);
    breakFolder();
    {
        // No data folder either: XDG_DATA_HOME a file, the home under one.
        const QString file = home.filePath(QStringLiteral("plain"));
        ASSERT_TRUE(apptest::writeFile(file, "x"));
        apptest::ScopedEnv xdg("XDG_DATA_HOME", file.toUtf8()), homeVar("HOME", (file + QStringLiteral("/home")).toUtf8());
        const QString err = standardError([&] { status = app.endRun(0); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, QStringLiteral("Korvalden: the changes to %1 could not be saved: its folder is gone (Not a "
                                      "directory); no data folder takes them: %2/Korvalden cannot be made (Not a "
                                      "directory); %2/home cannot be made (Not a directory)\n")
                           .arg(disk, file))
            << "each reason";
    }
    const QString rescued = home.filePath(QStringLiteral("data/Korvalden/disk (changes made in Korvalden).st"));
    const QString err = standardError([&] { status = app.endRun(0); });
    EXPECT_EQ(status, 1) << "not saved in its own file";
    EXPECT_EQ(err, QStringLiteral("Korvalden: %1 cannot take the machine's changes (its folder is gone (Not a "
                                  "directory)): it is left as it is, and they are saved as %2\n")
                       .arg(disk, rescued));
    EXPECT_EQ(readAll(rescued), changed());
    EXPECT_EQ(QFileInfo(rescued).permissions() & 0x0077, 0) << "as the mode-600 image: no more open";
    EXPECT_EQ(m->diskAPath(), rescued) << "the drive and the next start go on with it";
    standardError([&] { status = app.endRun(3); });
    EXPECT_EQ(status, 3) << "a status the run already had stays";
    mendFolder();

    // Saved in the user's data folder instead: said with both paths, and
    // nothing is lost.
    QTemporaryDir dataHome;
    apptest::ScopedEnv data("XDG_DATA_HOME", dataHome.path().toUtf8());
    const QString deep = deepImage();
    ASSERT_FALSE(deep.isEmpty());
    ASSERT_TRUE(m->insertDiskA(deep));
    writeSector(m->handle(), 0);
    const QString kept = dataHome.path() + QStringLiteral("/Korvalden/%1 (changes made in Korvalden).st")
                                               .arg(QFileInfo(deep).completeBaseName());
    EXPECT_EQ(standardError([&] { status = app.endRun(0); }),
              QStringLiteral("Korvalden: %1 cannot take the machine's changes (no temporary file can be made beside it "
                             "(File name too long)): it is left as it is, and they are saved as %2\n")
                  .arg(deep, kept));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readAll(kept), changed());
}

// Closing the window with a disk that cannot be saved asks: Cancel stays
// (and runs on), Try Again after the file is mended saves and closes, Quit
// Without Saving closes and leaves the image as it was.
TEST_F(DiskSaving, ClosingTheWindowAsksAboutADiskThatCannotBeSaved)
{
    // Answers the question the next close asks with the button named so,
    // doing first what before asks; the question's text is kept.
    QString question;
    auto answer = [&](const QString &button, std::function<void()> before = {}) {
        question.clear();
        QTimer::singleShot(0, [&, button, before] {
            ASSERT_TRUE(pumpUntil(10000, [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            question = box->text() + QLatin1Char('\n') + box->informativeText();
            box->grab().save(QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/quit-question.png"));
            if (before) before();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button) b->click();
        });
    };
    {
        std::unique_ptr<AtariSTApp> app = application();
        AtariSTEmulator *m = app->emulator();
        ASSERT_TRUE(m->loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
        m->hardReset();
        ASSERT_TRUE(m->insertDiskA(disk));
        app->mainWindow()->show();
        m->startRunning();
        breakFolder(); // before the write, which the idle write-back could otherwise save
        writeSector(m->handle(), 0);

        answer(QStringLiteral("Cancel"));
        EXPECT_FALSE(app->mainWindow()->close());
        EXPECT_EQ(question, QStringLiteral("The changes to these disks could not be saved:\n") + disk +
                                QStringLiteral(": its folder is gone (Not a directory)\n\nPut the image's folder "
                                               "back where it was, then try again."))
            << "the advice fits the reason";
        EXPECT_TRUE(app->mainWindow()->isVisible());
        EXPECT_TRUE(m->isRunning()) << "the machine runs on";

        answer(QStringLiteral("Try Again"), [this] { mendFolder(); });
        EXPECT_TRUE(app->mainWindow()->close());
        EXPECT_FALSE(question.isEmpty());
        EXPECT_FALSE(m->isRunning());
        EXPECT_EQ(readAll(disk), changed());
    }
    ASSERT_TRUE(apptest::writeBlankFloppy(disk));
    std::unique_ptr<AtariSTApp> app = application();
    ASSERT_TRUE(app->emulator()->insertDiskA(disk));
    app->mainWindow()->show();
    writeSector(app->emulator()->handle(), 0);
    breakFolder();
    answer(QStringLiteral("Quit Without Saving"));
    EXPECT_TRUE(app->mainWindow()->close());
    EXPECT_FALSE(question.isEmpty());
    int status = -1;
    standardError([&] { status = app->endRun(0); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/Korvalden")))) << "the user dropped them: none kept";
    mendFolder();
    EXPECT_EQ(readAll(disk), blank);
}

// A disk ejected with changes its file cannot take: the machine keeps them
// and tries again, which the window says once; closing the window asks
// about that disk as about one in a drive, and Try Again once the folder is
// back saves it.
TEST_F(DiskSaving, ClosingTheWindowAsksAboutAnEjectedDiskTheMachineKeeps)
{
    std::unique_ptr<AtariSTApp> app = application();
    AtariSTEmulator *m = app->emulator();
    QSignalSpy told(m, &AtariSTEmulator::mediumRefused);
    ASSERT_TRUE(m->insertDiskA(disk));
    app->mainWindow()->show();
    writeSector(m->handle(), 0);
    breakFolder();
    m->ejectDiskA();
    EXPECT_FALSE(m->diskAInserted());
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("The changes to \"disk.st\" could not be saved as it left the drive: its folder is gone "
                             "(Not a directory); the machine keeps them and tries again once the image's folder is "
                             "back where it was"));
    // The machine standing still tries again after a spell: not told again.
    auto failures = [] {
        int n = 0;
        for (const std::string &l : zelvor::Logger::instance().lines())
            n += l.find("Write-back failed: ") != std::string::npos;
        return n;
    };
    const int before = failures();
    ASSERT_TRUE(pumpUntil(60000, [&] { return failures() > before; })) << "not tried again";
    ASSERT_TRUE(pumpUntil(10000, [&] { return !atarist_write_back_failure_waiting(m->handle()); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.isEmpty()) << "told again: " << told.value(0).value(0).toString().toStdString();

    QString question;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pumpUntil(10000, [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        question = box->text() + QLatin1Char('\n') + box->informativeText();
        mendFolder();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("Try Again")) b->click();
    });
    EXPECT_TRUE(app->mainWindow()->close());
    EXPECT_EQ(question, QStringLiteral("The changes to these disks could not be saved:\n") + disk +
                            QStringLiteral(": its folder is gone (Not a directory)\n\nPut the image's folder "
                                           "back where it was, then try again."));
    EXPECT_EQ(readAll(disk), changed());
}

// Each notice says what happened, once: a change refused for a disk that
// cannot be saved says so in one line; an eject whose write-back fails in
// the middle of a change says the changes are kept and tried again, which
// they are; a file too deep for a temporary file beside it gets the
// changes in the user's data folder, told with the path, and the drive and
// the next start go on with that file.
TEST_F(DiskSaving, EachNoticeSaysWhatHappenedOnce)
{
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    apptest::ScopedEnv data("XDG_DATA_HOME", dataHome.path().toUtf8());
    // The machine stands still until the change has ended: a running TOS
    // could see the disk go, and so end the change, before the reset does.
    settings::write(settings::kAutostart, false);
    AtariSTEmulator m;
    ASSERT_TRUE(m.handle());
    QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);
    ASSERT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    m.hardReset(); // TOS may hold buffers of what goes in from now on
    ASSERT_FALSE(m.isRunning());
    const QString other = home.filePath(QStringLiteral("other.st"));
    ASSERT_TRUE(apptest::writeBlankFloppy(other));

    ASSERT_TRUE(m.insertDiskA(disk));
    writeSector(m.handle(), 0);
    breakFolder();
    EXPECT_FALSE(m.insertDiskA(other));
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("Could not insert \"other.st\" in drive A: Disk A stays in: its changes cannot be saved to "
                             "%1: its folder is gone (Not a directory)")
                  .arg(disk));

    m.ejectDiskA();
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("The changes to \"disk.st\" could not be saved yet: its folder is gone (Not a "
                             "directory); the machine keeps them and tries again once TOS has seen the disk go"));
    mendFolder();
    m.hardReset(); // ends the change
    EXPECT_EQ(readAll(disk), changed());
    m.tellWriteBackFailures();
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(), QStringLiteral("The changes to \"disk.st\" are saved in it at last"));
    EXPECT_FALSE(atarist_write_back_failure_waiting(m.handle()));

    const QString deep = deepImage();
    ASSERT_FALSE(deep.isEmpty());
    ASSERT_TRUE(m.insertDiskA(deep));
    m.setFullSpeed(true);
    m.startRunning();
    writeSector(m.handle(), 0);
    ASSERT_TRUE(pumpUntil(60000, [&] { return !told.isEmpty(); })) << "nothing told";
    m.stop();
    const QString kept = dataHome.path() + QStringLiteral("/Korvalden/%1 (changes made in Korvalden).st")
                                               .arg(QFileInfo(deep).completeBaseName());
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("\"%1\" cannot take the machine's changes: no temporary file can be made beside it (File "
                             "name too long); it is left as it is, and they are saved as \"%2\", which drive A now "
                             "holds")
                  .arg(QFileInfo(deep).fileName(), kept));
    EXPECT_EQ(readAll(kept), changed());
    EXPECT_EQ(readAll(deep), blank);
    EXPECT_EQ(m.diskAPath(), kept);
    EXPECT_EQ(settings::readPath(settings::kDiskABookmark), kept);
    EXPECT_FALSE(atarist_write_back_failure_waiting(m.handle()));
}

// An image whose changes went to the data folder in this run goes in again
// as the file that holds them, which the window says once; the drive and
// the next start go on with that file.
TEST_F(DiskSaving, AnImageWhoseChangesMovedGoesInAgainAsTheirFile)
{
    AtariSTEmulator m;
    ASSERT_TRUE(m.handle());
    const QString deep = deepImage();
    ASSERT_FALSE(deep.isEmpty());
    ASSERT_TRUE(m.insertDiskA(deep));
    writeSector(m.handle(), 0);
    QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);
    m.ejectDiskA();
    ASSERT_EQ(told.count(), 1) << "the changes went elsewhere";
    told.clear();
    const QString kept = home.filePath(QStringLiteral("data/Korvalden/%1 (changes made in Korvalden).st"))
                             .arg(QFileInfo(deep).completeBaseName());
    ASSERT_TRUE(m.insertDiskA(deep));
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(),
              QStringLiteral("\"%1\" goes in as \"%2\", which holds the changes made to it in this run")
                  .arg(QFileInfo(deep).fileName(), kept));
    EXPECT_EQ(m.diskAPath(), kept);
    EXPECT_EQ(settings::readPath(settings::kDiskABookmark), kept);
    EXPECT_EQ(readAll(kept), changed());
}

// A machine that stands still writes its changes back at once, and one
// under the debugger within the five seconds of a running one: nothing else
// would save them before a kill.
struct StillCase {
    const char *label;
    std::function<void(AtariSTEmulator &)> state;
    int withinMs;
};

class DiskSavingWhile : public DiskSaving, public ::testing::WithParamInterface<StillCase> {};

TEST_P(DiskSavingWhile, ChangesReachTheFile)
{
    AtariSTEmulator m;
    ASSERT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
    ASSERT_TRUE(m.insertDiskA(disk));
    m.hardReset(); // the controller has the disk at once
    GetParam().state(m);
    writeSector(m.handle(), 0);
    EXPECT_TRUE(pumpUntil(GetParam().withinMs, [&] { return readAll(disk) == changed(); }))
        << "not written back within " << GetParam().withinMs << " ms";
    m.stop();
}

INSTANTIATE_TEST_SUITE_P(
    States, DiskSavingWhile,
    ::testing::Values(StillCase{"paused",
                                [](AtariSTEmulator &m) {
                                    m.startRunning();
                                    m.stop();
                                },
                                1500},
                      StillCase{"stepped",
                                [](AtariSTEmulator &m) {
                                    m.startRunning();
                                    m.step();
                                },
                                1500},
                      StillCase{"running_under_the_debugger",
                                [](AtariSTEmulator &m) {
                                    m.setDebuggerOpen(true);
                                    m.startRunning();
                                },
                                8000},
                      StillCase{"running", [](AtariSTEmulator &m) { m.startRunning(); }, 8000}),
    [](const ::testing::TestParamInfo<StillCase> &info) { return std::string(info.param.label); });

// What fsck.fat finds wrong with the FAT file system in the bytes, or empty.
std::string fsckProblems(const QByteArray &image, const QString &scratch)
{
    const QString file = scratch + QStringLiteral("/check.st");
    if (!apptest::writeFile(file, image)) return "the copy could not be written";
    QProcess fsck;
    fsck.start(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), file});
    fsck.setProcessChannelMode(QProcess::MergedChannels);
    if (!fsck.waitForFinished(30000)) return "fsck.fat did not run";
    return fsck.exitCode() == 0 ? std::string() : fsck.readAllStandardOutput().toStdString();
}

// Steps the machine, instruction by instruction, to a write after which the
// floppy as it stands is no sound file system (the middle of a folder's
// making); what fsck.fat found then, empty when no write did that.
std::string stepToAHalfMadeDisk(atarist_handle h, zelvor::FloppyDisk *floppy, const QString &scratch)
{
    std::string half;
    for (int step = 0; step < 20000000 && half.empty(); step++) {
        const std::uint64_t writes = floppy->writeCount;
        atarist_cpu_step(h);
        if (floppy->writeCount == writes) continue;
        half = fsckProblems(QByteArray(reinterpret_cast<const char *>(floppy->data.get()), qsizetype(floppy->size)),
                            scratch);
    }
    return half;
}

// Boots EmuTOS on a floppy with the AUTO program, runs until it has written.
zelvor::FloppyDisk *bootMakingFolders(AtariSTEmulator &m, const std::string &image)
{
    if (!m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)) || !m.insertDiskA(QString::fromStdString(image))) return nullptr;
    m.hardReset();
    m.stop(); // the autostart's loop: the steps the test makes are the only ones
    atarist_handle h = m.handle();
    zelvor::FloppyDisk *floppy = reinterpret_cast<zelvor::AtariST *>(h)->drive(0);
    // The machine runs here, on this thread, without the model's loop.
    atarist_resume(h);
    for (int i = 0; i < 3000 && floppy->writeCount == 0; i++) atarist_run_frame(h);
    return floppy->writeCount ? floppy : nullptr;
}

// A quit at the moment the guest's GEMDOS call has written part of a new
// folder (its directory entry, its FAT or its first cluster; the AUTO
// program makes one after another) saves the whole call: the machine runs
// on until the call is over, as it would for another few milliseconds.
TEST_F(DiskSaving, AQuitInTheMiddleOfTheGuestsDiskWorkSavesTheWholeOfIt)
{
    if (QProcess::execute(QStringLiteral("fsck.fat"), {QStringLiteral("--help")}) < 0) GTEST_SKIP() << "no fsck.fat";
    const std::string image =
        autofloppy::make(home.filePath(QStringLiteral("auto")).toStdString(), KORVALDEN_FIXTURE_DIR "/make_folders.bin",
                         "MKF.PRG");
    ASSERT_FALSE(image.empty());
    AtariSTEmulator m;
    zelvor::FloppyDisk *floppy = bootMakingFolders(m, image);
    ASSERT_NE(floppy, nullptr) << "the AUTO program never wrote";
    atarist_handle h = m.handle();
    const std::string half = stepToAHalfMadeDisk(h, floppy, home.path());
    ASSERT_FALSE(half.empty()) << "no write left the disk half made";
    EXPECT_NE(atarist_cpu_get_sr(h) & 0x2000, 0) << "inside the GEMDOS call";
    EXPECT_TRUE(m.writeBackForQuit().isEmpty());
    EXPECT_EQ(fsckProblems(readAll(QString::fromStdString(image)), home.path()), "")
        << "the quit saved the disk half made, as it stood: " << half;
}

// A quit the user cancels after a failed save, while the paused guest is
// in the middle of its disk call: the machine stays where it stood, to the
// cycle. The call is finished only once the quit goes on.
TEST_F(DiskSaving, ACancelledQuitLeavesThePausedMachineWhereItStood)
{
    const std::string image =
        autofloppy::make(folder.toStdString(), KORVALDEN_FIXTURE_DIR "/make_folders.bin", "MKF.PRG");
    ASSERT_FALSE(image.empty());
    std::unique_ptr<AtariSTApp> app = application();
    AtariSTEmulator *m = app->emulator();
    zelvor::FloppyDisk *floppy = bootMakingFolders(*m, image);
    ASSERT_NE(floppy, nullptr) << "the AUTO program never wrote";
    app->mainWindow()->show();
    atarist_handle h = m->handle();
    // On, on this thread, to a sector the guest has just written inside its
    // GEMDOS call, and paused there.
    const std::uint64_t writes = floppy->writeCount;
    for (int step = 0; step < 20000000 && floppy->writeCount == writes; step++) atarist_cpu_step(h);
    atarist_pause(h);
    ASSERT_GT(floppy->writeCount, writes);
    ASSERT_NE(atarist_cpu_get_sr(h) & 0x2000, 0) << "inside the GEMDOS call";
    breakFolder();
    const std::uint32_t pc = atarist_cpu_get_pc(h);
    const std::uint64_t cycles = atarist_get_cycles(h);

    QString question;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pumpUntil(10000, [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        question = box->informativeText();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("Cancel")) b->click();
    });
    EXPECT_FALSE(app->mainWindow()->close());
    EXPECT_TRUE(question.startsWith(QString::fromStdString(image))) << question.toStdString();
    EXPECT_FALSE(m->isRunning());
    EXPECT_EQ(atarist_get_cycles(h), cycles) << "the machine ran on under the question";
    EXPECT_EQ(atarist_cpu_get_pc(h), pc);
    // The end, once the quit goes on, lets the guest finish its call.
    mendFolder();
    m->writeBackForQuit();
    EXPECT_EQ(atarist_cpu_get_sr(h) & 0x2000, 0) << "still inside the GEMDOS call at the end";
}

// The image holds only what finished GEMDOS calls left, for a program in user
// mode and for one that calls GEMDOS from supervisor mode (never back in
// user mode, so the CPU's mode says nothing of the call). At a half-made
// moment: the quit runs the call to its return and saves it whole; or the
// machine stands still there (paused, stepped, at a breakpoint), its still
// write-back leaves the file as the last finished call left it, which is
// what a kill then finds, and the quit later still saves the whole call.
struct MidCall {
    const char *name;
    const char *program;
    bool stillFirst; // the still write-back, then a kill's look at the file, before the quit
};

void PrintTo(const MidCall &c, std::ostream *os) { *os << c.name; }

class DiskSavingMidCall : public DiskSaving, public ::testing::WithParamInterface<MidCall> {};

TEST_P(DiskSavingMidCall, TheFileOnlyEverHoldsAFinishedCall)
{
    const MidCall &c = GetParam();
    if (QProcess::execute(QStringLiteral("fsck.fat"), {QStringLiteral("--help")}) < 0) GTEST_SKIP() << "no fsck.fat";
    const std::string image = autofloppy::make(home.filePath(QStringLiteral("auto")).toStdString(),
                                               std::string(KORVALDEN_FIXTURE_DIR "/") + c.program, "MKF.PRG");
    ASSERT_FALSE(image.empty());
    const QString file = QString::fromStdString(image);
    AtariSTEmulator m;
    zelvor::FloppyDisk *floppy = bootMakingFolders(m, image);
    ASSERT_NE(floppy, nullptr) << "the AUTO program never wrote";
    atarist_handle h = m.handle();
    // Some folders first, each call's work in the file.
    for (int i = 0; i < 50; i++) atarist_run_frame(h);
    atarist_write_back_idle_disks(h, true);
    const std::string half = stepToAHalfMadeDisk(h, floppy, home.path());
    ASSERT_FALSE(half.empty()) << "no write left the disk half made";
    EXPECT_NE(atarist_cpu_get_sr(h) & 0x2000, 0) << "inside the GEMDOS call";
    if (c.stillFirst) {
        atarist_write_back_idle_disks(h, true);
        EXPECT_TRUE(floppy->modified) << "the still write-back took the half-made call";
        EXPECT_EQ(fsckProblems(readAll(file), home.path()), "") << "a kill now finds the disk half made: " << half;
    }
    EXPECT_TRUE(atarist_finish_disk_work(h)) << "the GEMDOS call did not return";
    EXPECT_TRUE(m.writeBackForQuit().isEmpty());
    EXPECT_FALSE(floppy->modified);
    EXPECT_EQ(fsckProblems(readAll(file), home.path()), "") << "the quit saved the disk half made: " << half;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DiskSavingMidCall,
    ::testing::Values(MidCall{"quit_from_supervisor_mode", "make_folders_super.bin", false},
                      MidCall{"still_then_quit_in_user_mode", "make_folders.bin", true},
                      MidCall{"still_then_quit_from_supervisor_mode", "make_folders_super.bin", true}),
    [](const ::testing::TestParamInfo<MidCall> &info) { return std::string(info.param.name); });

// A host tool changed the image just before the quit: closing the window
// says which file holds the machine's changes before it closes, and the
// next start puts that file into the drive.
TEST_F(DiskSaving, ClosingTheWindowTellsWhereTheChangesToADiskChangedOnTheHostWent)
{
    std::unique_ptr<AtariSTApp> app = application();
    AtariSTEmulator *m = app->emulator();
    ASSERT_TRUE(m->insertDiskA(disk));
    app->mainWindow()->show();
    writeSector(m->handle(), 0);
    QByteArray host = blank;
    host[600] = 'h';
    ASSERT_TRUE(apptest::writeFile(disk, host));
    QString told;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pumpUntil(10000, [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }))
            << "nothing told";
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        told = box->text() + QLatin1Char('\n') + box->informativeText();
        box->grab().save(QStringLiteral(KORVALDEN_TEST_OUTPUT_DIR "/quit-kept-beside.png"));
        box->buttons().value(0)->click();
    });
    EXPECT_TRUE(app->mainWindow()->close());
    EXPECT_EQ(told, QStringLiteral("The machine's changes to these disks are kept in other files:\n%1 was changed on the "
                                   "host while it was in a drive: it is left as it is, and the machine's changes are "
                                   "saved beside it as %2")
                        .arg(disk, beside));
    EXPECT_EQ(readAll(disk), host);
    EXPECT_EQ(readAll(beside), changed());
    EXPECT_EQ(settings::readPath(settings::kDiskABookmark), beside) << "the next start takes the host's file";
}

// A disk named in Latin-1 (byte 0xE9, no UTF-8), changed on the host while
// the machine holds changes: the machine's version goes beside it under its
// own name's bytes, the drive and the settings take that file, and the next
// start finds it.
TEST_F(DiskSaving, ADiskNamedInLatin1KeepsItsNameWhereverItsChangesGo)
{
    const QByteArray latin = QFile::encodeName(folder) + "/disqu\xe9.st";
    const QByteArray keptBytes = QFile::encodeName(folder) + "/disqu\xe9 (changes made in Korvalden).st";
    ASSERT_EQ(::rename(QFile::encodeName(disk).constData(), latin.constData()), 0);
    auto bytesOf = [](const QByteArray &path) {
        std::ifstream in(path.constData(), std::ios::binary);
        return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    };
    {
        AtariSTEmulator m;
        ASSERT_TRUE(m.handle());
        QSignalSpy told(&m, &AtariSTEmulator::mediumRefused);
        ASSERT_TRUE(m.insertDiskA(hostpath::fromHost(latin)));
        writeSector(m.handle(), 0);
        // The host writes the file anew: the machine's changes must not go over it.
        std::ofstream(latin.constData(), std::ios::binary | std::ios::trunc).write(blank.constData(), blank.size());
        ASSERT_TRUE(pumpUntil(60000, [&] { return !told.isEmpty(); })) << "nothing told";
        EXPECT_TRUE(told.takeFirst().at(0).toString().contains(hostpath::fromHost("disqu\xe9 (changes made in Korvalden).st")));
        EXPECT_EQ(bytesOf(latin), blank);
        EXPECT_EQ(bytesOf(keptBytes), changed());
        EXPECT_EQ(hostpath::toHost(m.diskAPath()), keptBytes);
        m.stop();
    }
    EXPECT_EQ(QSettings().value(QLatin1String(settings::kDiskABookmark)).toByteArray(), keptBytes);
    AtariSTEmulator next;
    EXPECT_TRUE(atarist_disk_a_inserted(next.handle())) << "the next start takes the kept file";
    EXPECT_EQ(hostpath::toHost(next.diskAPath()), keptBytes);
}

} // namespace
