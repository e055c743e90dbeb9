// New ACSI hard-disk images: their layout (root sector, boot sector, FATs)
// as mtools reads it, the logical sector size per size, refused sizes, the
// old file kept on every failure, and the image mounted under EmuTOS.
#include "AppTestSupport.h"
#include "../ChildReports.h"
#include "AtariSTEmulator.h"
#include "HDDImageCreator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>
#include <QMessageBox>
#include <QFileInfo>
#include <QFileDialog>
#include <QApplication>
#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using zelvor::app::AtariSTEmulator;
using zelvor::app::HDDImageCreator;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::uint32_t big32(const QByteArray &b, int at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}

int little16(const QByteArray &b, int at) { return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8; }

// mtools on the partition that starts at byte 512: its output, or nothing when it fails.
std::optional<QString> mtools(const QString &tool, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct SizeCase {
    int megabytes;
    int logicalSector;
    const char *id;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.megabytes << "MB"; }

class ImageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSize, HasTheLayoutThatMtoolsReads)
{
    const SizeCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.img"));
    EXPECT_EQ(HDDImageCreator::logicalSectorSize(c.megabytes), c.logicalSector);
    ASSERT_TRUE(HDDImageCreator::create(path, c.megabytes));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("new.img")}) << "no temporary file is left";
    const QByteArray image = readFile(path);
    ASSERT_EQ(image.size(), qsizetype(c.megabytes) * 1048576);

    // Root sector: the disk size and one partition from sector 1 to the end.
    EXPECT_EQ(big32(image, 0x1C2), std::uint32_t(c.megabytes) * 2048);
    EXPECT_EQ(std::uint8_t(image[0x1C6]), 0x81);
    EXPECT_EQ(image.mid(0x1C7, 3), QByteArray(c.id));
    EXPECT_EQ(big32(image, 0x1CA), 1u);
    EXPECT_EQ(big32(image, 0x1CE), std::uint32_t(c.megabytes) * 2048 - 1);

    // Boot sector of the partition.
    const QByteArray boot = image.mid(512, c.logicalSector);
    EXPECT_EQ(std::uint8_t(boot[0]), 0x60);
    EXPECT_EQ(std::uint8_t(boot[1]), 0x1C);
    EXPECT_EQ(boot.mid(2, 4), QByteArray("Korv"));
    EXPECT_EQ(little16(boot, 11), c.logicalSector);
    EXPECT_EQ(boot[13], 2);
    EXPECT_EQ(little16(boot, 14), 1);
    EXPECT_EQ(boot[16], 2);
    EXPECT_EQ(little16(boot, 17), 512);
    EXPECT_EQ(little16(boot, 19), (c.megabytes * 2048 - 1) / (c.logicalSector / 512));
    EXPECT_EQ(std::uint8_t(boot[21]), 0xF8);
    EXPECT_EQ(little16(boot, 24), 32);
    EXPECT_EQ(little16(boot, 26), 16);
    EXPECT_EQ(little16(boot, 28), 1);
    const int fatSectors = little16(boot, 22);
    for (int fat = 0; fat < 2; fat++) {
        const QByteArray start = image.mid(512 + c.logicalSector * (1 + fat * fatSectors), 4);
        EXPECT_EQ(start, QByteArray("\xF8\xFF\xFF\xFF", 4)) << "FAT " << fat;
    }
    // The FATs cover the clusters: 2 bytes each, 2 sectors a cluster.
    const int rootSectors = 512 * 32 / c.logicalSector + (512 * 32 % c.logicalSector != 0);
    const int clusters = (little16(boot, 19) - 1 - 2 * fatSectors - rootSectors) / 2;
    EXPECT_GE(fatSectors * c.logicalSector, 2 * (clusters + 2) - 2 * c.logicalSector);

    // mtools sees an empty FAT16 file system and takes a file.
    const QString target = path + QStringLiteral("@@512");
    const QString listing = mtools(QStringLiteral("mdir"), {QStringLiteral("-i"), target, QStringLiteral("::")}).value_or("");
    EXPECT_TRUE(listing.contains(QStringLiteral("No files"))) << listing.toStdString();
    const QString info = mtools(QStringLiteral("minfo"), {QStringLiteral("-i"), target, QStringLiteral("::")}).value_or("");
    EXPECT_TRUE(info.contains(QStringLiteral("sector size: %1 bytes").arg(c.logicalSector))) << info.toStdString();
    const QString file = dir.filePath(QStringLiteral("hello.txt"));
    ASSERT_TRUE(apptest::writeFile(file, QByteArray(70000, 'k')));
    ASSERT_TRUE(mtools(QStringLiteral("mcopy"), {QStringLiteral("-i"), target, file, QStringLiteral("::HELLO.TXT")}));
    EXPECT_TRUE(mtools(QStringLiteral("mdir"), {QStringLiteral("-i"), target, QStringLiteral("::")})
                    .value_or("")
                    .contains(QStringLiteral("HELLO")));
    ASSERT_TRUE(mtools(QStringLiteral("mcopy"), {QStringLiteral("-i"), target, QStringLiteral("::HELLO.TXT"), file + QStringLiteral(".back")}));
    EXPECT_EQ(readFile(file + QStringLiteral(".back")), readFile(file));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSize,
                         ::testing::Values(SizeCase{8, 512, "GEM"}, SizeCase{16, 512, "GEM"}, SizeCase{17, 512, "BGM"},
                                           SizeCase{32, 512, "BGM"}, SizeCase{33, 1024, "BGM"},
                                           SizeCase{65, 2048, "BGM"}, SizeCase{100, 2048, "BGM"},
                                           SizeCase{129, 4096, "BGM"}, SizeCase{257, 8192, "BGM"},
                                           SizeCase{512, 8192, "BGM"}));

TEST(ImageCreator, FailuresKeepTheOldFileAndLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mine.img"));
    ASSERT_TRUE(apptest::writeFile(path, "the user's data"));
    for (int size : {7, 513, 0, -32}) {
        EXPECT_FALSE(HDDImageCreator::create(path, size)) << size;
        EXPECT_EQ(readFile(path), QByteArray("the user's data"));
    }
    // A folder in the way: the rename fails, the folder and its file stay,
    // and no temporary file is left.
    const QString folder = dir.filePath(QStringLiteral("folder.img"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    EXPECT_FALSE(HDDImageCreator::create(folder, 8));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(filesIn(dir.path()), (QStringList{QStringLiteral("folder.img"), QStringLiteral("mine.img")}));
    // No folder to write into.
    EXPECT_FALSE(HDDImageCreator::create(dir.filePath(QStringLiteral("no/such/dir/x.img")), 8));
    // Success replaces the old file whole.
    ASSERT_TRUE(HDDImageCreator::create(path, 8));
    EXPECT_EQ(QFileInfo(path).size(), 8 * 1048576);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{QStringLiteral("folder.img"), QStringLiteral("mine.img")}));
}

// A new image gets the mode any new file gets: 0666 less the umask. Each
// creation runs in a child, since the umask is the whole process's.
TEST(ImageCreator, NewImagesTakeTheModeTheUmaskLeaves)
{
    QTemporaryDir dir;
    struct Case {
        mode_t umask, mode;
    };
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("new-%1.img").arg(c.umask, 3, 8, QLatin1Char('0'))));
        childreports::Child child([&](int fd) {
            ::umask(c.umask);
            const int created = HDDImageCreator::create(QFile::decodeName(path), 8) ? 1 : 0;
            if (::write(fd, &created, sizeof created) != ssize_t(sizeof created)) _exit(2);
            _exit(0);
        });
        ASSERT_TRUE(child.started());
        int created = -1;
        child.takeReports<int>(60000, [&](int r) { created = r; });
        EXPECT_EQ(created, 1) << "umask " << std::oct << c.umask;
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0) << path.constData();
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
    }
}

// A creation killed half-way leaves its hidden temporary file (512 MB at
// most); the next creation in that folder removes it. A temporary file that
// another creation is still writing (it holds the file's lock) stays, and
// so does every other file, hidden or not.
TEST(ImageCreator, TheNextCreationRemovesWhatAKilledOneLeft)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.img"));
    auto leftovers = [&] {
        return QDir(dir.path()).entryList({QStringLiteral(".korvalden-*.img")}, QDir::Files | QDir::Hidden);
    };
    {
        childreports::Child creator([&](int) { _exit(HDDImageCreator::create(big, 512) ? 0 : 1); });
        ASSERT_TRUE(creator.started());
        const QDeadlineTimer limit(60000);
        while (leftovers().isEmpty() && !limit.hasExpired()) QThread::msleep(1);
        ASSERT_EQ(leftovers().size(), 1) << "the creation's temporary file";
        ASSERT_TRUE(WIFSIGNALED(creator.kill()));
    }
    ASSERT_EQ(leftovers().size(), 1);
    const QString killed = leftovers().first();
    EXPECT_FALSE(QFileInfo::exists(big));

    const QString writing = dir.filePath(QStringLiteral(".korvalden-Ab12Cd.img"));
    ASSERT_TRUE(apptest::writeFile(writing, "another creation is writing this"));
    const int held = ::open(QFile::encodeName(writing).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QStringList others = {QStringLiteral(".korvalden-notes.img.txt"), QStringLiteral(".korvalden-ab.img"),
                                QStringLiteral("korvalden-Ab12Cd.img")};
    for (const QString &name : others) ASSERT_TRUE(apptest::writeFile(dir.filePath(name), "the user's"));

    ASSERT_TRUE(HDDImageCreator::create(dir.filePath(QStringLiteral("small.img")), 8));
    ::close(held);
    QStringList want = others;
    want << QStringLiteral(".korvalden-Ab12Cd.img") << QStringLiteral("small.img");
    want.sort();
    QStringList now = filesIn(dir.path());
    now.sort();
    EXPECT_EQ(now, want) << "gone: " << killed.toStdString();
}

// EmuTOS's own ACSI driver finds the new image's partition and gives it a drive.
TEST(ImageCreator, EmuTosMountsTheNewImageThroughTheAcsiController)
{
    QSettings().clear();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ACSI_32MB.img"));
    ASSERT_TRUE(HDDImageCreator::create(path, 32));
    auto drives = [&](bool mount) {
        AtariSTEmulator m;
        m.stop();
        m.setKorvaldenHDDDriverDisabled(true);
        atarist_eject_cartridge(m.handle()); // the built-in driver would serve C: itself
        m.setACSIEnabled(true);
        if (mount) {
            EXPECT_TRUE(m.mountACSIImage(path));
        }
        EXPECT_TRUE(m.loadROM(QStringLiteral(KORVALDEN_TEST_ROM)));
        m.hardReset();
        m.stop();
        atarist_resume(m.handle());
        for (int f = 0; f < 600; f++) atarist_run_frame(m.handle());
        return atarist_peek_long(m.handle(), 0x4C2); // _drvbits
    };
    const std::uint32_t without = drives(false), with = drives(true);
    EXPECT_EQ(without & 4u, 0u) << "no C: without the image";
    EXPECT_NE(with & 4u, 0u) << "C: on the image's partition; _drvbits " << std::hex << with;
    QSettings().clear();
}

// The menu's flow end to end: 32 MB, a name in the save panel, then "Yes"
// to the mount question, which says that ACSI goes on; the image is then
// mounted on a controller that is on, so the drive is there after the reset.
TEST(ImageCreator, MountingTheNewImageTurnsAcsiOn)
{
    QSettings().clear();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.img"));
    AtariSTEmulator model;
    ASSERT_FALSE(model.acsiEnabled());
    QString told;
    // Answers each box as it comes up: the size, then the mount question.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == QStringLiteral("32 MB (GEM)") || box->standardButton(b) == QMessageBox::Yes) {
                if (box->standardButton(b) == QMessageBox::Yes) told = box->informativeText();
                b->click();
                return;
            }
        }
    });
    answer.start(20);
    zelvor::app::runACSIImageCreator(&model, nullptr);
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(apptest::pumpUntil(5000, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) panel = d;
        return panel != nullptr;
    })) << "no save panel";
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Create a new ACSI image (32 MB)"));
    panel->selectFile(path);
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(apptest::pumpUntil(20000, [&] { return !model.acsiImageName().isEmpty(); })) << "not mounted";
    EXPECT_EQ(model.acsiImageName(), QStringLiteral("new.img"));
    EXPECT_TRUE(model.acsiEnabled()) << "mounting turned ACSI on";
    EXPECT_TRUE(atarist_get_acsi_enabled(model.handle()));
    EXPECT_TRUE(told.contains(QStringLiteral("turns it on"))) << told.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 32 * 1048576);
    QSettings().clear();
}

} // namespace
