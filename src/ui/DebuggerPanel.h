// The debugger panel: stepping controls, breakpoints, registers and flags,
// the scheduler and the execution trace. Opening it puts the run loop into
// single-instruction batches; closing it leaves that mode.
#pragma once

#include "DebuggerModel.h"
#include "InspectorWidgets.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

// Splits the debugger in two: a content widget that holds the controls and the rows shown, and a
// controller that keeps pointers to the panel, that content, the parent window and the model.
// Control enters through the controller's toggle, which is given the model and the parent window
// on each call. Inside the content, the private create and refresh methods divide the work by
// section, and refresh and rebuild are the public ways to update it.
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace zelvor::app {
class AtariSTEmulator;
}

namespace zelvor::ui {

class DebuggerPanelContent : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerPanelContent(zelvor::app::AtariSTEmulator *model, QWidget *parent = nullptr);

    // Reads the machine again and updates every section.
    void refresh();
    // The model's debuggerNeedsUpdate flipped: refresh and bring the current
    // instruction back to the middle of the trace.
    void rebuild();

    // The breakpoint operations of the section.
    void addFromField();
    void breakAtPC();
    void removeBreakpoint(std::uint32_t address);
    void clearBreakpoints();
    void resetMachine();
    void toggleTrace();

    // These accessors hand out the panel's own widgets, so a change made through them shows in the
    // panel. The members behind them start null.
    QLineEdit *addressField() const { return address_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *breakAtPCButton() const { return breakAtPC_; }
    QPushButton *stepButton() const { return stepButton_; }
    QPushButton *stepOverButton() const { return stepOverButton_; }
    QPushButton *resetButton() const { return resetButton_; }
    QPushButton *traceButton() const { return traceButton_; }
    QListWidget *breakpointList() const { return breakpointList_; }
    QTableWidget *traceTable() const { return trace_; }
    QString breakpointHeader() const;
    QString registerValue(const QString &label) const;
    QString flagState() const; // the set flags' letters, in display order
    QString interruptText() const;
    QString schedulerText(const QString &label) const;
    QString eventText(int kind) const;
    // A reference to the member, not a copy: refilling rows_ changes what the caller sees and can
    // invalidate its iterators, so copy the rows to keep them.
    const std::vector<inspector::UnifiedTraceRow> &traceRows() const { return rows_; }
    inspector::RefreshGate *gate() const { return gate_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *createToolbar();
    QWidget *createBreakpoints();
    QWidget *createProcessor();
    QWidget *createTrace();
    void refreshBreakpoints(std::uint32_t pc);
    // The snapshot comes in by reference, as it does for the scheduler, so one reading of the
    // processor can serve both sections and keep them in step.
    void refreshRegisters(const atarist_cpu_snapshot &cpu);
    void refreshScheduler(atarist_handle h, const atarist_cpu_snapshot &cpu);
    void refreshTrace(std::uint32_t pc);
    void centreCurrent();
    void statusLine(const QString &text);

    // A plain pointer, not cleared when the emulator is destroyed: the emulator has to outlive
    // every use made of it here.
    zelvor::app::AtariSTEmulator *model_;
    inspector::RefreshGate *gate_ = nullptr;

    QLineEdit *address_ = nullptr;
    QPushButton *add_ = nullptr;
    QPushButton *clear_ = nullptr;
    QPushButton *breakAtPC_ = nullptr;
    QPushButton *stepButton_ = nullptr;
    QPushButton *stepOverButton_ = nullptr;
    QPushButton *resetButton_ = nullptr;
    QPushButton *traceButton_ = nullptr;
    QLabel *breakpointCount_ = nullptr;
    QListWidget *breakpointList_ = nullptr;
    QList<quint32> shownBreakpoints_;
    // The starting 0 is also an address a program counter can hold, so it cannot by itself mean
    // that nothing has been shown yet.
    std::uint32_t shownPC_ = 0;
    // The vectors hold plain pointers: clearing one empties the list but deletes no widget.
    std::vector<inspector::InfoRow *> registers_;
    std::vector<inspector::BitBox *> flags_;
    QLabel *interrupt_ = nullptr;
    std::vector<inspector::InfoRow *> schedulerRows_;
    std::vector<inspector::InfoRow *> eventRows_;
    std::vector<QLabel *> eventDots_;
    QTableWidget *trace_ = nullptr;
    std::vector<inspector::UnifiedTraceRow> rows_;
};

class DebuggerPanelController : public QObject {
    Q_OBJECT
public:
    explicit DebuggerPanelController(QObject *parent = nullptr);
    ~DebuggerPanelController() override;

    void toggle(zelvor::app::AtariSTEmulator *model, QWidget *parentWindow);
    // Gives null once the panel has been destroyed, because the QPointer behind it clears itself.
    inspector::InspectorPanel *panel() const { return panel_; }
    DebuggerPanelContent *content() const { return content_; }

private:
    // Takes no arguments, so a model or parent window it uses has to be in the members before the
    // call.
    void createPanel();
    void panelClosed();

    QPointer<inspector::InspectorPanel> panel_;
    // Unlike panel_, this does not become null when its widget is destroyed, so it has to be reset
    // by hand.
    DebuggerPanelContent *content_ = nullptr;
    QPointer<QWidget> parentWindow_;
    // Can become null between two calls if the emulator goes first, so test it before each use.
    QPointer<zelvor::app::AtariSTEmulator> model_;
};

} // namespace zelvor::ui
