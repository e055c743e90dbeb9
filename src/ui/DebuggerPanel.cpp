/*
 * Builds the debugger panel's widgets and keeps them in step with the emulated machine. The create
 * functions run once and store the widgets that change; refresh then reads the processor once and
 * hands that snapshot to one function per section, which writes into the stored widgets by
 * position. Button handlers act on the model or the bridge, and those that change breakpoints or
 * the trace setting refresh afterwards. The controller at the end creates the panel on first use,
 * then shows or hides it, and tells the model and the bridge whether the debugger is open.
 */
#include "DebuggerPanel.h"

#include "app/AtariSTEmulator.h"
#include "app/EmulatorStatus.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvor::ui {

using zelvor::app::AtariSTEmulator;
using namespace zelvor::ui::inspector;

namespace {

// owner only lends its style for the icon; the button gets its parent when a layout takes it in.
// Both style sheets use the same padding, so tinted and plain buttons match in height.
QPushButton *toolbarButton(QStyle::StandardPixmap icon, const QString &text, const QString &tint, QWidget *owner)
{
    auto *b = new QPushButton(owner->style()->standardIcon(icon), text);
    if (!tint.isEmpty()) b->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 8px; }").arg(tint));
    else b->setStyleSheet(QStringLiteral("QPushButton { padding: 8px; }"));
    return b;
}

// A scroll area that scrolls up and down only: as wide as what it holds
// needs beside the scroll bar, so that nothing in it is cut at the side,
// also when a text in it grows.
class VerticalScrollArea : public QScrollArea {
public:
    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        // Horizontal scrolling is switched off by the constructor, so the minimum width has to
        // cover the content, the vertical scroll bar and the frame on both sides.
        if (widget())
            size.setWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
        return size;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // QScrollArea installs itself as event filter on the widget it holds, so no extra set-up
        // is needed. A LayoutRequest there means the content's size needs may have changed;
        // updateGeometry makes the outer layout ask for the minimum size again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

DebuggerPanelContent::DebuggerPanelContent(AtariSTEmulator *model, QWidget *parent) : QWidget(parent), model_(model)
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *scroll = new VerticalScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 12, 0, 12);
    leftLayout->setSpacing(16);
    leftLayout->addWidget(createToolbar());
    leftLayout->addWidget(divider());
    leftLayout->addWidget(createBreakpoints());
    leftLayout->addWidget(divider());
    leftLayout->addWidget(createProcessor());
    leftLayout->addStretch(1);
    scroll->setWidget(left);
    root->addWidget(scroll, 0);
    root->addWidget(divider(Qt::Vertical));
    // Only the trace has a stretch factor, so extra width goes to it while the left pane keeps the
    // width it needs.
    root->addWidget(createTrace(), 1);

    // Made after all sections, because both callbacks write to widgets the create functions have
    // stored. The direct refresh that follows fills the panel at once.
    gate_ = new RefreshGate(model, this, [this] { refresh(); }, [this] { rebuild(); });
    refresh();
}

QWidget *DebuggerPanelContent::createToolbar()
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    stepButton_ = toolbarButton(QStyle::SP_ArrowRight, tr("Step"), QString(), this);
    stepButton_->setDefault(true);
    stepOverButton_ = toolbarButton(QStyle::SP_MediaSkipForward, tr("Step Over"), QStringLiteral("#d96c00"), this);
    row->addWidget(stepButton_);
    row->addWidget(stepOverButton_);
    col->addLayout(row);
    resetButton_ = toolbarButton(QStyle::SP_BrowserReload, tr("Reset"), QString(), this);
    col->addWidget(resetButton_);
    traceButton_ = toolbarButton(QStyle::SP_FileDialogContentsView, tr("Enable Trace"), QStringLiteral("#1e6fd9"), this);
    col->addWidget(traceButton_);
    // Step and Step Over only pass the request to the model; neither handler refreshes the panel
    // itself.
    connect(stepButton_, &QPushButton::clicked, this, [this] {
        if (model_) model_->step();
    });
    connect(stepOverButton_, &QPushButton::clicked, this, [this] {
        if (model_) model_->stepOver();
    });
    connect(resetButton_, &QPushButton::clicked, this, &DebuggerPanelContent::resetMachine);
    connect(traceButton_, &QPushButton::clicked, this, &DebuggerPanelContent::toggleTrace);
    return box;
}

QWidget *DebuggerPanelContent::createBreakpoints()
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(makeLabel(tr("Breakpoint"), headlineFont()));
    header->addStretch(1);
    breakpointCount_ = makeLabel(QString(), captionFont(false), Tone::Secondary);
    header->addWidget(breakpointCount_);
    col->addLayout(header);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    address_ = new QLineEdit;
    address_->setPlaceholderText(tr("Address (hex)"));
    address_->setFont(monoFont(13));
    address_->setFixedWidth(120);
    row->addWidget(address_);
    add_ = new QPushButton(QStringLiteral("+"));
    add_->setToolTip(tr("Add breakpoint"));
    add_->setEnabled(false);
    row->addWidget(add_);
    clear_ = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QString());
    clear_->setToolTip(tr("Clear all breakpoints"));
    clear_->setStyleSheet(QStringLiteral("QPushButton { color: #e53935; }"));
    row->addWidget(clear_);
    row->addStretch(1);
    col->addLayout(row);
    // This only guards against an empty field. Whether the text is a usable address is decided in
    // addFromField, which the Return key reaches even while the button is disabled.
    connect(address_, &QLineEdit::textChanged, this, [this](const QString &t) { add_->setEnabled(!t.isEmpty()); });
    connect(address_, &QLineEdit::returnPressed, this, &DebuggerPanelContent::addFromField);
    connect(add_, &QPushButton::clicked, this, &DebuggerPanelContent::addFromField);
    connect(clear_, &QPushButton::clicked, this, &DebuggerPanelContent::clearBreakpoints);

    breakAtPC_ = new QPushButton;
    breakAtPC_->setFont(captionFont(false));
    breakAtPC_->setStyleSheet(QStringLiteral("QPushButton { padding: 6px; text-align: left; }"));
    connect(breakAtPC_, &QPushButton::clicked, this, &DebuggerPanelContent::breakAtPC);
    col->addWidget(breakAtPC_);

    breakpointList_ = new QListWidget;
    breakpointList_->setFont(captionFont(true));
    breakpointList_->setSelectionMode(QAbstractItemView::NoSelection);
    breakpointList_->setFrameShape(QFrame::NoFrame);
    // Limits the list's height so that many breakpoints scroll inside it instead of pushing the
    // registers down.
    breakpointList_->setMaximumHeight(120);
    col->addWidget(breakpointList_);
    return box;
}

QWidget *DebuggerPanelContent::createProcessor()
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *heading = makeLabel(tr("CPU Registers"), headlineFont());
    heading->setContentsMargins(12, 0, 12, 0);
    col->addWidget(heading);

    const QFont caption = captionFont(true);
    auto *grid = new QHBoxLayout;
    grid->setContentsMargins(12, 0, 12, 0);
    grid->setSpacing(15);
    // The order of registers_ must match registerRows: D0 to D7 at 0 to 7, A0 to A7 at 8 to 15,
    // then PC at 16 and SR at 17. refreshRegisters pairs the two by index alone, so a row added
    // here needs its counterpart there.
    for (const char *letter : {"D", "A"}) {
        auto *c = new QVBoxLayout;
        c->setSpacing(1);
        for (int n = 0; n < 8; n++) {
            auto *r = new InfoRow(QStringLiteral("%1%2:").arg(letter).arg(n), caption, 30);
            // The name has no colon, unlike the caption: registerValue looks rows up by it, as in
            // "D0" or "PC".
            r->setObjectName(QStringLiteral("%1%2").arg(letter).arg(n));
            registers_.push_back(r);
            c->addWidget(r);
        }
        grid->addLayout(c);
    }
    grid->addStretch(1);
    col->addLayout(grid);
    col->addWidget(divider());

    auto *status = new QHBoxLayout;
    status->setContentsMargins(12, 0, 12, 0);
    status->setSpacing(15);
    auto *pcsr = new QVBoxLayout;
    pcsr->setSpacing(1);
    for (const char *name : {"PC", "SR"}) {
        auto *r = new InfoRow(QStringLiteral("%1:").arg(name), caption, 30);
        r->setObjectName(name);
        registers_.push_back(r);
        pcsr->addWidget(r);
    }
    pcsr->addStretch(1);
    status->addLayout(pcsr);
    auto *flagCol = new QVBoxLayout;
    flagCol->setSpacing(1);
    auto *flagsTitle = makeLabel(tr("Flags:"), caption, Tone::Secondary);
    flagsTitle->setContentsMargins(0, 0, 0, 2);
    flagCol->addWidget(flagsTitle);
    auto *flagRow = new QHBoxLayout;
    flagRow->setSpacing(8);
    // The status value 0 is only a means to get the labels and their order; refreshRegisters sets
    // the real states. Building the boxes from flagViews keeps flags_ the same length and order as
    // what is shown later.
    for (const FlagView &f : flagViews(0)) {
        auto *b = new BitBox(monoFont(10, QFont::Bold), QSize(16, 16));
        b->setFixedSize(16, 16);
        b->setObjectName(qs(f.label));
        flags_.push_back(b);
        flagRow->addWidget(b);
    }
    flagRow->addStretch(1);
    flagCol->addLayout(flagRow);
    interrupt_ = makeLabel(QString(), caption, Tone::Secondary);
    flagCol->addWidget(interrupt_);
    status->addLayout(flagCol);
    status->addStretch(1);
    col->addLayout(status);
    col->addWidget(divider());

    // The scheduler.
    auto *sched = new QVBoxLayout;
    sched->setContentsMargins(12, 0, 12, 0);
    sched->setSpacing(2);
    auto *title = makeLabel(tr("Scheduler"), caption, Tone::Secondary);
    title->setContentsMargins(0, 0, 0, 2);
    sched->addWidget(title);
    // The counts grow as the machine runs: each value has the room of a
    // long one from the start (twelve digits, over a day of emulated time),
    // so that the pane never widens past what it shows, and the events go
    // below the counts to fit its width.
    const QString longCount = QStringLiteral("888888888888 (888888)");
    // The position in this list is the index used by refreshScheduler and schedulerText: 0 for
    // Cycles up to 4 for In. A change of order has to be made in all three places.
    for (const char *label : {"Cycles:", "Frame:", "Next:", "At:", "In:"}) {
        if (QString(label) == "Next:") sched->addWidget(divider());
        auto *r = new InfoRow(label, caption, 70);
        if (QString(label) == "Next:") {
            QFont bold = caption;
            bold.setBold(true);
            r->valueLabel()->setFont(bold);
        }
        r->reserve(longCount);
        schedulerRows_.push_back(r);
        sched->addWidget(r);
    }
    auto *eventsTitle = makeLabel(tr("Events:"), caption, Tone::Secondary);
    eventsTitle->setContentsMargins(0, 6, 0, 2);
    sched->addWidget(eventsTitle);
    for (int k = 0; k < kSchedulerEvents; k++) {
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        auto *dot = new QLabel(QStringLiteral("\u25CF"));
        dot->setFont(monoFont(6));
        eventDots_.push_back(dot);
        line->addWidget(dot);
        auto *r = new InfoRow(QString::fromLatin1(kSchedulerEventLabels[k]) + ":", monoFont(10), 45);
        // Event texts carry a third number, the cycles still to go, so they reserve room for the
        // bracketed part as well.
        r->reserve(longCount + QStringLiteral(" [8888888]"));
        eventRows_.push_back(r);
        line->addWidget(r, 1);
        sched->addLayout(line);
    }
    col->addLayout(sched);
    return box;
}

QWidget *DebuggerPanelContent::createTrace()
{
    auto *box = new QWidget;
    box->setMinimumWidth(300);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->addWidget(makeLabel(tr("Execution Trace"), headlineFont()));
    heading->addStretch(1);
    heading->addWidget(makeLabel(tr("(history + next)"), captionFont(false), Tone::Secondary));
    col->addLayout(heading);
    // The columns are the marker of the current row, the address and the instruction text. The
    // first two have fixed widths and the text takes the rest.
    trace_ = new QTableWidget(0, 3);
    trace_->horizontalHeader()->hide();
    trace_->verticalHeader()->hide();
    trace_->setShowGrid(false);
    trace_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trace_->setSelectionMode(QAbstractItemView::NoSelection);
    trace_->setFocusPolicy(Qt::NoFocus);
    trace_->setFont(monoFont(11));
    trace_->setColumnWidth(0, 18);
    trace_->setColumnWidth(1, 80);
    trace_->horizontalHeader()->setStretchLastSection(true);
    trace_->verticalHeader()->setDefaultSectionSize(trace_->fontMetrics().height() + 4);
    trace_->setStyleSheet(QStringLiteral("QTableWidget { border-radius: 4px; }"));
    col->addWidget(trace_, 1);
    return box;
}

void DebuggerPanelContent::refresh()
{
    // One read of the processor for every section: a running machine moves
    // on between bridge calls, and the trace starts at the PC the registers show.
    atarist_handle h = model_ ? model_->handle() : nullptr;
    atarist_cpu_snapshot cpu{};
    // The cleared local handle makes readScheduler return before it fills in any counts. The
    // breakpoint and trace sections fetch the handle again for themselves.
    if (h && !atarist_get_cpu_snapshot(h, &cpu)) h = nullptr;
    refreshBreakpoints(cpu.pc);
    refreshRegisters(cpu);
    refreshScheduler(h, cpu);
    refreshTrace(cpu.pc);
    // The trace switch is read without a handle, so it is not tied to one machine, and the button
    // follows it even when no model is there.
    bool on = atarist_console_trace_enabled();
    traceButton_->setText(on ? tr("Disable Trace") : tr("Enable Trace"));
    setStyleSheetOnce(traceButton_,
                      QStringLiteral("QPushButton { color: %1; padding: 8px; }").arg(on ? "#e53935" : "#1e6fd9"));
}

// Unlike a plain refresh, this also scrolls to the current instruction. Keeping the scroll out of
// refresh lets the user look through the trace while the panel updates.
void DebuggerPanelContent::rebuild()
{
    refresh();
    // Waits a moment for the table to lay out its new rows. With this as the receiver, Qt drops
    // the call if the panel is destroyed first.
    QTimer::singleShot(100, this, &DebuggerPanelContent::centreCurrent);
}

void DebuggerPanelContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list has its rows' heights only once it is on screen.
    QTimer::singleShot(100, this, &DebuggerPanelContent::centreCurrent);
}

void DebuggerPanelContent::refreshBreakpoints(std::uint32_t pc)
{
    atarist_handle h = model_ ? model_->handle() : nullptr;
    const QList<quint32> list = model_ ? model_->breakpoints() : QList<quint32>{};
    int count = h ? atarist_breakpoint_count(h) : 0;
    breakpointCount_->setText(h && count >= 1 ? QStringLiteral("%1 active").arg(count) : QString());
    clear_->setEnabled(h && count > 0);
    // Stored together with the button's text, so that breakAtPC uses exactly the address the user
    // reads. Both must stay ahead of the early return below, since the PC changes far more often
    // than the list.
    shownPC_ = pc;
    breakAtPC_->setText(QStringLiteral("\u25CE  ") + QString::asprintf("Break at PC (0x%08X)", unsigned(pc)));
    breakpointList_->setVisible(h && count > 0);
    // The rows stay while the list does: a running machine refreshes the
    // panel every tick, and a row made anew under the pointer loses its click.
    if (list == shownBreakpoints_) return;
    // Remembered before the rows are built; the next refresh with the same addresses then leaves
    // them alone.
    shownBreakpoints_ = list;
    breakpointList_->clear();
    for (quint32 a : list) {
        auto *item = new QListWidgetItem;
        // The item has to be in the list before setItemWidget can attach a row to it.
        breakpointList_->addItem(item);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *stop = makeLabel(QStringLiteral("\u25CF"), monoFont(10));
        stop->setStyleSheet(QStringLiteral("color: #e53935"));
        line->addWidget(stop);
        line->addWidget(makeLabel(QString::asprintf("0x%08X", unsigned(a)), captionFont(true)));
        line->addStretch(1);
        auto *remove = new QToolButton;
        remove->setAutoRaise(true);
        remove->setText(QStringLiteral("\u2715"));
        remove->setToolTip(tr("Remove breakpoint"));
        // The address is captured by value, so the button removes its own breakpoint whatever its
        // position in the list.
        connect(remove, &QToolButton::clicked, this, [this, a] { removeBreakpoint(a); });
        line->addWidget(remove);
        // Asked for once all the parts are in the row; without this hint the item would be sized
        // for its own empty text, not for the widget.
        item->setSizeHint(row->sizeHint());
        item->setData(Qt::UserRole, a);
        // The list takes ownership of the row here, so clear() disposes of the items and their
        // widgets, including the remove buttons.
        breakpointList_->setItemWidget(item, row);
    }
}

void DebuggerPanelContent::refreshRegisters(const atarist_cpu_snapshot &cpu)
{
    CpuRegisterSnapshot s = cpuRegisters(cpu);
    auto rows = registerRows(s);
    // Paired by position, in the order createProcessor stored the rows; the double bound stops at
    // the shorter of the two.
    for (std::size_t i = 0; i < rows.size() && i < registers_.size(); i++) registers_[i]->setValue(qs(rows[i].value));
    auto flags = flagViews(s.sr);
    for (std::size_t i = 0; i < flags.size(); i++) {
        QColor bg = flags[i].isSet ? toneColour(Tone::Green) : QColor(128, 128, 128, 77);
        flags_[i]->show(qs(flags[i].label), Qt::white, bg);
        // The box shows the same letter whether the flag is set or not, so the state is kept as a
        // property for flagState to read.
        flags_[i]->setProperty("isSet", flags[i].isSet);
    }
    interrupt_->setText(qs(interruptLine(s.sr)));
}

void DebuggerPanelContent::refreshScheduler(atarist_handle h, const atarist_cpu_snapshot &cpu)
{
    // Uses the snapshot refresh has already taken, so the cycle count belongs to the same moment
    // as the registers above.
    SchedulerLines l = schedulerLines(readScheduler(h, cpu));
    schedulerRows_[0]->setValue(qs(l.cycles));
    schedulerRows_[1]->setValue(qs(l.frame));
    schedulerRows_[2]->setValue(qs(l.next), Tone::Green);
    schedulerRows_[3]->setValue(qs(l.at));
    schedulerRows_[4]->setValue(qs(l.in), Tone::Orange);
    for (int k = 0; k < kSchedulerEvents; k++) {
        const SchedulerEventRow &e = l.events[std::size_t(k)];
        // An event that is not scheduled is greyed even if it is marked as next; the green applies
        // only to one with a due time.
        Tone tone = !e.scheduled() ? Tone::Secondary : e.isNext ? Tone::Green : Tone::Primary;
        eventRows_[std::size_t(k)]->setValue(qs(e.text()), tone);
        QPalette pal = eventDots_[std::size_t(k)]->palette();
        // The dot is made transparent rather than hidden, so it keeps its place and the rows do
        // not shift when another event becomes next.
        pal.setColor(QPalette::WindowText, e.isNext ? toneColour(Tone::Green) : QColor(Qt::transparent));
        eventDots_[std::size_t(k)]->setPalette(pal);
    }
}

void DebuggerPanelContent::refreshTrace(std::uint32_t pc)
{
    AtariSTEmulator *model = model_;
    atarist_handle h = model ? model->handle() : nullptr;
    int count = h ? atarist_trace_count(h) : 0;
    // With no model or handle the count is 0, so the history callback is never called and may use
    // both without a check. The look-ahead callback is called in any case and has to test the
    // model itself.
    rows_ = buildTraceRows(
        count,
        [model, h](int k) -> std::optional<TraceEntry> {
            // The count is read again on each call, because the log can change while the rows are
            // being collected; an entry out of range is then left out.
            if (k < 0 || k >= atarist_trace_count(h)) return std::nullopt;
            auto e = model->traceHistory(k);
            return TraceEntry{e.first, e.second.toStdString()};
        },
        [model, pc](int n) {
            std::vector<TraceEntry> v;
            if (!model) return v;
            for (const auto &e : model->disassemble(pc, n)) v.push_back({e.first, e.second.toStdString()});
            return v;
        });
    // Rows that remain keep their items, so a refresh changes texts and colours in place; only
    // surplus rows are removed and missing ones added.
    trace_->setRowCount(int(rows_.size()));
    const QColor primary = toneColour(Tone::Primary, this), secondary = toneColour(Tone::Secondary, this);
    for (int r = 0; r < int(rows_.size()); r++) {
        const UnifiedTraceRow &row = rows_[std::size_t(r)];
        // Gives the cell's item, making it on first use. The table owns it from setItem on.
        auto cell = [&](int c) {
            QTableWidgetItem *item = trace_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                trace_->setItem(r, c, item);
            }
            return item;
        };
        QColor textColour = row.isPast ? secondary : primary;
        // Past rows are faint, the current one is full and the coming ones lie between, so the eye
        // finds the PC row first.
        textColour.setAlphaF(row.isPast ? 0.55 : row.isCurrent ? 1.0 : 0.85);
        // The empty brush matters as well: a reused item may still carry the highlight from when
        // its row was the current one.
        QBrush bg = row.isCurrent ? QBrush(QColor(0x28, 0xA7, 0x45, 38)) : QBrush();
        QTableWidgetItem *marker = cell(0);
        marker->setText(row.isCurrent ? QStringLiteral("\u25B6") : QString());
        marker->setForeground(toneColour(Tone::Green));
        marker->setTextAlignment(Qt::AlignCenter);
        QTableWidgetItem *address = cell(1);
        address->setText(QString::asprintf("%08X", unsigned(row.pc)));
        address->setForeground(row.isCurrent ? primary : secondary);
        QTableWidgetItem *text = cell(2);
        text->setText(qs(row.text));
        text->setForeground(textColour);
        for (QTableWidgetItem *i : {marker, address, text}) {
            i->setBackground(bg);
            // All three cells carry the row's id, such as "past_0", "current" or "next_1", so a
            // row can be recognised from whichever cell is at hand.
            i->setData(Qt::UserRole, qs(row.id));
        }
    }
}

// rows_ and the table have the same indexes after refreshTrace. If the look-ahead gave nothing, no
// row is current and the view stays where it is.
void DebuggerPanelContent::centreCurrent()
{
    for (int r = 0; r < int(rows_.size()); r++)
        if (rows_[std::size_t(r)].isCurrent) trace_->scrollToItem(trace_->item(r, 1), QAbstractItemView::PositionAtCenter);
}

void DebuggerPanelContent::statusLine(const QString &text) { zelvor::app::status(text); }

void DebuggerPanelContent::addFromField()
{
    std::optional<std::uint32_t> address = parseBreakpointAddress(address_->text().toStdString());
    // Text that does not parse stays in the field, so the user can correct it.
    if (!address) return;
    if (model_) model_->addBreakpoint(*address);
    // Clearing also fires textChanged, which disables the add button again.
    address_->clear();
    refresh();
}

void DebuggerPanelContent::breakAtPC()
{
    // The handle is only tested: with no machine there is no PC to break at, and shownPC_ would
    // just be a leftover value.
    atarist_handle h = model_ ? model_->handle() : nullptr;
    if (!h) return;
    // The address the button names: a running machine has moved on since.
    model_->addBreakpoint(shownPC_);
    refresh();
}

void DebuggerPanelContent::removeBreakpoint(std::uint32_t address)
{
    atarist_handle h = model_ ? model_->handle() : nullptr;
    if (!h) return;
    // Removal goes straight to the bridge, so the status line is written here; adding goes through
    // the model instead.
    atarist_remove_breakpoint(h, address);
    statusLine(QString::asprintf("Breakpoint removed at 0x%08X", unsigned(address)));
    // Not from inside the row's own button: the list is rebuilt.
    QTimer::singleShot(0, this, &DebuggerPanelContent::refresh);
}

void DebuggerPanelContent::clearBreakpoints()
{
    atarist_handle h = model_ ? model_->handle() : nullptr;
    if (!h) return;
    atarist_clear_breakpoints(h);
    statusLine(QStringLiteral("All breakpoints cleared"));
    // Can run at once, unlike in removeBreakpoint: the clear button is outside the list and is not
    // destroyed when the rows are rebuilt.
    refresh();
}

void DebuggerPanelContent::resetMachine()
{
    if (model_) model_->reset();
}

void DebuggerPanelContent::toggleTrace()
{
    // Flips the current bridge setting instead of a copy kept here, so a change made elsewhere
    // cannot leave the button out of step.
    atarist_set_console_trace(!atarist_console_trace_enabled());
    refresh();
}

QString DebuggerPanelContent::breakpointHeader() const { return breakpointCount_->text(); }

QString DebuggerPanelContent::registerValue(const QString &label) const
{
    // Returns the text as displayed, not a fresh read of the machine; an unknown label gives an
    // empty string.
    for (const InfoRow *r : registers_)
        if (r->objectName() == label) return r->value();
    return {};
}

QString DebuggerPanelContent::flagState() const
{
    QString set;
    // The letters come in the order T S X N Z V C, so a status register of 0x2704 gives "SZ".
    for (const BitBox *b : flags_)
        if (b->property("isSet").toBool()) set += b->objectName();
    return set;
}

QString DebuggerPanelContent::interruptText() const { return interrupt_->text(); }

QString DebuggerPanelContent::schedulerText(const QString &label) const
{
    // Must list the captions in the order createProcessor adds them, since the index found here
    // selects the row.
    static const QStringList labels{"Cycles:", "Frame:", "Next:", "At:", "In:"};
    int i = int(labels.indexOf(label));
    return i < 0 ? QString() : schedulerRows_[std::size_t(i)]->value();
}

QString DebuggerPanelContent::eventText(int kind) const
{
    // Kinds count from 1: 1 reads the HBL row at index 0 and 8 the DMA_D row at index 7. Anything
    // else, 0 included, gives an empty string.
    return kind >= 1 && kind <= kSchedulerEvents ? eventRows_[std::size_t(kind - 1)]->value() : QString();
}

DebuggerPanelController::DebuggerPanelController(QObject *parent) : QObject(parent) {}

DebuggerPanelController::~DebuggerPanelController() { delete panel_; }

void DebuggerPanelController::toggle(AtariSTEmulator *model, QWidget *parentWindow)
{
    parentWindow_ = parentWindow;
    model_ = model;
    // The first call creates the panel and stops there; going on to toggleShown would switch the
    // new panel straight away.
    if (!panel_) {
        createPanel();
        return;
    }
    // toggleShown reports the resulting state, and the model and the bridge both get that same
    // value so that they agree.
    bool shown = panel_->toggleShown();
    if (model_) model_->setDebuggerOpen(shown);
    atarist_set_debugger_active(shown);
}

void DebuggerPanelController::createPanel()
{
    content_ = new DebuggerPanelContent(model_);
    // Both are told before the panel is created, so the debugger already counts as open by then.
    if (model_) model_->setDebuggerOpen(true);
    atarist_set_debugger_active(true);
    panel_ = InspectorPanel::create(tr("Debugger"), QStringLiteral("DebuggerPanel"), QSize(750, 700), content_,
                                    parentWindow_);
    // A close by the user does not pass through toggle, so this callback resets the same two
    // flags. It captures the controller, whose destructor deletes the panel.
    panel_->onUserClose = [this] { panelClosed(); };
}

void DebuggerPanelController::panelClosed()
{
    if (model_) model_->setDebuggerOpen(false);
    atarist_set_debugger_active(false);
}

} // namespace zelvor::ui
