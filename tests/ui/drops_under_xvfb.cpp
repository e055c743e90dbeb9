// Files dropped from another program: korvalden on EmuTOS under openbox on
// an Xvfb screen, and beside it a drag source (drag_source, a Qt program as
// a file manager is) that xdotool presses and drags onto the ST screen, so
// the drop takes the XDND road a user's does. A floppy image (.st, .msa)
// goes into drive A, or B with Shift held, and the source sees it copied;
// any other file goes nowhere, and the source sees the drag refused. The
// screen after each drop is saved in the build folder.
#include "UnpackedMsa.h"
#include "XvfbSession.h"

#include "../machine/AutoFloppy.h"

#include <QFile>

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
    // The middle of the ST screen, above the toolbar.
    const QPoint target(main.client.center().x(), main.client.top() + (main.client.height() - 50) / 2);

    const DropCase cases[] = {
        {"st", "dropped.st", false, 'A'},
        {"msa", "dropped.msa", false, 'A'},
        {"st-shift", "dropped.st", true, 'B'},
        {"msa-shift", "dropped.msa", true, 'B'},
        {"text", "notes.txt", false, 0},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        DragSource source(files.filePath(QString::fromLatin1(c.file)));
        const QString sourceWindow = source.window();
        ASSERT_FALSE(sourceWindow.isEmpty()) << "no drag source window";
        // Beside the main window, as another program's window is.
        const QPoint home(main.frame.right() + 60, main.frame.top() + 100);
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), sourceWindow, QString::number(home.x()),
                 QString::number(home.y())});
        const QPoint grip = windowPlace(sourceWindow).client.center();
        const qsizetype mark = app.out().size();

        // A hand's drag: press on the source, move over in steps, Shift down
        // on the way for drive B, let go over the ST screen.
        moveTo(grip);
        QThread::msleep(100);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        ASSERT_TRUE(waitFor([&] { return source.out().contains(QStringLiteral("drag started")); }, kAnswerMs))
            << "the source took no press";
        for (int i = 1; i <= 12; i++) {
            moveTo(grip + (target - grip) * i / 12);
            QThread::msleep(40);
        }
        if (c.shift) xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
        for (int i = 1; i <= 3; i++) {
            moveTo(target + QPoint(2 * i, i));
            QThread::msleep(60);
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        ASSERT_TRUE(waitFor([&] { return source.out().contains(QStringLiteral("drag result:")); }, kAnswerMs))
            << "the drag did not end: " << source.out().toStdString();
        if (c.shift) xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});

        const std::string result =
            source.out().section(QStringLiteral("drag result: "), 1).section(QLatin1Char('\n'), 0, 0).toStdString();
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

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv, "1600x1000x24"); }
