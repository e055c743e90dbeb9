/*
 * Builds the hardware panel's widgets once and afterwards just rewrites their texts and colours.
 * The create functions and plainSection() register each value row under "section/label"; refresh()
 * reads one chip snapshot, passes it through the conversions in HardwareModel and writes the
 * results back by the same keys. Cells that are not rows (bit boxes, timer lines) are kept in
 * vectors whose order must match the lists those conversions return. The MFP, DMA and FDC sections
 * can be collapsed and are then skipped. The controller at the end creates the panel on the first
 * toggle and reuses it later.
 */
#include "HardwarePanel.h"

#include "DebuggerModel.h"
#include "app/AtariSTEmulator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zelvor::ui {

using zelvor::app::AtariSTEmulator;
using namespace zelvor::ui::inspector;

namespace {

// Works on its own copy of the colour; a runs from 0 (transparent) to 1 (opaque).
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

// These titles are also the first half of the row keys and the keys of sections_, so building,
// filling and lookup must all use the same constants.
const QString kMemory = QStringLiteral("Memory"), kPsg = QStringLiteral("YM2149 PSG (Sound)"),
              kAcia = QStringLiteral("ACIA 6850 (Keyboard & MIDI)"), kTiming = QStringLiteral("Video Timing & Interrupts"),
              kSystem = QStringLiteral("System"), kMfp = QStringLiteral("MFP 68901"),
              kDma = QStringLiteral("DMA Controller"), kFdc = QStringLiteral("FDC WD1772"),
              kShifter = QStringLiteral("Video Shifter");

} // namespace

// The order matters: the sections create the rows and fill sections_, then the fixed texts are
// set, the expansion signals connected and the first refresh run. Each later step uses what the
// earlier ones stored.
HardwarePanelContent::HardwarePanelContent(AtariSTEmulator *model, QWidget *parent) : QWidget(parent), model_(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 12, 0, 12);
    col->setSpacing(16);
    col->addWidget(plainSection(kMemory, {{"RAM", "ROM", "ROM Overlay"}, {"Cartridge", "Total"}}));
    col->addWidget(divider());
    col->addWidget(createShifter());
    col->addWidget(divider());
    col->addWidget(plainSection(kPsg, {{"Status", "Channels", "I/O Ports"}, {"Read", "Write"}}));
    col->addWidget(divider());
    col->addWidget(createMfp());
    col->addWidget(divider());
    col->addWidget(createDma());
    col->addWidget(divider());
    col->addWidget(createFdc());
    col->addWidget(divider());
    col->addWidget(plainSection(kAcia, {{"Keyboard", "KBD Ctrl", "KBD Data"}, {"MIDI", "MIDI Ctrl", "MIDI Data"}}));
    col->addWidget(divider());
    // "Rate" and "Rate " differ by the trailing space on purpose: both rows are captioned "Rate:",
    // but each needs its own key. The first takes the line rate, the second the frame rate.
    col->addWidget(plainSection(kTiming, {{"HBL", "Rate"}, {"VBL", "Rate "}}));
    col->addWidget(divider());
    col->addWidget(plainSection(kSystem, {{"Model", "CPU", "Bus"}, {"Cycles", "Frames"}}));
    col->addStretch(1);
    // The inner widget has its complete layout before it is handed over, as QScrollArea requires;
    // the scroll area then owns it.
    scroll_->setWidget(inner);
    outer->addWidget(scroll_);

    // The fixed texts.
    const std::pair<QString, std::vector<std::pair<const char *, const char *>>> fixed[] = {
        {kMemory, {{"ROM Overlay", "Active"}}},
        {kPsg, {{"Channels", "3"}, {"I/O Ports", "2"}, {"Read", "FF8800"}, {"Write", "FF8802"}}},
        {kAcia,
         {{"Keyboard", kKeyboardStatus}, {"KBD Ctrl", "FFFC00"}, {"KBD Data", "FFFC02"}, {"MIDI", kMidiStatus},
          {"MIDI Ctrl", "FFFC04"}, {"MIDI Data", "FFFC06"}}},
        {kSystem, {{"CPU", "MC68000 @ 8 MHz"}, {"Bus", "16-bit"}}},
    };
    // These rows already exist, which set() needs. refresh() never writes to these labels, so the
    // texts stay as set here.
    for (const auto &[section, values] : fixed)
        for (const auto &[label, value] : values) set(section, label, value);

    // A collapsed section reads nothing; it is read again when it opens.
    for (CollapsibleSection *section : sections_)
        connect(section, &CollapsibleSection::expandedChanged, this, [this](bool on) {
            if (on) refresh();
        });
    // Created after all the widgets, because both callbacks reach into them.
    gate_ = new RefreshGate(model, this, [this] { refresh(); }, [this] { rebuild(); });
    refresh();
}

// Creates a row and registers it under the untrimmed label, while the caption is trimmed and ends
// in exactly one added or existing colon: "RAM" shows "RAM:", and "Drive:" stays as it is.
// Registering the same section and label twice would leave the first row on screen but out of
// reach of set(). The row has no parent until the caller adds it to a layout.
InfoRow *HardwarePanelContent::row(const QString &section, const QString &label, const QFont &font, int width)
{
    const QString shown = label.trimmed();
    auto *r = new InfoRow(shown.endsWith(':') ? shown : shown + ":", font, width);
    rows_.insert(section + "/" + label, r);
    return r;
}

// A key without a row is ignored silently, so a label misspelt here or in HardwareModel shows up
// as a value that never changes.
void HardwarePanelContent::set(const QString &section, const QString &label, const std::string &value, Tone tone)
{
    if (InfoRow *r = rows_.value(section + "/" + label)) r->setValue(qs(value), tone);
}

// Returns the text currently on display, not a fresh reading; for a collapsed section that is the
// text of its last refresh. GPIP and Transfer are plain labels outside rows_, hence the two
// special cases. An unknown key gives an empty string.
QString HardwarePanelContent::value(const QString &section, const QString &label) const
{
    if (section == kMfp && label == "GPIP") return gpipValue_->text();
    if (section == kDma && label == "Transfer") return transfer_->text();
    const InfoRow *r = rows_.value(section + "/" + label);
    return r ? r->value() : QString();
}

// Knows just the three collapsible sections, MFP, DMA and FDC; other titles give null.
CollapsibleSection *HardwarePanelContent::section(const QString &title) const { return sections_.value(title); }

// Lays out one column per label list and registers every label as a row of the section. The
// returned layout has no parent yet; the caller must add it to one, which then takes ownership.
QHBoxLayout *HardwarePanelContent::rowColumns(const QString &section, std::initializer_list<QStringList> columns,
                                              const QFont &font, int width)
{
    auto *cols = new QHBoxLayout;
    cols->setSpacing(20);
    for (const QStringList &labels : columns) {
        auto *c = new QVBoxLayout;
        c->setSpacing(2);
        for (const QString &label : labels) c->addWidget(row(section, label, font, width));
        cols->addLayout(c);
    }
    cols->addStretch(1);
    return cols;
}

QWidget *HardwarePanelContent::plainSection(const QString &title, const std::vector<std::vector<QString>> &columns)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(4);
    col->addWidget(makeLabel(title, headlineFont()));
    auto *cols = new QHBoxLayout;
    cols->setSpacing(20);
    for (const auto &labels : columns) {
        auto *c = new QVBoxLayout;
        c->setSpacing(2);
        for (const QString &label : labels) {
            // HBL and VBL show status texts in a monospaced font with a narrower caption; the
            // other rows of the plain sections share the caption font.
            bool timer = title == kTiming && (label == "HBL" || label == "VBL");
            c->addWidget(row(title, label, timer ? monoFont(10) : captionFont(true), timer ? 70 : 80));
        }
        // Keeps a shorter column at the top beside a longer one, as with Memory's two rows next to
        // three.
        c->addStretch(1);
        cols->addLayout(c);
    }
    cols->addStretch(1);
    col->addLayout(cols);
    return box;
}

// Has no collapsible frame, so refresh() fills it every time. The labels must be spelt as
// shifterInfoRows() returns them.
QWidget *HardwarePanelContent::createShifter()
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(4);
    col->addWidget(makeLabel(kShifter, headlineFont()));
    col->addLayout(rowColumns(kShifter, {{"Resolution", "Colors", "V-Sync", "H-Sync"}, {"Mode", "Base", "Sync", "Res"}},
                              captionFont(true), 80));
    return box;
}

// Builds the MFP section with empty values; refresh() fills them while the section is open.
// Registers become keyed rows, whereas the GPIP cells and the timer boxes are reached by index, so
// the order of the push_back calls below is part of the contract with refresh().
QWidget *HardwarePanelContent::createMfp()
{
    auto *section = new CollapsibleSection(kMfp, true);
    sections_.insert(kMfp, section);
    dump_ = new QPushButton(QStringLiteral(">_ Dump"));
    dump_->setFont(captionFont(false));
    connect(dump_, &QPushButton::clicked, this, [this] {
        // Model and handle are tested at the click, not when the button is built, since the
        // machine may be absent by then.
        if (model_ && model_->handle()) atarist_mfp_dump_state(model_->handle());
    });
    section->headerLayout()->addWidget(dump_);
    QVBoxLayout *body = section->bodyLayout();
    body->setSpacing(8);
    const QFont f10 = monoFont(10), f9 = monoFont(9);

    auto *port = new QVBoxLayout;
    port->setSpacing(2);
    auto *gpip = new QHBoxLayout;
    gpip->addWidget(makeLabel("GPIP:", f10, Tone::Secondary, 50));
    gpipValue_ = makeLabel(QString(), f10);
    gpip->addWidget(gpipValue_);
    gpip->addStretch(1);
    port->addLayout(gpip);
    auto *bits = new QHBoxLayout;
    // Indents the cells by the same 50 given to the "GPIP:" label as its width, which puts them
    // under the value.
    bits->setContentsMargins(50, 0, 0, 0);
    bits->setSpacing(4);
    // Called with 0 just for the bit numbers and labels. The cells are stored in the list's order,
    // so cell 0 is bit 7, and refresh() can pair cells and bits by index.
    for (const MfpBit &b : gpipBits(0)) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(1);
        cell->addWidget(makeLabel(QString::number(b.bit), monoFont(7), Tone::Secondary), 0, Qt::AlignHCenter);
        auto *box = new BitBox(monoFont(7), QSize(26, 12));
        box->setText(qs(b.label));
        gpipCells_.push_back(box);
        cell->addWidget(box);
        bits->addLayout(cell);
    }
    bits->addStretch(1);
    port->addLayout(bits);
    auto *aer = new QHBoxLayout;
    aer->setSpacing(20);
    for (const char *name : {"AER", "DDR"}) aer->addWidget(row(kMfp, name, f10, 35));
    aer->addStretch(1);
    port->addLayout(aer);
    body->addLayout(port);
    body->addWidget(divider());

    auto *ints = new QHBoxLayout;
    ints->setSpacing(15);
    // Each pair is a column, with the A register above its B counterpart.
    for (const auto &pair : {QStringList{"IERA", "IERB"}, QStringList{"IPRA", "IPRB"}, QStringList{"IMRA", "IMRB"},
                             QStringList{"ISRA", "ISRB"}}) {
        auto *c = new QVBoxLayout;
        c->setSpacing(2);
        for (const QString &name : pair) c->addWidget(row(kMfp, name, f10, 35));
        ints->addLayout(c);
    }
    ints->addStretch(1);
    body->addLayout(ints);
    body->addWidget(row(kMfp, "VR", f10, 35));
    body->addWidget(divider());

    auto *timerHead = new QHBoxLayout;
    timerHead->setSpacing(10);
    timerHead->addWidget(makeLabel("Timers:", f10, Tone::Secondary));
    timerLine_ = makeLabel(QString(), f9, Tone::Secondary);
    timerHead->addWidget(timerLine_);
    timerHead->addStretch(1);
    body->addLayout(timerHead);
    auto *timers = new QHBoxLayout;
    timers->setSpacing(8);
    for (int t = 0; t < 4; t++) {
        auto *frame = new QWidget;
        // The name is used by refresh() as the style sheet's selector, so the tint applies to this
        // frame and not to the labels inside it.
        frame->setObjectName(QStringLiteral("timer%1").arg(t));
        auto *c = new QVBoxLayout(frame);
        c->setContentsMargins(4, 4, 4, 4);
        c->setSpacing(1);
        auto *title = makeLabel(QString(), monoFont(10, QFont::Bold));
        timerTitles_.push_back(title);
        c->addWidget(title);
        // Four labels per timer go into one flat vector: line n of timer t is entry t * 4 + n, so
        // timer C's data line (t = 2, n = 1) is entry 9. The last, orange line holds the
        // prescaler.
        for (int line = 0; line < 4; line++) {
            auto *l = makeLabel(QString(), line == 3 ? monoFont(8) : f9, line == 0 ? Tone::Secondary : line == 3 ? Tone::Orange : Tone::Primary);
            timerLines_.push_back(l);
            c->addWidget(l);
        }
        timerBoxes_.push_back(frame);
        timers->addWidget(frame);
    }
    timers->addStretch(1);
    body->addLayout(timers);
    body->addWidget(divider());

    body->addWidget(makeLabel("USART:", f10, Tone::Secondary));
    auto *usart = new QHBoxLayout;
    usart->setSpacing(10);
    for (const char *name : {"SCR", "UCR", "RSR", "TSR", "UDR"}) usart->addWidget(row(kMfp, name, f10, 35));
    usart->addStretch(1);
    body->addLayout(usart);
    return section;
}

QWidget *HardwarePanelContent::createDma()
{
    auto *section = new CollapsibleSection(kDma, true);
    sections_.insert(kDma, section);
    QVBoxLayout *body = section->bodyLayout();
    body->setSpacing(8);
    const QFont f10 = monoFont(10);
    body->addLayout(rowColumns(kDma, {{"Mode", "Status"}, {"Sectors", "Address"}}, f10, 50));
    auto *transfer = new QHBoxLayout;
    transfer->setSpacing(8);
    transfer->addWidget(makeLabel("Transfer:", f10, Tone::Secondary));
    transfer_ = makeLabel(QString(), f10);
    transfer->addWidget(transfer_);
    transfer->addStretch(1);
    body->addLayout(transfer);
    auto *bits = new QHBoxLayout;
    bits->setSpacing(4);
    // The value 0 is a placeholder for reading the four labels; the boxes stay without text until
    // refresh() pairs them by index with the bits of the real mode.
    for (const DmaModeBit &b : dmaModeBits(0)) {
        auto *c = new QVBoxLayout;
        c->setSpacing(1);
        c->addWidget(makeLabel(qs(b.label), monoFont(8), Tone::Secondary), 0, Qt::AlignHCenter);
        auto *box = new BitBox(monoFont(9, QFont::Medium), QSize(30, 14));
        dmaBoxes_.push_back(box);
        c->addWidget(box);
        bits->addLayout(c);
    }
    bits->addStretch(1);
    body->addLayout(bits);
    return section;
}

QWidget *HardwarePanelContent::createFdc()
{
    auto *section = new CollapsibleSection(kFdc, true);
    sections_.insert(kFdc, section);
    QVBoxLayout *body = section->bodyLayout();
    body->setSpacing(8);
    const QFont f10 = monoFont(10);
    body->addLayout(rowColumns(kFdc, {{"Status", "Track"}, {"Sector", "Data"}}, f10, 50));
    auto *drive = new QHBoxLayout;
    drive->setSpacing(15);
    // The colons are part of these keys, because fdcDriveRows() returns its labels with them.
    for (const char *label : {"Drive:", "Side:", "Head @:"}) {
        InfoRow *r = row(kFdc, label, f10, 0);
        r->valueLabel()->setFont(monoFont(10, QFont::Bold));
        drive->addWidget(r);
    }
    drive->addStretch(1);
    body->addLayout(drive);
    auto *bits = new QHBoxLayout;
    bits->setSpacing(3);
    // One box per status bit, bit 7 first, with the number above and the name below. The box
    // itself shows 1 or 0, set later by index.
    for (const FdcStatusBit &b : fdcStatusBits(0)) {
        auto *c = new QVBoxLayout;
        c->setSpacing(1);
        c->addWidget(makeLabel(QString::number(b.bit), monoFont(7), Tone::Secondary), 0, Qt::AlignHCenter);
        auto *box = new BitBox(monoFont(8, QFont::Bold), QSize(12, 12));
        fdcBoxes_.push_back(box);
        c->addWidget(box, 0, Qt::AlignHCenter);
        c->addWidget(makeLabel(qs(b.label), monoFont(6), Tone::Secondary), 0, Qt::AlignHCenter);
        bits->addLayout(c);
    }
    bits->addStretch(1);
    body->addLayout(bits);
    return section;
}

// Rewrites everything visible from the current machine state. The sections that cannot collapse
// come first and are always written; the other three are written while expanded. It also runs
// without a model or machine, in which case the snapshot is all zeros.
void HardwarePanelContent::refresh()
{
    atarist_handle h = model_ ? model_->handle() : nullptr;
    // One snapshot serves every section, so the chip values shown together come from the same
    // reading.
    const atarist_chip_snapshot s = readChips(h);

    const std::uint64_t ram = model_ ? std::uint64_t(model_->currentRAMSize()) : 1048576;
    // Without a model the size is 1048576, shown as 1 MB. The results are taken by position below:
    // left is RAM, ROM, overlay and right is cartridge, total. The overlay text was set once in
    // the constructor.
    MemoryRows mem = memoryRows(ram, model_ && model_->cartridgeInserted(), h ? atarist_get_rom_size(h) : 0);
    set(kMemory, "RAM", mem.left[0].value);
    set(kMemory, "ROM", mem.left[1].value);
    set(kMemory, "Cartridge", mem.right[0].value);
    set(kMemory, "Total", mem.right[1].value);
    set(kSystem, "Model", modelName(ram));
    set(kPsg, "Status", psgStatus(model_ && model_->audioEnabled()));
    // Without a machine the 0 matches no geometry, and both rates show "-".
    const VideoRates rates = videoRates(h ? atarist_get_cycles_per_frame(h) : 0);
    set(kTiming, "Rate", rates.line);
    set(kTiming, "Rate ", rates.frame);

    ShifterRows shifter = shifterInfoRows(readShifterSection(h, s));
    for (const auto *column : {&shifter.left, &shifter.right})
        for (const HardwareInfoRow &r : *column) set(kShifter, qs(r.label), r.value);

    // Green and orange map to themselves and anything else to the secondary tone; timerStatus()
    // returns no other colours.
    auto tone = [](StatusColour c) {
        return c == StatusColour::Green ? Tone::Green : c == StatusColour::Orange ? Tone::Orange : Tone::Secondary;
    };
    TimerStatus hbl = timerStatus(s.hbl, s.cycles), vbl = timerStatus(s.vbl, s.cycles);
    set(kTiming, "HBL", hbl.text, tone(hbl.colour));
    set(kTiming, "VBL", vbl.text, tone(vbl.colour));
    for (const HardwareInfoRow &r : systemRowsRight(s)) set(kSystem, qs(r.label), r.value);

    // The section pointer is used without a null test here and below, so the create functions must
    // have run before the first refresh.
    if (sections_[kMfp]->isExpanded()) {
        gpipValue_->setText(qs(gpipText(s.mfp[0])));
        auto bits = gpipBits(s.mfp[0]);
        for (std::size_t i = 0; i < bits.size(); i++)
            gpipCells_[i]->show(qs(bits[i].label), Qt::white,
                                alpha(toneColour(bits[i].isSet ? Tone::Green : Tone::Red), 0.8));
        for (const char *name : {"AER", "DDR", "VR", "IERA", "IERB", "IPRA", "IPRB", "IMRA", "IMRB", "ISRA", "ISRB", "SCR",
                                 "UCR", "RSR", "TSR", "UDR"})
            set(kMfp, name, mfpRegister(s, name).text());
        timerLine_->setText(qs(mfpTimerLine(s)));
        auto timers = mfpTimers(s);
        for (std::size_t t = 0; t < timers.size(); t++) {
            const MfpTimer &m = timers[t];
            timerTitles_[t]->setText(qs(m.title()) + QStringLiteral(" \u25CF"));
            setTone(timerTitles_[t], m.active() ? Tone::Green : Tone::Secondary);
            // The screen order is control, data, counter, whereas MfpTimer stores the counter
            // before the data.
            timerLines_[t * 4 + 0]->setText(qs(format("Ctrl: $%02X", m.control)));
            timerLines_[t * 4 + 1]->setText(qs(format("Data: $%02X", m.data)));
            timerLines_[t * 4 + 2]->setText(qs(format("Cnt:  $%02X", m.counter)));
            timerLines_[t * 4 + 3]->setText(qs(format("\u00F7%lld", (long long)m.prescaler())));
            // A stopped timer has no divider worth showing, so its fourth line is hidden until the
            // low four control bits are non-zero.
            timerLines_[t * 4 + 3]->setVisible(m.active());
            timerBoxes_[t]->setProperty("active", m.active());
            // For timer A the selector becomes "#timer0". An empty sheet takes the tint away again
            // when the timer stops.
            timerBoxes_[t]->setStyleSheet(m.active() ? QStringLiteral("#%1 { background: rgba(40,167,69,0.1); border-radius: 4px; }")
                                                           .arg(timerBoxes_[t]->objectName())
                                                     : QString());
        }
    }
    if (sections_[kDma]->isExpanded()) {
        for (const HardwareInfoRow &r : dmaRows(s)) set(kDma, qs(r.label), r.value);
        // The text is written here rather than taken from dmaTransferText() because the panel adds
        // a dot while a transfer runs.
        transfer_->setText(s.dma_active ? QStringLiteral("\u25CF Active") : QStringLiteral("Idle"));
        setTone(transfer_, s.dma_active ? Tone::Green : Tone::Secondary);
        auto bits = dmaModeBits(s.dma_mode);
        // A set bit shows its active text in orange on a light tint, a clear one its inactive text
        // on faint grey: with mode $0100 the first box reads "Write" and the other three "Sec",
        // "0" and "0".
        for (std::size_t i = 0; i < bits.size(); i++)
            dmaBoxes_[i]->show(qs(bits[i].text()), toneColour(bits[i].isSet ? Tone::Orange : Tone::Secondary, this),
                               bits[i].isSet ? alpha(toneColour(Tone::Orange), 0.2) : QColor(128, 128, 128, 26));
    }
    if (sections_[kFdc]->isExpanded()) {
        for (const HardwareInfoRow &r : fdcRows(s)) set(kFdc, qs(r.label), r.value);
        for (const HardwareInfoRow &r : fdcDriveRows(s)) set(kFdc, qs(r.label), r.value);
        auto bits = fdcStatusBits(s.fdc_status);
        // With status $81 the first and last boxes, bits 7 and 0, show a green 1 and the six
        // between them a red 0.
        for (std::size_t i = 0; i < bits.size(); i++)
            fdcBoxes_[i]->show(bits[i].isSet() ? "1" : "0", toneColour(bits[i].isSet() ? Tone::Green : Tone::Red),
                               bits[i].isSet() ? alpha(toneColour(Tone::Green), 0.2) : alpha(toneColour(Tone::Red), 0.1));
    }
}

// Puts the view back to its starting state. The refresh comes last because it fills the
// collapsible sections according to their expansion at that moment.
void HardwarePanelContent::rebuild()
{
    for (CollapsibleSection *s : sections_) s->resetExpansion();
    scroll_->verticalScrollBar()->setValue(0);
    refresh();
}

HardwarePanelController::HardwarePanelController(QObject *parent) : QObject(parent) {}

// The controller owns the panel; deleting a null pointer does nothing, which covers a panel that
// was never opened.
HardwarePanelController::~HardwarePanelController() { delete panel_; }

// The first call creates the panel, later ones show or hide that same panel. The model is used
// just at creation, so a different one passed later has no effect on an existing panel, while
// parentWindow is updated on every call.
void HardwarePanelController::toggle(AtariSTEmulator *model, QWidget *parent)
{
    parentWindow = parent;
    if (panel_)
        panel_->toggleShown();
    else
        createPanel(model, parent);
}

void HardwarePanelController::createPanel(AtariSTEmulator *model, QWidget *parent)
{
    // Created without a parent and then handed to the panel; content_ keeps a pointer to it for
    // the controller.
    content_ = new HardwarePanelContent(model);
    panel_ = InspectorPanel::create(tr("Hardware"), QStringLiteral("HardwarePanel"), QSize(380, 600), content_, parent);
}

} // namespace zelvor::ui
