// Files dropped from another program: korvalden on EmuTOS under openbox on
// an Xvfb screen, and beside it a drag source (drag_source, a Qt program as
// a file manager is) that xdotool presses and drags onto the ST screen, so
// the drop takes the XDND road a user's does. A floppy image (.st, .msa)
// goes into drive A, or B with Shift held, and the source sees it copied;
// any other file goes nowhere, and the source sees the drag refused. A disk
// dropped onto a drive whose disk the OS has read is the one it writes to
// next, and the first disk's file stays as it was. The screen after each
// drop is saved in the build folder.
#include "UnpackedMsa.h"
#include "XvfbSession.h"

#include "../machine/AutoFloppy.h"

#include <QFile>

#include <functional>

namespace {

using namespace xvfb;

// A 720 KB floppy made with mtools, holding one file so that it is not blank.
bool makeFloppy(const QString &image)
{
    QFile note(image + QStringLiteral(".txt"));
    if (!note.open(QIODevice::WriteOnly) || note.write("dropped\n") < 0) return false;
    note.close();
    const std::string path = image.toStdString();
    return autofloppy::sh("mformat -i '" + path + "' -C -f 720 ::") &&
           autofloppy::sh("mcopy -i '" + path + "' '" + note.fileName().toStdString() + "' ::/NOTE.TXT");
}

// The same floppy as an MSA image.
bool makeMsa(const QString &raw, const QString &msa)
{
    QFile in(raw), out(msa);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    const QByteArray packed = unpackedMsa(in.readAll());
    return !packed.isEmpty() && out.write(packed) == packed.size();
}

// The drag source's window, showing the file it drags.
class DragSource {
public:
    explicit DragSource(const QString &path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(KORVALDEN_DRAG_SOURCE), {path});
    }
    ~DragSource() { endProcess(process_, 5000); }
    DragSource(const DragSource &) = delete;
    DragSource &operator=(const DragSource &) = delete;

    QString window()
    {
        if (!process_.waitForStarted(kAnswerMs)) return {};
        QString found;
        waitFor([&] {
            found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(process_.processId()), QStringLiteral("--name"),
                             QStringLiteral("^Drag Source$")})
                        .section(QLatin1Char('\n'), 0, 0);
            return !found.isEmpty();
        }, kAnswerMs);
        return found;
    }
    const QString &out()
    {
        QCoreApplication::processEvents();
        out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return out_;
    }

private:
    QProcess process_;
    QString out_;
};

void moveTo(QPoint at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// A hand's drag of the source's file: its window moved to home (beside the
// main window, as another program's window is), a press on it, moves over
// in steps, Shift down on the way for drive B, and the button let go over
// target. What the source says the drop made of it ("copy", "ignore"), or
// why no drop came. Shift stays down until landed holds: the target reads
// the modifiers when it handles the drop, which on a busy machine may come
// after the source has given up waiting for its answer.
std::string drag(DragSource &source, QPoint home, QPoint target, bool shift,
                 const std::function<bool()> &landed = {})
{
    const QString sourceWindow = source.window();
    if (sourceWindow.isEmpty()) return "no drag source window";
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), sourceWindow, QString::number(home.x()),
             QString::number(home.y())});
    const QPoint grip = windowPlace(sourceWindow).client.center();
    moveTo(grip);
    if (!waitFor([&] { return pointerLocation() == grip; }, kAnswerMs)) return "the pointer did not reach the source";
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    if (!waitFor([&] { return source.out().contains(QStringLiteral("drag started")); }, kAnswerMs))
        return "the source took no press";
    for (int i = 1; i <= 12; i++) {
        moveTo(grip + (target - grip) * i / 12);
        QThread::msleep(40);
    }
    if (shift) xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
    for (int i = 1; i <= 3; i++) {
        moveTo(target + QPoint(2 * i, i));
        QThread::msleep(60);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const bool ended = waitFor([&] { return source.out().contains(QStringLiteral("drag result:")); }, kAnswerMs);
    if (shift && ended && landed) waitFor(landed, kAnswerMs);
    if (shift) xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    if (!ended) return "the drag did not end: " + source.out().toStdString();
    return source.out().section(QStringLiteral("drag result: "), 1).section(QLatin1Char('\n'), 0, 0).toStdString();
}

// The middle of the ST screen, above the toolbar.
QPoint screenMiddle(const WindowPlace &main)
{
    return QPoint(main.client.center().x(), main.client.top() + (main.client.height() - 50) / 2);
}

struct DropCase {
    const char *name;
    const char *file;  // in the test's folder
    bool shift;
    char drive;        // 'A', 'B', or 0 for refused
};

TEST(DropsUnderXvfb, ImagesGoIntoTheirDrivesAndOtherFilesAreRefused)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start (is the openbox package installed?)";
    QTemporaryDir files;
    const QString st = files.filePath(QStringLiteral("dropped.st"));
    const QString msa = files.filePath(QStringLiteral("dropped.msa"));
    ASSERT_TRUE(makeFloppy(st)) << "no floppy (are mtools installed?)";
    ASSERT_TRUE(makeMsa(st, msa));
    // Drive B gets files of its own: drive A holds the first ones, and one
    // file goes into one drive at a time.
    ASSERT_TRUE(QFile::copy(st, files.filePath(QStringLiteral("dropped-b.st"))));
    ASSERT_TRUE(QFile::copy(msa, files.filePath(QStringLiteral("dropped-b.msa"))));
    {
        QFile text(files.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a floppy\n");
    }

    App app;
    ASSERT_TRUE(app.started());
    const QString window = App::findWindow(QStringLiteral("^Korvalden$"), kAnswerMs);
    ASSERT_FALSE(window.isEmpty()) << "no window";
    const WId id = WId(window.toULongLong());
    ASSERT_TRUE(waitFor([&] { return desktopShown(screenPart(grabWindow(id))); }, kBootMs)) << "no desktop";
    const WindowPlace main = windowPlace(window);
    const QPoint target = screenMiddle(main);

    const DropCase cases[] = {
        {"st", "dropped.st", false, 'A'},
        {"msa", "dropped.msa", false, 'A'},
        {"st-shift", "dropped-b.st", true, 'B'},
        {"msa-shift", "dropped-b.msa", true, 'B'},
        {"text", "notes.txt", false, 0},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        DragSource source(files.filePath(QString::fromLatin1(c.file)));
        const qsizetype mark = app.out().size();
        const std::string result =
            drag(source, QPoint(main.frame.right() + 60, main.frame.top() + 100), target, c.shift,
                 [&] { return app.out().mid(mark).contains(QStringLiteral("inserted")); });
        const QString name = QString::fromLatin1(c.file);
        if (c.drive) {
            // A copy: the source keeps its file, as a move would not.
            EXPECT_EQ(result, "copy");
            const QString inserted = c.drive == 'A' ? QStringLiteral("Disk A inserted successfully: ") + name
                                                    : QStringLiteral("Disk B inserted: ") + name;
            EXPECT_TRUE(waitFor([&] { return app.out().mid(mark).contains(inserted); }, kAnswerMs))
                << "no \"" << inserted.toStdString() << "\" in " << app.out().mid(mark).toStdString();
            const QString other = QStringLiteral("insertDisk%1()").arg(QLatin1Char(c.drive == 'A' ? 'B' : 'A'));
            EXPECT_FALSE(app.out().mid(mark).contains(other)) << "the other drive took it";
        } else {
            EXPECT_EQ(result, "ignore") << "the drag is shown refused";
            const QString after = app.out().mid(mark);
            EXPECT_FALSE(after.contains(QStringLiteral("insertDisk"))) << after.toStdString();
        }
        EXPECT_TRUE(grabWindow(0).save(outputPath(QStringLiteral("xvfb-drop-%1.png").arg(QLatin1String(c.name)))));
    }
}

// Whether most of the grab (the ST screen with its border) is one colour:
// the disk_swap program's signs.
bool mostly(const QImage &screen, QRgb colour)
{
    if (screen.isNull()) return false;
    qint64 same = 0, samples = 0;
    for (int y = 0; y < screen.height(); y += 4)
        for (int x = 0; x < screen.width(); x += 4) {
            const QRgb c = screen.pixel(x, y);
            same += std::abs(qRed(c) - qRed(colour)) < 48 && std::abs(qGreen(c) - qGreen(colour)) < 48 &&
                    std::abs(qBlue(c) - qBlue(colour)) < 48;
            samples++;
        }
    return same * 2 > samples;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString listing(const QString &image) { return QString::fromStdString(autofloppy::listing(image.toStdString())); }

// A disk dropped onto drive A while a program (fixtures/disk_swap.s, from
// the first disk's AUTO folder) holds what it read of the first one: the
// folder it makes afterwards lands on the dropped disk, beside that disk's
// own file, and the first disk's file stays as it was.
TEST(DropsUnderXvfb, ADiskDroppedOntoAnOccupiedDriveTakesTheNextWrite)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start (is the openbox package installed?)";
    QTemporaryDir files;
    const std::string dir = files.path().toStdString();
    const QString first = files.filePath(QStringLiteral("first.st")), second = files.filePath(QStringLiteral("second.st"));
    ASSERT_TRUE(autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/disk_swap.bin", dir + "/DISKSWAP.PRG"));
    ASSERT_TRUE(autofloppy::makeFloppy(first.toStdString(), dir + "/DISKSWAP.PRG", "DISKSWAP.PRG"))
        << "no floppy (are mtools installed?)";
    ASSERT_TRUE(autofloppy::sh("printf 'one\\r\\n' > '" + dir + "/FIRST.TXT' && mcopy -i '" + first.toStdString() +
                               "' '" + dir + "/FIRST.TXT' ::/FIRST.TXT"));
    ASSERT_TRUE(autofloppy::sh("printf 'two\\r\\n' > '" + dir + "/SECOND.TXT' && mformat -i '" + second.toStdString() +
                               "' -C -f 720 :: && mcopy -i '" + second.toStdString() + "' '" + dir +
                               "/SECOND.TXT' ::/SECOND.TXT"));
    const QByteArray firstBefore = fileBytes(first);

    QProcessEnvironment boot;
    boot.insert(QStringLiteral("KORVALDEN_BOOT_DISK"), first);
    App app(boot);
    ASSERT_TRUE(app.started());
    const QString window = App::findWindow(QStringLiteral("^Korvalden$"), kAnswerMs);
    ASSERT_FALSE(window.isEmpty()) << "no window";
    const WId id = WId(window.toULongLong());
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    const QString picture = outputPath(QStringLiteral("xvfb-drop-occupied.png"));
    const bool read = waitFor([&] { return mostly(screenPart(grabWindow(id)), red); }, kBootMs);
    if (!read) grabWindow(id).save(picture);
    ASSERT_TRUE(read) << "the program did not read the first disk; see " << picture.toStdString();
    const WindowPlace main = windowPlace(window);

    DragSource source(second);
    const qsizetype mark = app.out().size();
    EXPECT_EQ(drag(source, QPoint(main.frame.right() + 60, main.frame.top() + 100), screenMiddle(main), false), "copy");
    ASSERT_TRUE(waitFor([&] { return app.out().mid(mark).contains(QStringLiteral("Disk A inserted successfully: second.st")); },
                        kAnswerMs))
        << app.out().mid(mark).toStdString();

    // A key tells the program to go on: after its pause it makes the folder.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(waitFor([&] {
        const QImage screen = screenPart(grabWindow(id));
        return mostly(screen, green) || mostly(screen, blue);
    }, kBootMs)) << "the program did not go on after the key";
    stableScreen(id);
    const QImage done = grabWindow(id);
    EXPECT_TRUE(done.save(picture));
    ASSERT_TRUE(mostly(screenPart(done), green)) << "the folder could not be made; see " << picture.toStdString();

    // Once the idle write-back has put it into the file.
    QString now;
    EXPECT_TRUE(waitFor([&] { return (now = listing(second)).contains(QStringLiteral("DROPPED")); }, kAnswerMs)) << now.toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral("SECOND.TXT"))) << now.toStdString();
    EXPECT_FALSE(now.contains(QStringLiteral("FIRST.TXT"))) << "the first disk's folder is on the second:\n" << now.toStdString();
    EXPECT_FALSE(now.contains(QStringLiteral("AUTO"))) << now.toStdString();
    EXPECT_EQ(fileBytes(first), firstBefore) << "the first image changed:\n" << listing(first).toStdString();
}

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv, "1600x1000x24"); }
