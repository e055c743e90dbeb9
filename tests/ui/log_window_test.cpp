// The log window and its models over the real logger: module filters and
// tags, the incremental reader against a ring that wraps while a writer
// thread logs, clear, the search, and the save path.
#include "machine/atarist_bridge.h"
#include "ui/LogModel.h"
#include "ui/LogPanel.h"
#include "ui/MainWindowOverlays.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace zelvor::ui;

// The fixture for the tests below. Logger, module switches and reader are one per process, so a
// test has to start from a known state and not from what the test before it left. Nothing here
// touches the stored settings; tests that depend on the window's place remove them on their own.
class LogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Switches on and the reader empty: a module left off would hide lines, and old lines
        // would upset the exact counts the tests expect.
        LogModuleConfig::shared().setAll(true);
        LogBufferReader::shared().clear();
    }
    // Goes straight into the core, past the reader: a test calls poll() before it looks at the
    // reader or a window.
    static void log(const char *module, const char *text) { atarist_log_message(module, text); }
    static LogBufferReader &reader() { return LogBufferReader::shared(); }
    // n lines, polled and shown.
    static void logMany(int n)
    {
        for (int i = 0; i < n; i++) log("CPU", ("line " + std::to_string(i)).c_str());
        reader().poll();
        // Several rounds, because handling one event can post another, as when a new layout
        // changes the scroll range.
        for (int i = 0; i < 5; i++) QApplication::processEvents();
    }
};

// The ways the log window goes away: closed from its title bar, or hidden by its command.
const struct {
    // The label for SCOPED_TRACE, so that a failure names the way that was tried.
    const char *how;
    // A plain function pointer suffices, as the lambdas capture nothing. The panel has to be open
    // before the call: toggle() on a hidden one would show it.
    void (*hide)(LogPanelController &, QWidget *);
} kHidings[] = {
    {"closed", [](LogPanelController &c, QWidget *) { c.panel()->close(); }},
    {"toggled", [](LogPanelController &c, QWidget *m) { c.toggle(m); }},
};

TEST_F(LogWindow, ModuleTags)
{
    // The second value is the expected tag: nullptr means the line has none, "" that its brackets
    // are empty. The stamp may be missing, but a bracket further into the line, after other text,
    // is no tag.
    const std::pair<const char *, const char *> cases[] = {
        {"12:34:56 [CPU] text", "CPU"},       {"[Debug] first", "Debug"},
        {"12:34:56 [never closes", nullptr}, {"  continuation [CPU] x", nullptr},
        {"", nullptr},                        {"1x:34:56 [CPU] bad stamp", nullptr},
        {"12:34:56 [] empty", ""},
    };
    for (const auto &[line, tag] : cases) {
        QString got = LogBufferReader::moduleTag(QString::fromLatin1(line));
        // A null string and an empty one compare equal in Qt, so a missing tag has to be asked for
        // with isNull().
        if (!tag)
            EXPECT_TRUE(got.isNull()) << line;
        else
            EXPECT_EQ(got, QString::fromLatin1(tag)) << line;
    }
}

TEST_F(LogWindow, FiltersAndSwitchesReachTheCore)
{
    log("CPU", "cpu line");
    log("GEMDOS", "gemdos line");
    log("Debug", "debug line");
    log("Trace", "trace line");
    // One message with a line break in it: it counts once in the total but gives two pieces to
    // filter, hence 5 and 6 below.
    log("MFP", "dump head\n  dump continuation");
    reader().poll();
    EXPECT_EQ(reader().totalLineCount(), 5);
    EXPECT_EQ(reader().filteredLineCount(), 6) << "with All on every piece shows";

    LogModuleConfig &config = LogModuleConfig::shared();
    // All goes off first, since with it on the single switches hide nothing.
    config.set(LogModuleConfig::logAll, false);
    config.set(LogModuleConfig::logCPU, false);
    EXPECT_FALSE(atarist_log_get_flag_cpu()) << "the switch is mirrored into the core";
    EXPECT_FALSE(atarist_log_get_flag_all());
    // No poll in between: the switch has to filter the lines the reader already holds.
    QString text = reader().filteredLogText();
    EXPECT_FALSE(text.contains("cpu line")) << "re-filtered at once";
    EXPECT_TRUE(text.contains("gemdos line"));
    // One switch for two tags: Debug also governs the lines tagged Trace.
    config.set(LogModuleConfig::logDebug, false);
    text = reader().filteredLogText();
    EXPECT_FALSE(text.contains("debug line"));
    EXPECT_FALSE(text.contains("trace line"));

    config.setAll(false);
    // Index 1 is the GEMDOS line, the second one logged. The continuation stays although its [MFP]
    // head is hidden, because each piece is judged by its own tag.
    EXPECT_EQ(reader().visibleLines(), (QStringList{reader().allLines()[1], "  dump continuation"}))
        << "only tags outside the table and untagged lines stay";
    for (bool (*get)() : {atarist_log_get_flag_shifter, atarist_log_get_flag_mmu, atarist_log_get_flag_blitter})
        EXPECT_FALSE(get());
    // The six pieces come back, so filtering only hides lines and does not drop them from the
    // reader.
    config.setAll(true);
    EXPECT_EQ(reader().filteredLineCount(), 6);
}

// A writer thread logs numbered lines far past the ring's size while the
// reader fetches: the reader's lines must stay whole, in order and unique.
TEST_F(LogWindow, ReaderFollowsAWrappingRingWithoutDuplicatesOrTornLines)
{
    constexpr int kLines = 23000;
    // Set after the last message, it only ends the polling loop; what was logged since that loop's
    // last fetch is picked up by the poll after join().
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kLines; i++) {
            // The run of x changes the length from line to line, so that a line cut short or
            // joined to another cannot match: number 41 has one x, number 79 has 39, number 80
            // none.
            std::string text = "line " + std::to_string(i) + " " + std::string(i % 40, 'x') + " end";
            atarist_log_message("CPU", text.c_str());
        }
        done = true;
    });
    int fetches = 0;
    int appended = 0;
    // The context object of the connection. The reader outlives this test, so the connection must
    // end with guard, which is destroyed before the counter the lambda refers to.
    QObject guard;
    QObject::connect(&reader(), &LogBufferReader::linesAppended, &guard,
                     [&](int, const QStringList &added) { appended += int(added.size()); });
    while (!done) {
        reader().poll();
        fetches++;
    }
    // Join before the last poll: only then is it certain that no more lines come, and that the
    // newest line is number 22999.
    writer.join();
    reader().poll();

    const QStringList lines = reader().allLines();
    // The reader keeps the newest 5000 lines. An ASSERT, because the walk below takes the first
    // one to be number 18000.
    ASSERT_EQ(lines.size(), 5000);
    EXPECT_EQ(reader().totalLineCount(), 5000);
    int expected = kLines - 5000;
    for (const QString &l : lines) {
        // The stamp takes 8 characters, the tag 5 and the two spaces 2, together 15.
        QString body = l.mid(15); // "hh:mm:ss [CPU] "
        QString want = QStringLiteral("line %1 %2 end").arg(expected).arg(QString(expected % 40, 'x'));
        // Stops at the first difference: after one lost or doubled line the numbers of the rest
        // would be off as well.
        ASSERT_EQ(body, want) << "after " << fetches << " fetches";
        expected++;
    }
    // Lines overwritten between two polls never reach the reader, so the sum may stay below 23000.
    // It cannot be less than the 5000 held, and more would mean repeats.
    EXPECT_GE(appended, 5000);
    EXPECT_LE(appended, kLines) << "no line was handed over twice";
}

TEST_F(LogWindow, ClearEmptiesAndTheNextPollFetchesNothing)
{
    log("CPU", "before");
    reader().poll();
    reader().clear();
    EXPECT_EQ(reader().filteredLogText(), "");
    EXPECT_EQ(reader().totalLineCount(), 0);
    EXPECT_EQ(reader().filteredLineCount(), 0);
    int signals_ = 0;
    QObject guard;
    // Connected after clear(), so the count covers just the polls that follow; a poll that brought
    // "before" back would raise it.
    QObject::connect(&reader(), &LogBufferReader::linesAppended, &guard, [&] { signals_++; });
    reader().poll();
    EXPECT_EQ(signals_, 0);
    log("CPU", "after");
    reader().poll();
    EXPECT_EQ(reader().allLines().size(), 1);
    EXPECT_TRUE(reader().allLines()[0].endsWith("after"));
}

TEST_F(LogWindow, WindowShowsSearchesAndCounts)
{
    // A stored frame would take the place of the default size checked below.
    QSettings().remove("LogPanel");
    QWidget main;
    main.setGeometry(100, 100, 640, 480);
    main.show();
    LogPanelController controller;
    controller.toggle(&main);
    LogPanelContent *content = controller.content();
    ASSERT_TRUE(content);
    EXPECT_EQ(controller.panel()->windowTitle(), "Log");
    EXPECT_EQ(controller.panel()->size(), QSize(700, 400));
    // The placeholder is text in the view only; the label still counts 0 lines.
    EXPECT_EQ(content->textView()->toPlainText(), "(No log output)");
    EXPECT_EQ(content->lineCountLabel()->text(), "0 lines");
    EXPECT_TRUE(reader().isPolling());

    log("CPU", "stepping at $FC0030");
    log("MMU", "bus error at $FFFA42");
    log("FDC", "seek track 3");
    reader().poll();
    EXPECT_EQ(content->textView()->document()->blockCount(), 3);
    EXPECT_EQ(content->lineCountLabel()->text(), "3 lines");
    // Blocks count from 0, so this is the MMU line. Its colour is in the formats of the block's
    // layout, not in the text itself.
    QTextBlock faulty = content->textView()->document()->findBlockByNumber(1);
    ASSERT_FALSE(faulty.layout()->formats().isEmpty()) << "a bus error line is painted";
    EXPECT_EQ(faulty.layout()->formats().first().format.foreground().color(), QColor(Qt::red));

    // With All off and FDC off, two of the three lines held are shown, and the label gives both
    // numbers.
    LogModuleConfig::shared().set(LogModuleConfig::logAll, false);
    LogModuleConfig::shared().set(LogModuleConfig::logFDC, false);
    EXPECT_EQ(content->lineCountLabel()->text(), "2/3 lines");
    // Capitals on purpose: the search ignores case and finds "at $" in the CPU and the MMU line.
    content->searchField()->setText("AT $");
    EXPECT_EQ(content->searchMatchCount(), 2);
    EXPECT_EQ(content->textView()->document()->blockCount(), 2);
    log("CPU", "no match here");
    // Together with the two earlier matches this makes three blocks. Once the search is cleared
    // there are four: the five lines held less the hidden FDC one.
    log("CPU", "halt at $0");
    reader().poll();
    EXPECT_EQ(content->textView()->document()->blockCount(), 3) << "only the matching new line is appended";
    content->grab().save(QString(KORVALDEN_TEST_OUTPUT_DIR) + "/log_window.png");
    content->searchField()->clear();
    EXPECT_EQ(content->textView()->document()->blockCount(), 4);

    controller.toggle(&main);
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_FALSE(reader().isPolling()) << "hiding through the controller stops the poll";
    controller.toggle(&main);
    EXPECT_TRUE(controller.panel()->isVisible());
    EXPECT_TRUE(reader().isPolling());
    LogModuleConfig::shared().setAll(true);
}

TEST_F(LogWindow, FirstOpeningPutsItBelowTheMainWindowAndOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 20 below the main window, left edges aligned, where it fits; a main
    // window low on the screen keeps it on the screen, its bottom on the
    // screen's.
    for (const bool low : {false, true}) {
        // Hiding the window stores its frame, so without this the second round would open where
        // the first one ended.
        QSettings().remove("LogPanel");
        QWidget main;
        // Low means that the top is 150 above the screen's last row; with a height of 100 that
        // leaves some 50 rows below, far too few for a window 400 high.
        main.setGeometry(area.x() + 40, low ? area.bottom() - 150 : area.y() + 30, 300, 100);
        main.show();
        // The frame, title bar included, is what the 20 are counted from. A frame at y 30 and 100
        // high ends at row 129, and the log window starts at 150.
        const QRect parent = main.frameGeometry();
        LogPanelController controller;
        controller.toggle(&main);
        ASSERT_TRUE(controller.panel());
        const QRect frame = controller.panel()->frameGeometry();
        EXPECT_EQ(frame.x(), parent.x()) << "low " << low;
        if (low) EXPECT_EQ(frame.bottom(), area.bottom());
        else EXPECT_EQ(frame.y(), parent.y() + parent.height() + 20);
        EXPECT_TRUE(area.contains(frame)) << "low " << low;
        controller.toggle(&main);
    }
    QSettings().remove("LogPanel");
}

// However the window goes (its close, as the title bar's; the command; the
// end of the program, which closes it too), a new one opens where it was.
TEST_F(LogWindow, EveryHidingKeepsTheFrameForTheNextOpening)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(area.x() + 40, area.y() + 30, 300, 100);
    main.show();
    // Gives each way a place of its own, (10, 120) and then (60, 150) from the screen's corner, so
    // the first round's place cannot pass for the second's. The last one ends at 760 x 550.
    int step = 0;
    for (const auto &way : kHidings) {
        SCOPED_TRACE(way.how);
        QSettings().remove("LogPanel");
        // Where the whole 700-wide window fits on the offscreen 800 x 600 screen.
        const QPoint to = area.topLeft() + QPoint(10 + 50 * step, 120 + 30 * step);
        step++;
        {
            // Lives only in this block: it is gone before the next controller opens its window,
            // which therefore cannot take the place from it.
            LogPanelController controller;
            controller.toggle(&main);
            ASSERT_TRUE(controller.panel());
            controller.panel()->move(to);
            way.hide(controller, &main);
            EXPECT_FALSE(controller.panel()->isVisible());
        }
        LogPanelController next;
        next.toggle(&main);
        ASSERT_TRUE(next.panel());
        // pos() and move() both count from the frame's corner, so the two compare directly.
        EXPECT_EQ(next.panel()->pos(), to);
        next.toggle(&main);
    }
    QSettings().remove("LogPanel");
}

TEST_F(LogWindow, AutoScrollFollowsTheEndOnlyWhenAtTheEnd)
{
    LogPanelContent content;
    content.resize(700, 400);
    content.show();
    QScrollBar *bar = content.textView()->verticalScrollBar();
    logMany(200);
    // Without anything to scroll, value and maximum would both be 0 and the checks below would
    // hold for nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the end, new lines scroll to the end";
    bar->setValue(0);
    logMany(50);
    EXPECT_EQ(bar->value(), 0) << "scrolled up, the view stays";
    // Back at the end first, so that the switched-off box is the only reason left for the view to
    // stay.
    bar->setValue(bar->maximum());
    content.autoScrollBox()->setChecked(false);
    int before = bar->value();
    logMany(50);
    EXPECT_EQ(bar->value(), before) << "auto-scroll off";
}

TEST_F(LogWindow, CancellingTheLogFilePanelTurnsTheBoxOff)
{
    LogPanelContent content;
    content.show();
    // The click returns with the dialog still open, which lets the test find it among the
    // content's children and cancel it.
    content.logToFileBox()->click();
    QApplication::processEvents();
    auto *dialog = content.findChild<QFileDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Save Log File");
    EXPECT_TRUE(dialog->selectedFiles().value(0).contains("Korvalden_"));
    dialog->reject();
    QApplication::processEvents();
    EXPECT_FALSE(content.logToFileBox()->isChecked());
    EXPECT_FALSE(atarist_log_is_file_logging());
}

TEST_F(LogWindow, SaveWritesTheShownTextAndAFailureLeavesThingsAlone)
{
    LogPanelContent content;
    log("CPU", "first");
    log("CPU", "second");
    reader().poll();
    QTemporaryDir dir;
    const QString target = dir.filePath("saved.log");
    QString error;
    ASSERT_TRUE(content.saveToFile(target, &error)) << error.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), reader().filteredLogText() + "\n");
    // Lists the folder and not just the file: a helper file left beside the target would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"saved.log"}) << "no temporary file is left";

    // A folder that does not exist, one that is a file, and a target that is a
    // folder with something in it: each fails, says so and changes nothing.
    QDir(dir.path()).mkdir("occupied");
    QFile inner(dir.filePath("occupied/keep.txt"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("keep");
    inner.close();
    // The second path uses the saved file as if it were a folder; the third is a folder that holds
    // keep.txt and so must not be replaced.
    for (const QString &bad : {dir.filePath("missing/x.log"), target + "/x.log", dir.filePath("occupied")}) {
        // Emptied each round, so that a message from the round before cannot count for this one.
        error.clear();
        EXPECT_FALSE(content.saveToFile(bad, &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(content.lastError());
        EXPECT_TRUE(content.lastError()->text().contains(bad));
    }
    EXPECT_EQ(QDir(dir.filePath("occupied")).entryList(QDir::Files), QStringList{"keep.txt"});
    // The first readAll() left the position at the end of the file.
    saved.seek(0);
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), reader().filteredLogText() + "\n") << "the good file is untouched";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"saved.log"});
}

TEST_F(LogWindow, LogToFileCopiesNewLinesAndAFailedStartTurnsTheBoxOff)
{
    LogPanelContent content;
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.log");
    ASSERT_TRUE(content.startFileLogging(path));
    EXPECT_TRUE(content.logToFileBox()->isChecked());
    EXPECT_TRUE(content.revealButton()->toolTip().endsWith(path));
    // No poll follows: the core writes the copy itself, whether or not the reader fetches.
    log("FDC", "into the file");
    content.logToFileBox()->setChecked(false);
    EXPECT_FALSE(atarist_log_is_file_logging());
    EXPECT_TRUE(content.logFilePath().isEmpty());
    // Logged after the box went off; had it been written, the text would not end in the line
    // before it.
    log("FDC", "not into the file");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.endsWith("[FDC] into the file\n")) << text.toStdString();

    EXPECT_FALSE(content.startFileLogging(dir.filePath("missing/copy.log")));
    EXPECT_FALSE(content.logToFileBox()->isChecked());
    EXPECT_TRUE(content.logFilePath().isEmpty());
}

// A copy the core refuses, or ends by itself at a failed write (here at the
// file size limit), turns the check box off and says why at the top of the
// window, also when it ended while the window was hidden.
TEST_F(LogWindow, ACopyThatFailsTurnsTheBoxOffAndSaysWhy)
{
    LogPanelContent content;
    content.resize(700, 400);
    content.show();
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    // Opening a pipe for writing normally waits until someone reads it, and nobody does here, so
    // the refusal has to come without that wait.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(content.startFileLogging(fifo));
    EXPECT_FALSE(content.logToFileBox()->isChecked());
    EXPECT_FALSE(content.notice()->isHidden());
    EXPECT_EQ(content.notice()->message(),
              "The log file \"" + fifo + "\" could not be opened: not a regular file (a named pipe)");

    // Logs until the core ends the copy: a file of a few lines' room.
    auto fillTheFile = [] {
        // The limit holds for the whole process, so it is put back right after the loop; otherwise
        // later writes, such as the screenshot, would meet it too.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit goes down, as a lowered hard limit could not be raised again without
        // privileges. A line takes 37 bytes with its stamp and line end, so about 13 fit into an
        // empty file. A write beyond that gives "File too large", provided SIGXFSZ does not end
        // the process.
        small.rlim_cur = 500;
        setrlimit(RLIMIT_FSIZE, &small);
        // The bound of 100 ends the loop even if the copy never stops; the ASSERT after the call
        // then reports it.
        for (int i = 0; i < 100 && atarist_log_is_file_logging(); i++) log("Debug", "a line for the file");
        setrlimit(RLIMIT_FSIZE, &saved);
    };
    const QString path = dir.filePath("copy.log");
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        // Put away first, so that a visible notice later in the round is a new one.
        content.notice()->hide();
        ASSERT_TRUE(content.startFileLogging(path));
        if (hidden) content.hide();
        fillTheFile();
        ASSERT_FALSE(atarist_log_is_file_logging());
        // Hidden by its command, the window does not poll; it looks again when shown.
        if (hidden) content.show();
        else reader().poll();
        EXPECT_FALSE(content.logToFileBox()->isChecked());
        EXPECT_TRUE(content.logFilePath().isEmpty());
        EXPECT_TRUE(content.revealButton()->isHidden());
        EXPECT_FALSE(content.notice()->isHidden());
        EXPECT_EQ(content.notice()->message(),
                  "Logging to the file stopped: \"" + path + "\" could not be written: File too large");
    }
    content.grab().save(QString(KORVALDEN_TEST_OUTPUT_DIR) + "/log_window_file_failed.png");
}

// With Auto-scroll on, the window shows the newest line after every
// reopening, however it was put away, and as lines arrive; scrolled up, End
// or Control+End, or Auto-scroll turned on again, bring it back to
// following.
TEST_F(LogWindow, AutoScrollShowsTheNewestLineAfterEveryReopening)
{
    QWidget main;
    main.setGeometry(40, 30, 300, 100);
    main.show();
    LogPanelController controller;
    // Logged before the window exists: its first opening has to start at the end of lines it did
    // not see arrive.
    logMany(300);
    controller.toggle(&main);
    QPlainTextEdit *text = controller.content()->textView();
    QScrollBar *bar = text->verticalScrollBar();
    // The maximum must be above 0, or an empty scroll range would count as being at the end.
    auto atNewest = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    for (const auto &way : kHidings) {
        SCOPED_TRACE(way.how);
        logMany(10);
        EXPECT_TRUE(atNewest());
        way.hide(controller, &main);
        // logMany() polls by itself, so the reader takes these lines in while the window is hidden
        // and its own polling is stopped.
        logMany(100);
        controller.toggle(&main);
        for (int i = 0; i < 5; i++) QApplication::processEvents();
        EXPECT_TRUE(atNewest()) << bar->value() << " of " << bar->maximum();
        logMany(10);
        EXPECT_TRUE(atNewest()) << bar->value() << " of " << bar->maximum();
    }

    const struct {
        const char *what;
        // std::function and not a plain pointer as in kHidings, because these lambdas capture the
        // test's locals.
        std::function<void()> back;
    } returns[] = {
        {"End", [&] { QTest::keyClick(text, Qt::Key_End); }},
        {"Control+End", [&] { QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier); }},
        {"Auto-scroll again", [&] {
             // Off and then on: the box is still checked, and checking it again would change
             // nothing and send no signal.
             controller.content()->autoScrollBox()->setChecked(false);
             controller.content()->autoScrollBox()->setChecked(true);
         }},
    };
    for (const auto &r : returns) {
        SCOPED_TRACE(r.what);
        // Each way back starts from the top, with new lines arriving, to show that following had
        // really stopped.
        bar->setValue(0);
        logMany(10);
        EXPECT_EQ(bar->value(), 0) << "scrolled up, the view stays";
        r.back();
        for (int i = 0; i < 5; i++) QApplication::processEvents();
        EXPECT_TRUE(atNewest());
        logMany(10);
        EXPECT_TRUE(atNewest()) << "following again";
    }
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
