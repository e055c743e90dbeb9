// The three inspector panels on a real machine: the debugger over the small
// test program (stepping, step over, breakpoints, the trace), and the
// hardware and system vectors panels over EmuTOS running a program from the
// AUTO folder that writes chip registers and then provokes a crash.
#include "AtariSTEmulator.h"
#include "machine/atarist_bridge.h"
#include "ui/DebuggerPanel.h"
#include "ui/HardwarePanel.h"
#include "ui/SystemVectorsPanel.h"

#include "../RealTime.h"
#include "../machine/AutoFloppy.h"
#include "../machine/TestRom.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using zelvor::app::AtariSTEmulator;
using namespace zelvor::ui;
using zelvor::ui::inspector::CollapsibleSection;
using zelvor::ui::inspector::InspectorPanel;

namespace {

// The same eight digits without a prefix that the panel shows for a register, so that texts can be
// compared directly.
QString hex8(std::uint32_t v) { return QString::asprintf("%08X", unsigned(v)); }

// Polls the condition while keeping the Qt event loop turning, since the refreshes and the
// machine's state changes reach the panel through it. The condition is tested before the clock, so
// one that already holds returns true at once, without handling an event. False means the time ran
// out.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Draws the widget into a PNG in the test output directory, for looking at; no test compares the
// pictures. It handles pending events first, so a panel may refresh during the call.
void screenshot(QWidget *w, const char *name)
{
    // Let the layouts take the texts of the last refresh.
    for (int i = 0; i < 5; i++) QApplication::processEvents();
    w->grab().save(QString(KORVALDEN_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

// The debugger over the test program of the machine tests: a loop with a
// subroutine call at $FC0040.
class DebuggerPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored settings outlive a test, so they are wiped before the model and the panel are
        // made; nothing an earlier test or run saved can change the sizes checked here.
        QSettings().clear();
        // The breakpoint hit flag belongs to the process and not to a machine, as the call without
        // a handle shows. One left by an earlier test would carry over into this one.
        atarist_clear_breakpoint_hit();
        rom = testrom::loopRom().write("panel_loop.img");
        // Assigned before the first assertion. A failing assertion skips the test body but still
        // runs TearDown, which uses the model.
        model = new AtariSTEmulator;
        ASSERT_TRUE(model->loadROM(QString::fromStdString(rom)));
        atarist_hard_reset(model->handle());
        atarist_resume(model->handle());
        main.setGeometry(50, 50, 640, 480);
        main.show();
        // The first toggle opens the panel on the model, beside the main window. The content is
        // fetched after that, and the tests use it as long as the panel lives.
        controller.toggle(model, &main);
        content = controller.content();
    }
    void TearDown() override
    {
        // The order matters: the machine stops first, then the panel goes, and the model it
        // displays goes last. The controller and the main window are members, so they outlive all
        // of this.
        model->stop();
        delete controller.panel();
        delete model;
        // Debugger mode is also one flag for the whole process. Left on, it would leak into the
        // next test's machine.
        atarist_set_debugger_active(false);
        std::remove(rom.c_str());
    }
    // Runs an outstanding refresh now instead of at the next screen tick, so that the checks after
    // it read the current state and do not depend on timing.
    void settle() { content->gate()->flush(); }
    std::string rom;
    AtariSTEmulator *model = nullptr;
    QWidget main;
    DebuggerPanelController controller;
    DebuggerPanelContent *content = nullptr;
};

TEST_F(DebuggerPanelTest, OpeningSwitchesDebuggerModeAndClosingLeavesIt)
{
    EXPECT_TRUE(model->debuggerOpen());
    EXPECT_TRUE(atarist_debugger_active());
    EXPECT_EQ(controller.panel()->windowTitle(), "Debugger");
    EXPECT_EQ(controller.panel()->width(), 750);
    // No room beside a 640-wide main window on the 800-wide offscreen screen:
    // inside the screen, over the main window (the placement test has the rest).
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(controller.panel()->frameGeometry()));
    // The panel takes its height from the main window, so the two line up.
    EXPECT_EQ(controller.panel()->height(), main.height());
    controller.toggle(model, &main);
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_FALSE(model->debuggerOpen());
    EXPECT_FALSE(atarist_debugger_active());
    InspectorPanel *first = controller.panel();
    controller.toggle(model, &main);
    EXPECT_EQ(controller.panel(), first) << "the same panel comes back";
    EXPECT_TRUE(atarist_debugger_active());
    // Closing the window itself must leave debugger mode just as the toggle does. Otherwise the
    // core would stay in it with no panel open.
    controller.panel()->close();
    EXPECT_FALSE(model->debuggerOpen());
    EXPECT_FALSE(atarist_debugger_active());
}

TEST_F(DebuggerPanelTest, StepMovesThePCToTheNextDisassembledLineAndTheTraceFollows)
{
    // Collects the address the panel marks as current before each step, to be compared with the
    // history after the loop.
    std::vector<std::uint32_t> executed;
    for (int i = 0; i < 6; i++) {
        settle();
        const auto &rows = content->traceRows();
        auto current = std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.isCurrent; });
        ASSERT_NE(current, rows.end());
        // The row after the current one supplies the expected address, so it has to exist before
        // it is read.
        ASSERT_NE(current + 1, rows.end());
        EXPECT_EQ(content->registerValue("PC"), hex8(current->pc));
        std::uint32_t expected = (current + 1)->pc;
        // After a branch, call or return the next line of the listing need not be the next one
        // executed, so the address check is left out for those. The test is by first letter alone,
        // so it skips every mnemonic that begins with b or r.
        bool flow = current->text.rfind("b", 0) == 0 || current->text.rfind("r", 0) == 0; // bsr, bra, rts
        executed.push_back(current->pc);
        content->stepButton()->click();
        settle();
        // Read from the core and not from the panel, so the two sides of the comparison are
        // independent.
        std::uint32_t pc = atarist_cpu_get_pc(model->handle());
        EXPECT_EQ(content->registerValue("PC"), hex8(pc)) << "the panel shows the state after the step";
        if (!flow) {
            EXPECT_EQ(pc, expected) << current->text << " at " << std::hex << current->pc;
        }
    }
    EXPECT_TRUE(model->isStepping());
    // The history lists the last executed instructions, oldest first, above the current one.
    std::vector<std::uint32_t> past;
    for (const auto &r : content->traceRows())
        if (r.isPast) past.push_back(r.pc);
    // The history may reach back before the first step, so it can hold more than the six recorded
    // addresses. Past rows run oldest first, which puts the six at its end, in the order they were
    // executed.
    ASSERT_GE(past.size(), executed.size());
    EXPECT_EQ(std::vector<std::uint32_t>(past.end() - std::ptrdiff_t(executed.size()), past.end()), executed);
    EXPECT_EQ(content->traceTable()->rowCount(), int(content->traceRows().size()));
    EXPECT_EQ(content->interruptText(), "INT: 7");
    const std::uint64_t cycles = atarist_get_cycles(model->handle());
    // The text is the total and then the position in the frame, with the same 160256 cycles per
    // frame: a total of 320600 would read 320600 (88).
    EXPECT_EQ(content->schedulerText("Cycles:"), QString("%1 (%2)").arg(cycles).arg(cycles % 160256));
    EXPECT_EQ(content->schedulerText("Frame:"), QString::number(atarist_get_frame_count(model->handle())));
    EXPECT_EQ(content->schedulerText("Next:"), "EVENT");
    EXPECT_EQ(content->eventText(7), "---") << "DMA_S is never scheduled";
    // Event 2 is the vertical blank. Its text goes on with the position in the frame and the
    // cycles left, so just the absolute time at the start is compared.
    const std::uint64_t vbl = atarist_scheduler_get_vbl(model->handle());
    EXPECT_TRUE(content->eventText(2).startsWith(QString::number(vbl) + " (")) << content->eventText(2).toStdString();
    EXPECT_EQ(content->flagState().left(1), "S");
    screenshot(controller.panel(), "debugger_panel");
}

TEST_F(DebuggerPanelTest, StepOverACallRunsToTheInstructionAfterIt)
{
    // Single steps bring the loop to its call, at most 20 of them. The assertion after it tells a
    // loop that never got there from a failing step over.
    for (int i = 0; i < 20 && atarist_cpu_get_pc(model->handle()) != testrom::kBsr; i++) model->step();
    ASSERT_EQ(atarist_cpu_get_pc(model->handle()), testrom::kBsr);
    // Unlike a single step, this sets the machine running until the subroutine has returned, so
    // the test waits for it to stop before it reads the panel.
    content->stepOverButton()->click();
    ASSERT_TRUE(waitFor([&] { return !model->isRunning(); }));
    settle();
    EXPECT_EQ(content->registerValue("PC"), hex8(testrom::kAfterBsr));
    EXPECT_EQ(content->breakpointList()->count(), atarist_breakpoint_count(model->handle()))
        << "the list is the core's, which drops step over's breakpoint once it is reached";
}

TEST_F(DebuggerPanelTest, BreakpointFromTheListStopsTheRunningMachine)
{
    // Spaces, the $ sign and lower case digits are all accepted here. The address is the
    // subroutine's first instruction, which the loop reaches on each pass.
    content->addressField()->setText(" $fc0048 ");
    EXPECT_TRUE(content->addButton()->isEnabled());
    content->addButton()->click();
    EXPECT_TRUE(content->addressField()->text().isEmpty());
    EXPECT_EQ(content->breakpointHeader(), "1 active");
    ASSERT_EQ(content->breakpointList()->count(), 1);
    EXPECT_EQ(atarist_get_breakpoint(model->handle(), 0), testrom::kSub);

    content->addressField()->setText("G1");
    // The failed add must also leave the core's list alone, which the count after it checks.
    content->addButton()->click();
    EXPECT_EQ(content->addressField()->text(), "G1") << "a bad address stays in the field";
    EXPECT_EQ(atarist_breakpoint_count(model->handle()), 1);

    model->start();
    ASSERT_TRUE(waitFor([&] { return !model->isRunning(); })) << "the breakpoint stops the loop";
    settle();
    // Stopping at a breakpoint leaves the model in stepping mode, the same state a manual step
    // gives, so the user can go on from there.
    EXPECT_TRUE(model->isStepping());
    EXPECT_EQ(content->registerValue("PC"), hex8(testrom::kSub));
    const auto &rows = content->traceRows();
    auto current = std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.isCurrent; });
    ASSERT_NE(current, rows.end());
    EXPECT_EQ(current->pc, testrom::kSub);
    EXPECT_EQ(current->id, "current");

    content->addressField()->setText("0x00FC0030");
    // Emits the signal that the Enter key would, so the field's own path is tested and not the Add
    // button.
    content->addressField()->returnPressed();
    EXPECT_EQ(content->breakpointList()->count(), 2);
    EXPECT_EQ(content->breakpointHeader(), "2 active");
    // The first three characters of the button's text are left out of the comparison. The address
    // is the PC at which the breakpoint stopped the machine.
    EXPECT_EQ(content->breakAtPCButton()->text().mid(3), "Break at PC (0x00FC0048)");
    screenshot(controller.panel(), "debugger_panel_breakpoints");
    // The row's remove button.
    QListWidget *list = content->breakpointList();
    // A list item carries a widget of its own, and the remove button is found inside it. Row 0 is
    // the first breakpoint added, $FC0048.
    QToolButton *remove = list->itemWidget(list->item(0))->findChild<QToolButton *>();
    ASSERT_TRUE(remove);
    remove->click();
    // Lets the list take in the removal before it is read again. The core's own list closes the
    // gap: $FC0030 moves from index 1 to index 0.
    QApplication::processEvents();
    EXPECT_EQ(atarist_breakpoint_count(model->handle()), 1);
    EXPECT_EQ(atarist_get_breakpoint(model->handle(), 0), 0xFC0030u);
    EXPECT_EQ(list->count(), 1);
    content->clearButton()->click();
    // The machine is still stopped at the subroutine, so this adds $FC0048 again, now as the
    // single entry of the cleared list.
    content->breakAtPCButton()->click();
    EXPECT_EQ(atarist_get_breakpoint(model->handle(), 0), testrom::kSub) << "break at PC adds the current PC";
    EXPECT_TRUE(content->clearButton()->isEnabled());
    content->clearButton()->click();
    EXPECT_EQ(atarist_breakpoint_count(model->handle()), 0);
    EXPECT_FALSE(content->clearButton()->isEnabled());
    EXPECT_TRUE(content->breakpointHeader().isEmpty());
}

TEST_F(DebuggerPanelTest, ResetAndTraceToggle)
{
    // Two steps move the PC away from the reset address, so the check after the reset cannot pass
    // merely because nothing happened.
    model->step();
    model->step();
    content->resetButton()->click();
    settle();
    EXPECT_EQ(content->registerValue("PC"), hex8(0xFC0030)) << "the reset vector's program counter";
    EXPECT_TRUE(model->isStepping());
    // The trace setting is read and not assumed, and two clicks put it back, so the test passes
    // from either state and leaves it as found. The button names what the next click does: with
    // the trace on before, the first click turns it off and the text becomes Enable Trace.
    bool was = atarist_console_trace_enabled();
    content->traceButton()->click();
    EXPECT_EQ(content->traceButton()->text(), was ? "Enable Trace" : "Disable Trace");
    content->traceButton()->click();
    EXPECT_EQ(atarist_console_trace_enabled(), was);
}

// A hidden panel reads nothing; a shown one at most once per screen tick.
TEST_F(DebuggerPanelTest, RefreshesAreGatedByVisibilityAndTheScreenTick)
{
    settle();
    // The count is taken right after a flush, so a refresh still outstanding from opening the
    // panel cannot be mistaken for one caused by the changes below.
    int before = content->gate()->refreshCount();
    for (int i = 0; i < 50; i++) model->setCurrentFPS(i);
    QApplication::processEvents();
    // One or none: the tick may or may not have fallen while the events were handled. The wait
    // below settles it, and the exact count then rules out both a lost refresh and a second one.
    EXPECT_LE(content->gate()->refreshCount(), before + 1) << "fifty changes within one tick are one refresh";
    waitFor([&] { return content->gate()->refreshCount() > before; }, 500);
    EXPECT_EQ(content->gate()->refreshCount(), before + 1);

    controller.toggle(model, &main);
    ASSERT_FALSE(controller.panel()->isVisible());
    before = content->gate()->refreshCount();
    // A change while the panel is hidden. It must not be lost, only put off: showing the panel
    // again has to bring up the PC after this step.
    model->step();
    // The condition never holds, so this is a plain pause of 60 ms that keeps handling events. It
    // gives the tick the chance to cause a refresh, and its false result is not looked at.
    waitFor([] { return false; }, 60);
    EXPECT_EQ(content->gate()->refreshCount(), before) << "hidden: no work";
    controller.toggle(model, &main);
    waitFor([&] { return content->gate()->refreshCount() > before; }, 500);
    EXPECT_EQ(content->registerValue("PC"), hex8(atarist_cpu_get_pc(model->handle()))) << "caught up on show";
}

// How soon the panel must show a frame once the machine has passed it: two
// refresh intervals and a margin for a busy host's scheduling, far below the
// seconds a stalled panel stands still. That is a judgement of real time,
// which the sanitizer build, not keeping up, is spared; it checks the rest.
constexpr qint64 kShownWithinMs = realtime::kKept ? 2 * inspector::kRefreshIntervalMs + 250 : 20000;

// EmuTOS running on its desktop under the open debugger: the panel follows
// the machine. Every frame the machine passes shows within the limit; every
// refresh shows the machine at least as far on as it was after the previous
// one (so a newer state whenever it advanced), and one moment of it: the
// trace's current row at the PC the registers and the Break at PC button
// show. The breakpoint list keeps its rows (a row made anew under the
// pointer would lose its click).
TEST(DebuggerPanelRunning, FollowsTheMachineAtTheRefreshRate)
{
    QSettings().clear();
    auto model = std::make_unique<AtariSTEmulator>();
    ASSERT_TRUE(model->loadROM(KORVALDEN_TEST_ROM));
    atarist_handle h = model->handle();
    atarist_hard_reset(h);
    atarist_resume(h);
    // These frames run on the test's own thread. The emulation thread starts further down, once
    // the panel and its breakpoint row are in place.
    for (int i = 0; i < 400; i++) atarist_run_frame(h); // the desktop
    QWidget main;
    main.setGeometry(50, 50, 640, 480);
    main.show();
    DebuggerPanelController controller;
    controller.toggle(model.get(), &main);
    DebuggerPanelContent *content = controller.content();
    model->addBreakpoint(0x10); // never run
    content->refresh();
    ASSERT_EQ(content->breakpointList()->count(), 1);
    // A QPointer turns null when its object is destroyed. That is how the end of the test sees
    // whether the row from before the run is still the same one.
    const QPointer<QToolButton> remove =
        content->breakpointList()->itemWidget(content->breakpointList()->item(0))->findChild<QToolButton *>();
    ASSERT_TRUE(remove);
    model->startRunning();

    auto shownFrame = [&] { return content->schedulerText("Frame:").toULongLong(); };
    // The text reads like 320600 (88), and the part before the first space is the cycle count.
    // Taking it from the panel's text checks what a user sees.
    auto shownCycles = [&] { return content->schedulerText("Cycles:").section(' ', 0, 0).toULongLong(); };
    // Waits in short sleeps (a busy loop would take the machine lock from
    // the emulation thread) and checks every refresh as it comes.
    int refreshes = content->gate()->refreshCount(), stale = 0, torn = 0;
    // The machine's clock as of the last refresh seen. The next refresh has to show at least this
    // much, so it must always be read after a refresh and never before one.
    std::uint64_t machineAfterRefresh = atarist_get_cycles(h);
    QSet<QString> pcs;
    // Returns the milliseconds until the condition held, or -1 once the limit has passed. The
    // condition is tested before the limit, so one that holds in the last round still counts. Both
    // returns are qint64, as the lambda's deduced return type needs.
    auto await = [&](const std::function<bool()> &done, qint64 limitMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            if (content->gate()->refreshCount() != refreshes) {
                refreshes = content->gate()->refreshCount();
                const std::uint64_t cycles = shownCycles();
                // Adds one when the panel shows less than the machine had already reached. If it
                // stood at 1000 cycles after the previous refresh, showing 900 now is stale and
                // 1000 is not. The comparison comes before the reference is renewed in the next
                // line.
                stale += cycles < machineAfterRefresh;
                machineAfterRefresh = atarist_get_cycles(h);
                const QString pc = content->registerValue("PC");
                pcs.insert(pc);
                const auto &rows = content->traceRows();
                auto current = std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.isCurrent; });
                // Adds one when there is no current row, or when the trace or the button names
                // another address than the PC register. While the machine runs, parts read at
                // different moments would soon differ.
                torn += current == rows.end() || hex8(current->pc) != pc ||
                        !content->breakAtPCButton()->text().endsWith("(0x" + pc + ")");
            }
            if (done()) return clock.elapsed();
            if (clock.elapsed() > limitMs) return qint64(-1);
            QThread::msleep(1);
        }
    };

    QElapsedTimer run;
    run.start();
    int rounds = 0;
    qint64 slowest = 0;
    while (run.elapsed() < 5000) {
        const std::uint64_t frame = atarist_get_frame_count(h);
        // First waits for the machine itself to pass the frame, with a generous limit. The panel's
        // time is measured from then on, so a slow machine is not counted as a slow panel.
        ASSERT_GE(await([&] { return atarist_get_frame_count(h) > frame; }, 30000), 0) << "the machine stopped";
        const qint64 shown = await([&] { return shownFrame() > frame; }, kShownWithinMs);
        ASSERT_GE(shown, 0) << "frame " << frame + 1 << " not shown within " << kShownWithinMs << " ms (round "
                            << rounds << ", shown " << shownFrame() << ", machine " << atarist_get_frame_count(h)
                            << ")";
        slowest = std::max(slowest, shown);
        rounds++;
    }
    std::printf("%d frames followed, slowest shown after %lld ms; %d refreshes\n", rounds, (long long)slowest,
                refreshes);
    // Makes sure the loop really followed the machine for a while; the checks on stale and torn
    // refreshes would also hold if hardly any had come.
    EXPECT_GE(rounds, 10);
    EXPECT_EQ(stale, 0) << "refreshes that showed an older state than the machine had before them";
    EXPECT_GE(pcs.size(), 2) << "the registers follow too";
    EXPECT_EQ(torn, 0) << "refreshes whose trace, registers and button disagree on the PC";
    screenshot(controller.panel(), "debugger_panel_running");
    ASSERT_TRUE(remove) << "the breakpoint's row was made anew";
    // The click goes to the row from before the run, while the machine is still running, and must
    // still remove the breakpoint from the core.
    remove->click();
    QApplication::processEvents();
    EXPECT_EQ(atarist_breakpoint_count(h), 0);
    // Stopping ends the run before the panel is deleted. The model is declared first, so it is
    // destroyed after the controller and the main window.
    model->stop();
    delete controller.panel();
    atarist_set_debugger_active(false);
}

// EmuTOS from a floppy whose AUTO program writes chip registers, marks D7,
// idles, and then provokes an address error.
class EmuTosPanels : public ::testing::Test {
protected:
    // Booting takes up to thousands of frames, so the tests of this suite share one machine. What
    // one test does to it, the next one finds. Frames run just when a test asks for them, so the
    // state stands still between a flush and the checks after it.
    static void SetUpTestSuite()
    {
        QSettings().clear();
        // The process number in the name keeps test processes that run at the same time out of
        // each other's directories.
        dir = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/panels-auto-" + std::to_string(getpid());
        const std::string image = autofloppy::make(dir, KORVALDEN_FIXTURE_DIR "/panels_crash.bin", "PANELS.PRG");
        ASSERT_FALSE(image.empty()) << "no boot floppy (are mtools installed?)";

        model = new AtariSTEmulator;
        ASSERT_TRUE(model->loadROM(KORVALDEN_TEST_ROM));
        ASSERT_TRUE(model->insertDiskA(QString::fromStdString(image)));
        atarist_hard_reset(model->handle());
        atarist_resume(model->handle());
        // The program signals through D7 that it has written its registers. The limit of 3000
        // frames is about a minute of machine time at 50 Hz, so a failed boot ends in a message
        // and not in a hang.
        ASSERT_TRUE(runUntil([] { return atarist_cpu_get_d(model->handle(), 7) == 0x5AFE0001u; }, 3000))
            << "the AUTO program did not start";
    }
    static void TearDownTestSuite()
    {
        delete model;
        model = nullptr;
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A suite whose boot failed fails its tests rather than skipping them.
    void SetUp() override
    {
        ASSERT_TRUE(model);
        // Only the upper half of the marker is compared, which leaves the program free to change
        // the lower half as it goes on.
        ASSERT_EQ(atarist_cpu_get_d(model->handle(), 7) & 0xFFFF0000u, 0x5AFE0000u);
        main.setGeometry(50, 50, 640, 700);
        main.show();
    }
    QWidget main;
    // Tests the condition before each frame and once more after the last, so a state reached in
    // the final frame counts, and a limit of 0 still tests once. The machine advances on the
    // calling thread.
    static bool runUntil(const std::function<bool()> &done, int frames)
    {
        for (int i = 0; i < frames; i++) {
            if (done()) return true;
            atarist_run_frame(model->handle());
        }
        return done();
    }
    static inline AtariSTEmulator *model = nullptr;
    static inline std::string dir;
};

// The buttons and labels of a window that are not shown whole: narrower
// than their text (and icon), or reaching out of the area that shows them
// (the scroll area they lie in, or the window).
QStringList cutOff(QWidget *window)
{
    QStringList cut;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        auto *button = qobject_cast<QAbstractButton *>(w);
        auto *label = qobject_cast<QLabel *>(w);
        const QString text = button ? button->text() : label ? label->text() : QString();
        // Skips what cannot be cut off in this sense: widgets without text, those hidden inside
        // the window, such as the body of a collapsed section, and labels that wrap and so need
        // less width than their text.
        if (text.isEmpty() || !w->isVisibleTo(window) || (label && label->wordWrap())) continue;
        // The width of the text on one line. A button's icon comes on top: a text of 70 pixels
        // with an icon of 16 needs 86.
        int needed = w->fontMetrics().horizontalAdvance(text);
        if (button && !button->icon().isNull()) needed += button->iconSize().width();
        // A label's frame and margins take room from its text, so its inner rectangle counts. For
        // a button the whole width is used.
        const int room = label ? label->contentsRect().width() : w->width();
        QWidget *area = window;
        // Climbs towards the window and stops at the innermost scroll area, because its viewport
        // is what clips the widget. Without one, the window itself remains the area.
        for (QWidget *p = w->parentWidget(); p && p != window && area == window; p = p->parentWidget())
            if (auto *scroll = qobject_cast<QAbstractScrollArea *>(p)) area = scroll->viewport();
        const QPoint at = w->mapTo(area, QPoint(0, 0));
        // Checks the horizontal direction alone. Lying above or below the visible part is normal
        // in a list that scrolls vertically, while text beyond the left or right edge is lost.
        if (needed > room || at.x() < 0 || at.x() + w->width() > area->width())
            cut << QStringLiteral("\"%1\" needs %2 in %3 at x %4 of %5").arg(text).arg(needed).arg(room).arg(at.x()).arg(area->width());
    }
    return cut;
}

// At their default sizes beside the main window, after EmuTOS has run long
// enough for the debugger's counts to have many digits.
TEST_F(EmuTosPanels, EveryButtonAndLabelIsWholeAtTheDefaultSize)
{
    DebuggerPanelController debugger;
    HardwarePanelController hardware;
    SystemVectorsPanelController vectors;
    debugger.toggle(model, &main);
    hardware.toggle(model, &main);
    vectors.toggle(model, &main);
    // Fills in the panels' real texts before they are measured; widths taken from empty or older
    // texts would prove little.
    debugger.content()->gate()->flush();
    hardware.content()->gate()->flush();
    vectors.content()->gate()->flush();
    const std::pair<const char *, QWidget *> windows[] = {
        {"debugger", debugger.panel()}, {"hardware", hardware.panel()}, {"vectors", vectors.panel()}};
    for (const auto &[name, window] : windows) {
        // Taking the picture also handles pending events, which gives the layouts their final
        // sizes. It therefore has to come before the measuring.
        screenshot(window, (std::string(name) + "_default_size").c_str());
        const QStringList cut = cutOff(window);
        EXPECT_TRUE(cut.isEmpty()) << name << ": " << cut.join(QStringLiteral("; ")).toStdString();
    }
    EXPECT_EQ(debugger.panel()->width(), 750) << "the debugger's default width";
    EXPECT_GE(atarist_get_cycles(model->handle()), 10000000u) << "counts of eight digits";
    // The shared model outlives this test, so the panels are deleted here and do not go on
    // following it during the next ones.
    delete debugger.panel();
    delete hardware.panel();
    delete vectors.panel();
    atarist_set_debugger_active(false);
}

TEST_F(EmuTosPanels, HardwarePanelShowsWhatTheProgramWrote)
{
    HardwarePanelController controller;
    controller.toggle(model, &main);
    HardwarePanelContent *c = controller.content();
    ASSERT_TRUE(c);
    EXPECT_EQ(controller.panel()->windowTitle(), "Hardware");
    EXPECT_EQ(controller.panel()->width(), 380);
    EXPECT_EQ(controller.panel()->height(), main.height());
    c->gate()->flush();
    atarist_handle h = model->handle();

    // What the program wrote.
    EXPECT_EQ(c->value("MFP 68901", "SCR"), "$5A");
    EXPECT_EQ(c->value("DMA Controller", "Address"), "$012346");
    EXPECT_EQ(c->value("DMA Controller", "Mode"), "$0190");
    EXPECT_EQ(c->value("DMA Controller", "Sectors"), "$0005");
    EXPECT_EQ(c->value("FDC WD1772", "Track"), "$2A");
    EXPECT_EQ(c->value("FDC WD1772", "Sector"), "$07");
    // Low resolution at 60 Hz, so a line is 508 cycles and the rates are the 60 Hz pair.
    EXPECT_EQ(c->value("Video Shifter", "V-Sync"), "59.96 Hz");
    EXPECT_EQ(c->value("Video Shifter", "H-Sync"), "15.77 kHz");
    EXPECT_EQ(c->value("Video Shifter", "Mode"), "LOW");
    // This value is read through the bridge and not from the panel, to confirm the program's write
    // to timer A's data register.
    EXPECT_EQ(atarist_mfp_get_timer_data(h, 0), 0x7B);

    // And every register as the bridge's own getters read it.
    const std::pair<const char *, std::uint8_t (*)(atarist_handle)> mfp[] = {
        {"AER", atarist_mfp_get_aer},   {"DDR", atarist_mfp_get_ddr},   {"IERA", atarist_mfp_get_iera},
        {"IERB", atarist_mfp_get_ierb}, {"IMRA", atarist_mfp_get_imra}, {"IMRB", atarist_mfp_get_imrb},
        {"VR", atarist_mfp_get_vr},     {"UCR", atarist_mfp_get_ucr},   {"TSR", atarist_mfp_get_tsr}};
    // The program did not set all of these, so the expected text is built from the getter's
    // current value and not from a constant.
    for (const auto &[label, get] : mfp)
        EXPECT_EQ(c->value("MFP 68901", label), QString::asprintf("$%02X", get(h))) << label;
    // The panel's text goes on with the binary form, as in $81 = %10000001, so just the dollar
    // sign and two digits are compared.
    EXPECT_EQ(c->value("MFP 68901", "GPIP").left(3), QString::asprintf("$%02X", atarist_mfp_get_gpip(h)).left(3));
    EXPECT_EQ(c->value("FDC WD1772", "Status"), QString::asprintf("$%02X", atarist_fdc_get_status(h)));
    EXPECT_EQ(c->value("DMA Controller", "Status"), QString::asprintf("$%04X", atarist_dma_get_status(h)));
    EXPECT_EQ(c->value("Memory", "RAM"), "1 MB");
    // An exact match works because no frame has run since the flush.
    EXPECT_EQ(c->value("System", "Frames"), QString::number(atarist_get_frame_count(h)));
    EXPECT_EQ(c->value("Video Timing & Interrupts", "Rate"), "15.77 kHz") << "the program chose 60 Hz";
    // The label ends in a space, which tells this second row apart from the first in a lookup by
    // label: Rate is the line rate, and the one with the space is the frame rate.
    EXPECT_EQ(c->value("Video Timing & Interrupts", "Rate "), "59.96 Hz");
    screenshot(controller.panel(), "hardware_panel");
    auto *scroll = c->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    // Scrolls the DMA section to the top of the view, with 8 pixels of space above it, for the
    // second picture.
    scroll->verticalScrollBar()->setValue(c->section("DMA Controller")->y() - 8);
    screenshot(controller.panel(), "hardware_panel_dma_fdc");

    // A collapsed section reads nothing and comes back open after a debugger update.
    CollapsibleSection *section = c->section("MFP 68901");
    section->headerButton()->click();
    EXPECT_FALSE(section->isExpanded());
    // Announces a debugger update without running the machine. The flush after it lets the section
    // take the update in at once.
    model->toggleDebuggerNeedsUpdate();
    c->gate()->flush();
    EXPECT_TRUE(section->isExpanded());
    controller.toggle(model, &main);
    EXPECT_FALSE(controller.panel()->isVisible());
    delete controller.panel();
}

TEST_F(EmuTosPanels, VectorsPanelShowsWhatEmuTosSetAndTheCrashPage)
{
    SystemVectorsPanelController controller;
    controller.toggle(model, &main);
    SystemVectorsPanelContent *c = controller.content();
    ASSERT_TRUE(c);
    EXPECT_EQ(controller.panel()->windowTitle(), "System Vectors & Variables");
    c->gate()->flush();
    atarist_handle h = model->handle();
    // The bus error vector, the level 4 autovector and TRAP #1, #13 and #14. A trap's vector lies
    // at 0x080 + 4 * n, which gives 0x084 for #1.
    for (std::uint32_t a : {0x008u, 0x070u, 0x084u, 0x0B4u, 0x0B8u})
        EXPECT_EQ(c->valueAt(a), QString::asprintf("$%08X", atarist_peek_long(h, a))) << a;
    // Addresses 0-7 answer with the ROM's first eight bytes: EmuTOS at $E00000.
    EXPECT_EQ(c->valueAt(0x000), QString::asprintf("$%08X", atarist_peek_long(h, 0xE00000))) << "Initial SSP";
    EXPECT_EQ(c->valueAt(0x004), QString::asprintf("$%08X", atarist_peek_long(h, 0xE00004))) << "Initial PC";
    // Masks out bits 16 to 23 of the entry address, which must match the ROM's base at $E00000.
    EXPECT_EQ(atarist_peek_long(h, 0xE00004) & 0xFF0000u, 0xE00000u) << "the reset entry lies in the ROM";
    EXPECT_FALSE(c->isDimmed(0x004));
    EXPECT_NE(atarist_peek_long(h, 0x084), 0u) << "EmuTOS set the GEMDOS vector";
    EXPECT_FALSE(c->isDimmed(0x084));
    EXPECT_EQ(c->valueAt(0x420), "$752019F3") << "memvalid";
    EXPECT_EQ(c->valueAt(0x42E), QString::asprintf("$%08X", atarist_peek_long(h, 0x42E)));
    EXPECT_EQ(c->valueAt(0x44A), QString::asprintf("$%02X", atarist_peek_byte(h, 0x44A))) << "a byte";
    EXPECT_EQ(c->valueAt(0x452), QString::asprintf("$%04X", atarist_peek_word(h, 0x452))) << "a word";
    // A collapsed section has no values to show, so the lookup gives an empty text and not a zero.
    EXPECT_TRUE(c->valueAt(0x100).isEmpty()) << "the MFP section starts collapsed";
    EXPECT_FALSE(c->crashBadgeShown());
    screenshot(controller.panel(), "system_vectors_panel");

    // The program's address error: the OS fills the crash page.
    ASSERT_TRUE(runUntil([h] { return atarist_peek_long(h, 0x380) == 0x12345678u; }, 2000));
    // The frames ran directly in the core, past the model, so the panel is told here that there is
    // something new to read.
    model->toggleDebuggerNeedsUpdate();
    c->gate()->flush();
    EXPECT_TRUE(c->crashBadgeShown()) << "shown while the section is collapsed";
    CollapsibleSection *crash = c->sections().back();
    EXPECT_FALSE(crash->isExpanded());
    crash->headerButton()->click();
    EXPECT_EQ(c->valueAt(0x384), "$D0D0D0D0") << "saved D0";
    // The data registers follow each other as long words from 0x384, so D3 is at 0x384 + 3 * 4 =
    // 0x390.
    EXPECT_EQ(c->valueAt(0x390), "$0000001A") << "saved D3";
    // The number of the 68000 exception: address error is vector 3, at 3 * 4 = $00C.
    EXPECT_EQ(c->valueAt(0x3C4), "$00000003") << "address error";
    // Closes the sections above that start open. Index 3, the MFP vectors, is missing because it
    // starts collapsed, and the last one is the crash page itself.
    for (int i : {0, 1, 2, 4}) c->sections()[std::size_t(i)]->setExpanded(false); // the crash page in view
    screenshot(controller.panel(), "system_vectors_crash_page");
    delete controller.panel();
}

// The hardware panel's texts against the machine it shows: EmuTOS booted
// with each RAM size and monitor, the sound on or off, and the small 1.04
// test ROM for a 192 KB image.
struct HardwareCase {
    // Also becomes the end of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char *name;
    AtariSTEmulator::RAMSize ram;
    int monitor;
    bool pal; // the 50 Hz copy of EmuTOS
    bool sound;
    // The texts the panel must show. The rom text has a second use: 192 KB makes the test load the
    // small ROM in place of EmuTOS.
    const char *model, *rom, *lineRate, *frameRate;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages. Without
// it, a failure would show the struct as raw bytes.
void PrintTo(const HardwareCase &c, std::ostream *os) { *os << c.name; }

class HardwareTexts : public ::testing::TestWithParam<HardwareCase> {};

TEST_P(HardwareTexts, FollowTheMachine)
{
    const HardwareCase &c = GetParam();
    QSettings().clear();
    AtariSTEmulator model;
    atarist_handle h = model.handle();
    // RAM size, sound and monitor are all set before the ROM is loaded and the machine reset, so
    // that it boots with them.
    model.setRAMSize(c.ram);
    model.setAudioEnabled(c.sound);
    atarist_set_monitor_type(h, c.monitor);
    const std::string pal = std::string(KORVALDEN_TEST_OUTPUT_DIR) + "/hardware-etos-pal.img";
    std::string rom = KORVALDEN_TEST_ROM;
    // The 50 Hz case boots a copy, written to the output directory, so the ROM that the other
    // tests use stays unchanged.
    if (c.pal) {
        ASSERT_TRUE(testrom::writePalCopy(rom, pal));
        rom = pal;
    }
    if (std::string(c.rom) == "192 KB") rom = testrom::loopRom().write("hardware_loop.img");
    ASSERT_TRUE(model.loadROM(QString::fromStdString(rom)));
    atarist_hard_reset(h);
    atarist_resume(h);
    // Gives the ROM time to boot and program the Shifter, because the rates checked below depend
    // on what it selected.
    for (int f = 0; f < 500; f++) atarist_run_frame(h);
    QWidget main;
    main.setGeometry(50, 50, 300, 300);
    main.show();
    HardwarePanelController controller;
    controller.toggle(&model, &main);
    HardwarePanelContent *content = controller.content();
    ASSERT_TRUE(content);
    content->gate()->flush();
    EXPECT_EQ(content->value("System", "Model"), c.model);
    EXPECT_EQ(content->value("Memory", "ROM"), c.rom);
    EXPECT_EQ(content->value("Video Timing & Interrupts", "Rate"), c.lineRate) << "the line rate";
    EXPECT_EQ(content->value("Video Timing & Interrupts", "Rate "), c.frameRate) << "the frame rate";
    // The Shifter's registers select the frame the machine runs, so its section agrees.
    EXPECT_EQ(content->value("Video Shifter", "V-Sync"), c.frameRate);
    EXPECT_EQ(content->value("Video Shifter", "H-Sync"), c.lineRate);
    EXPECT_EQ(content->value("YM2149 PSG (Sound)", "Status"), c.sound ? "Sound on" : "Sound off");
    EXPECT_EQ(content->value("ACIA 6850 (Keyboard & MIDI)", "Keyboard"), "Emulated");
    EXPECT_EQ(content->value("ACIA 6850 (Keyboard & MIDI)", "MIDI"), "Not emulated");
    if (std::string(c.name) == "st4mb_mono") screenshot(controller.panel(), "hardware_panel_mono");
    delete controller.panel();
    // Puts the monitor setting back to 0 after the monochrome case, before the model goes away.
    atarist_set_monitor_type(h, 0);
    // Deletes just the small ROM written for this case. The EmuTOS image belongs to the test data
    // and must stay, and the 50 Hz copy is kept too.
    if (rom != KORVALDEN_TEST_ROM && rom != pal) std::remove(rom.c_str());
}

using RAM = AtariSTEmulator::RAMSize;
// Between them the cases cover the three pairs of rates and the model names: 512 KB and 1 MB have
// a name of their own, while other sizes read as Atari ST with the amount of memory.
INSTANTIATE_TEST_SUITE_P(
    Machines, HardwareTexts,
    ::testing::Values(HardwareCase{"st520_50hz", RAM::ram512K, 0, true, true, "Atari 520ST", "256 KB", "15.65 kHz", "49.99 Hz"},
                      HardwareCase{"st1040_60hz", RAM::ram1MB, 0, false, true, "Atari 1040ST", "256 KB", "15.77 kHz", "59.96 Hz"},
                      HardwareCase{"st4mb_mono", RAM::ram4MB, 1, false, true, "Atari ST, 4 MB", "256 KB", "35.76 kHz", "71.38 Hz"},
                      HardwareCase{"st2_5mb_silent", RAM::ram2_5MB, 0, false, false, "Atari ST, 2.5 MB", "256 KB", "15.77 kHz", "59.96 Hz"},
                      HardwareCase{"tos104", RAM::ram1MB, 0, false, true, "Atari 1040ST", "192 KB", "15.65 kHz", "49.99 Hz"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
