#include "HDDImageCreator.h"

#include "AtariSTEmulator.h"
#include "FilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelvor::app {

namespace {

constexpr int kPhysicalSector = 512;
constexpr int kRootEntries = 512;
constexpr std::size_t kChunk = 1048576;

void line(const QString &text)
{
    std::printf("[HDDImage] %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void putBig32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

void putLittle16(std::uint8_t *p, std::uint32_t v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8); }

bool writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The temporary file of a creation: ".korvalden-" + six characters of
// mkstemps + ".img", hidden beside the destination.
constexpr char kTempPrefix[] = ".korvalden-";
constexpr char kTempSuffix[] = ".img";

bool isTempName(const char *name)
{
    const std::size_t n = std::strlen(name), prefix = sizeof kTempPrefix - 1, suffix = sizeof kTempSuffix - 1;
    return n == prefix + 6 + suffix && std::strncmp(name, kTempPrefix, prefix) == 0 &&
           std::strcmp(name + n - suffix, kTempSuffix) == 0;
}

// The process's file mode mask as the kernel reports it: reading it through
// umask(2) would change it for a moment under every other thread.
mode_t currentUmask()
{
    if (std::FILE *f = std::fopen("/proc/self/status", "re")) {
        char text[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(text, sizeof text, f)) found = std::sscanf(text, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mode_t(mask & 0777);
    }
    return 022;
}

bool sameFile(int fd, const char *path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path, &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// A creation holds an exclusive lock on its temporary file until it is
// renamed or removed, and the lock goes with the process: a temporary file
// whose lock can be taken was left by a creator that was killed, and is
// removed. One another creation is still writing keeps its lock, and stays.
void removeLeftovers(const QString &folder)
{
    const QByteArray dirName = QFile::encodeName(folder);
    DIR *dir = ::opendir(dirName.constData());
    if (!dir) return;
    while (const dirent *e = ::readdir(dir)) {
        if (!isTempName(e->d_name)) continue;
        const QByteArray path = dirName + '/' + e->d_name;
        // Never waits on what is not a regular file, nor follows a link.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            sameFile(fd, path.constData()) && ::unlink(path.constData()) == 0)
            line(QStringLiteral("Removed %1, left by a creation that did not end").arg(QFile::decodeName(path)));
        ::close(fd);
    }
    ::closedir(dir);
}

// The temporary file beside the destination, removed unless it was renamed.
struct TempFile {
    std::vector<char> name;
    int fd = -1;
    bool kept = false;
    ~TempFile()
    {
        if (fd >= 0) ::close(fd);
        if (!kept && !name.empty()) ::unlink(name.data());
    }
};

} // namespace

int HDDImageCreator::logicalSectorSize(int megabytes)
{
    if (megabytes <= 32) return 512;
    if (megabytes <= 64) return 1024;
    if (megabytes <= 128) return 2048;
    if (megabytes <= 256) return 4096;
    return 8192;
}

bool HDDImageCreator::create(const QString &path, int megabytes)
{
    if (megabytes < kMinMegabytes || megabytes > kMaxMegabytes) {
        line(QStringLiteral("Size must be between 8 and 512 MB"));
        return false;
    }
    const std::uint32_t L = std::uint32_t(logicalSectorSize(megabytes));
    const std::uint32_t physical = std::uint32_t(megabytes) * 2048;
    const std::uint32_t P = (physical - 1) / (L / kPhysicalSector);
    const std::uint32_t R = (L + kRootEntries * 32 - 1) / L;
    const std::uint32_t D = P - 1 - R;
    const std::uint32_t A = ((D & ~1u) + L - 1) / L;
    const std::uint32_t C = (D - 2 * A) & ~1u; // bytes of a 16-bit FAT for (D - 2A) / 2 clusters of 2 sectors
    const std::uint32_t F = (C + L - 1) / L;

    std::vector<std::uint8_t> head(kPhysicalSector + std::size_t(L) * (1 + 2 * F + R), 0);
    std::uint8_t *root = head.data();
    putBig32(root + 0x1C2, physical);
    root[0x1C6] = 0x81; // partition in use, bootable flag clear
    std::memcpy(root + 0x1C7, megabytes <= 16 ? "GEM" : "BGM", 3);
    putBig32(root + 0x1CA, 1);
    putBig32(root + 0x1CE, physical - 1);

    std::uint8_t *boot = head.data() + kPhysicalSector;
    boot[0] = 0x60, boot[1] = 0x1C; // BRA.S over the parameter block
    std::memcpy(boot + 2, "Korv", 4);
    const std::uint32_t serial = std::uint32_t(std::time(nullptr)) & 0xFFFF;
    boot[8] = std::uint8_t(serial >> 8), boot[9] = std::uint8_t(serial);
    putLittle16(boot + 11, L);
    boot[13] = 2;
    putLittle16(boot + 14, 1);
    boot[16] = 2;
    putLittle16(boot + 17, kRootEntries);
    putLittle16(boot + 19, P > 65535 ? 0 : P);
    boot[21] = 0xF8;
    putLittle16(boot + 22, F);
    putLittle16(boot + 24, 32);
    putLittle16(boot + 26, 16);
    putLittle16(boot + 28, 1);
    for (std::uint32_t fat = 0; fat < 2; fat++) {
        std::uint8_t *f = boot + std::size_t(L) * (1 + fat * F);
        f[0] = 0xF8, f[1] = 0xFF, f[2] = 0xFF, f[3] = 0xFF;
    }

    const QFileInfo destination(path);
    const QByteArray target = QFile::encodeName(destination.absoluteFilePath());
    const QByteArray pattern = QFile::encodeName(destination.absolutePath() + QLatin1String("/") +
                                                 QLatin1String(kTempPrefix) + QStringLiteral("XXXXXX") +
                                                 QLatin1String(kTempSuffix));
    removeLeftovers(destination.absolutePath());
    TempFile temp;
    // Locked at once; a cleanup elsewhere may take the new file between its
    // creation and the lock (it then removes it), and it is made again. A
    // file system without locks creates unlocked, and its cleanups remove
    // nothing.
    for (int attempt = 0; attempt < 3 && temp.fd < 0; attempt++) {
        temp.name.assign(pattern.constData(), pattern.constData() + pattern.size() + 1);
        temp.fd = ::mkstemps(temp.name.data(), int(sizeof kTempSuffix - 1));
        if (temp.fd < 0) break;
        const bool taken = ::flock(temp.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (taken || !sameFile(temp.fd, temp.name.data())) {
            ::close(temp.fd);
            temp.fd = -1;
        }
    }
    if (temp.fd < 0) {
        const int err = errno;
        temp.name.clear();
        line(QStringLiteral("Cannot create a file in %1: %2").arg(destination.absolutePath(), QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    // mkstemps makes the file 0600; a new image gets what any new file gets.
    ::fchmod(temp.fd, 0666 & ~currentUmask());

    bool ok = writeAll(temp.fd, head.data(), head.size());
    const std::size_t total = std::size_t(megabytes) * 1048576;
    std::vector<std::uint8_t> zeros(kChunk, 0);
    for (std::size_t done = head.size(); ok && done < total;) {
        const std::size_t n = std::min(kChunk, total - done);
        ok = writeAll(temp.fd, zeros.data(), n);
        done += n;
    }
    ok = ok && ::fsync(temp.fd) == 0;
    ok = ::close(temp.fd) == 0 && ok;
    temp.fd = -1;
    if (!ok || ::rename(temp.name.data(), target.constData()) != 0) {
        line(QStringLiteral("Failed to write %1: %2").arg(destination.absoluteFilePath(), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    temp.kept = true;
    // The rename itself reaches the disk with the folder's entry.
    const int dir = ::open(QFile::encodeName(destination.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    line(QStringLiteral("Created ACSI image %1: %2MB (logical sector: %3 bytes) at %4")
             .arg(destination.fileName())
             .arg(megabytes)
             .arg(L)
             .arg(destination.absoluteFilePath()));
    return true;
}

void runACSIImageCreator(AtariSTEmulator *emulator, QWidget *parent)
{
    QMessageBox sizeBox(QMessageBox::Question, QStringLiteral("ACSI Image Size"),
                        QStringLiteral("Choose the size for the new ACSI hard disk image:"), QMessageBox::NoButton, parent);
    QPushButton *small = sizeBox.addButton(QStringLiteral("32 MB (GEM)"), QMessageBox::AcceptRole);
    QPushButton *large = sizeBox.addButton(QStringLiteral("100 MB (BGM)"), QMessageBox::AcceptRole);
    sizeBox.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    sizeBox.exec();
    int megabytes = 0;
    if (sizeBox.clickedButton() == small) megabytes = 32;
    else if (sizeBox.clickedButton() == large) megabytes = 100;
    else return;

    auto *panel = new QFileDialog();
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("ACSI images (*.img)"));
    panel->setDefaultSuffix(QStringLiteral("img"));
    panel->setDirectory(panelFolder(FilePurpose::hardDisk));
    panel->selectFile(QStringLiteral("ACSI_%1MB.img").arg(megabytes));
    panel->setWindowTitle(QStringLiteral("Create a new ACSI image (%1 MB)").arg(megabytes));
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Create"));
    QPointer<AtariSTEmulator> model(emulator);
    QPointer<QWidget> owner(parent);
    presentFilePanel(panel, [panel, megabytes, model, owner](int result) {
        // Only a choice reads the panel: another end may come from its destruction.
        if (result != QDialog::Accepted) return;
        const QStringList files = panel->selectedFiles();
        if (files.isEmpty()) return;
        const QString path = files.first();
        rememberChoice(FilePurpose::hardDisk, path);
        const bool ok = HDDImageCreator::create(path, megabytes);
        QTimer::singleShot(0, [ok, path, model, owner] {
            if (!ok) {
                QMessageBox::warning(owner, QStringLiteral("Error"), QStringLiteral("Failed to create ACSI image."));
                return;
            }
            QMessageBox question(QMessageBox::Question, QStringLiteral("ACSI Image Created"),
                                 QStringLiteral("Would you like to mount it?"), QMessageBox::Yes | QMessageBox::No, owner);
            question.setDefaultButton(QMessageBox::Yes);
            // Mounting turns the controller on: the same dialog says so.
            if (model && !model->acsiEnabled())
                question.setInformativeText(QStringLiteral("ACSI hard disk emulation is off: mounting turns it on."));
            if (question.exec() == QMessageBox::Yes && model) model->useACSIImage(path);
        });
    });
}

} // namespace zelvor::app
