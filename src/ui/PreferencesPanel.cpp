/*
 * Builds the preferences window and keeps its controls in step with the emulator model. A change
 * made in a control goes to the model, for the hardware settings also to the machine through its
 * handle, and then a full refresh reads everything back, so the model is the single source of what
 * is shown. Model signals and the key capture's own signal lead to the same refresh. The key
 * capture is an application-wide event filter that runs while the Joystick tab is visible. The
 * controls must all exist before the first refresh, which uses them without checking.
 */
#include "PreferencesPanel.h"

#include "HostKeys.h"
#include "app/AtariSTEmulator.h"
#include "app/FilePanel.h"
#include "app/Settings.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zelvor::ui {

using app::AtariSTEmulator;

namespace {

// A path on one line, its middle elided to the width the layout gives it:
// the width is only known once the tab is laid out, and changes with the window.
class PathLabel : public QLabel {
public:
    // Takes the whole path and keeps it, so each later resize elides from the full text and not
    // from an already shortened one. An empty path stops the eliding but leaves the label's
    // current text as it is.
    void setPath(const QString &path)
    {
        full = path;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class handles the new size first; the text is then cut again for the width the
        // label has now.
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // The empty check lets a caller put its own words in the label after setPath(QString()): a
        // resize then does not overwrite "Not set". The cut is measured with the label's current
        // font, so a new font has to be set before the path.
        if (!full.isEmpty()) setText(fontMetrics().elidedText(full, Qt::ElideMiddle, width()));
    }

    // The path unshortened, or empty while the label shows some other text.
    QString full;
};

// Indexed by JoystickKey, so the order must follow the enum: 0 is "up" and 4 is "fire".
const char *const kRawValues[5] = {"up", "down", "left", "right", "fire"};
const QColor kOrange(0xFF, 0x95, 0x00);
// The same blue as the fifth stripe of rainbow(); syncFromModel colours the idle direction arrows
// with it.
const QColor kAtariBlue = QColor::fromRgbF(0.165f, 0.427f, 0.71f);

// The six stripes of the Atari logo.
const std::array<QColor, 6> &rainbow()
{
    // Built at the first call and then shared, so painting does not make the colours anew each
    // time.
    static const std::array<QColor, 6> colours = {
        QColor::fromRgbF(0.894f, 0.196f, 0.169f), QColor::fromRgbF(0.953f, 0.573f, 0.137f),
        QColor::fromRgbF(0.965f, 0.922f, 0.086f), QColor::fromRgbF(0.165f, 0.631f, 0.275f),
        QColor::fromRgbF(0.165f, 0.427f, 0.71f),  QColor::fromRgbF(0.42f, 0.275f, 0.588f)};
    return colours;
}

// Small, wrapped, muted text. The colour is taken from the palette by role, so it follows a light
// or dark theme. The label has no parent yet; the layout it is added to gives it one.
QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A check box with its tool tip, and its caption below it.
QCheckBox *option(QVBoxLayout *rows, const QString &text, const QString &tip, const QString &about)
{
    // Made without a parent: adding it to the layout hands it to the widget that the layout
    // belongs to, which then deletes it.
    auto *box = new QCheckBox(text);
    box->setToolTip(tip);
    rows->addWidget(box);
    rows->addWidget(caption(about));
    return box;
}

// A titled group at the end of a page's column; its rows go into the
// layout returned.
QVBoxLayout *section(QVBoxLayout *column, const QString &title)
{
    auto *group = new QGroupBox(title);
    auto *rows = new QVBoxLayout(group);
    column->addWidget(group);
    return rows;
}

// A tab's page in a scroll area of its own, so that a small window hides
// nothing for good.
QScrollArea *scrolling(QWidget *page)
{
    auto *scroll = new QScrollArea;
    // Lets the page take the width of the viewport, so that captions wrap to the window and the
    // stretch at the end of a page has room to fill. Without it the page would stay at its own
    // preferred size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

// Starts from the desktop's own fixed-width font and changes only size and weight.
QFont monospace(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// The drawing behind the joystick's direction and fire buttons.
class JoystickDrawing : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // All coordinates are fixed for the 240 by 196 size that createJoystick sets, and the
        // buttons placed there rely on them. The buttons are children of this widget, so they are
        // painted after it and lie on top of the picture.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF base(0, 15, 150, 150);
        // The gradient is tied to the base plate's coordinates, y 15 to 165, not to the shape
        // being filled. The smaller fire plate, y 40 to 110, is filled with the same brush and so
        // gets only the middle of the range, an alpha of roughly 85 down to 73.
        QLinearGradient white(base.topLeft(), base.bottomLeft());
        white.setColorAt(0, QColor(255, 255, 255, 89));
        white.setColorAt(1, QColor(255, 255, 255, 64));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(base.translated(0, 3), 8, 8);
        p.setBrush(QColor(60, 60, 70));
        p.drawRoundedRect(base, 8, 8);
        p.setBrush(white);
        p.drawRoundedRect(base, 8, 8);
        for (int i = 0; i < 6; i++) {
            p.setBrush(rainbow()[std::size_t(i)]);
            // Six stripes of 23 run from x 6 to 144, which leaves the same margin of 6 on both
            // sides of the 150 wide plate.
            p.drawRect(QRectF(6 + 23 * i, base.top() + 5, 23, 3));
        }
        p.setBrush(QColor(255, 255, 255, 46));
        p.setPen(QPen(QColor(255, 255, 255, 89), 1));
        p.drawEllipse(QPointF(75, base.center().y()), 55, 55);
        p.setPen(QColor(255, 255, 255, 140));
        QFont atari = font();
        atari.setPointSize(8);
        atari.setBold(true);
        atari.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        p.setFont(atari);
        p.drawText(QRectF(0, base.bottom() - 16, 150, 14), Qt::AlignCenter, QStringLiteral("ATARI"));
        // The stick in the middle.
        const QPointF c(75, base.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 77));
        p.drawEllipse(c + QPointF(0, 2), 16, 16);
        p.setBrush(QColor(255, 255, 255, 71));
        p.drawEllipse(c, 15, 15);
        // The centre of the gradient lies up and to the left of the stick, so the ball looks lit
        // from that side.
        QRadialGradient ball(c - QPointF(14, 14), 25);
        ball.setColorAt(0, QColor(255, 255, 255, 128));
        ball.setColorAt(1, QColor(255, 255, 255, 82));
        p.setBrush(ball);
        p.drawEllipse(c, 14, 14);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 102), 0.5));
        p.drawEllipse(c, 10, 10);
        p.drawEllipse(c, 6, 6);
        // The fire assembly's base.
        const QRectF fire(180, 40, 60, 70);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 70));
        p.drawRoundedRect(fire, 6, 6);
        p.setBrush(white);
        p.drawRoundedRect(fire, 6, 6);
        for (int i = 0; i < 6; i++) {
            p.setBrush(rainbow()[std::size_t(i)]);
            // Here 6 stripes of 8 make 48, again with 6 left on each side of the 60 wide plate.
            p.drawRect(QRectF(fire.left() + 6 + 8 * i, fire.top() + 5, 8, 2));
        }
        p.setPen(QColor(255, 255, 255, 128));
        QFont label = font();
        label.setPointSize(8);
        label.setBold(true);
        label.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(label);
        // The plate ends at y 110, so this text starts at 128. The gap between holds the fire
        // key's name, a label that createJoystick puts at y 112 to 126.
        p.drawText(QRectF(fire.left(), fire.bottom() + 18, 60, 12), Qt::AlignCenter, QStringLiteral("FIRE"));
    }
};

} // namespace

// The key indexes the table unchecked, so it must be one of the five enumerators. The text
// returned is a constant and is not to be freed.
const char *joystickKeyRawValue(JoystickKey key) { return kRawValues[int(key)]; }

// The inverse of joystickKeyRawValue. The comparison is exact and minds the case: "left" gives
// JoystickKey::left, while "Left" or an unknown word gives nullopt.
std::optional<JoystickKey> joystickKeyFromRawValue(const QString &raw)
{
    for (int i = 0; i < 5; i++)
        if (raw == QLatin1String(kRawValues[i])) return JoystickKey(i);
    return std::nullopt;
}

KeyCaptureMonitor::KeyCaptureMonitor(QObject *parent) : QObject(parent) {}

// Takes the filter off the application before the object goes.
KeyCaptureMonitor::~KeyCaptureMonitor() { stopMonitoring(); }

void KeyCaptureMonitor::startMonitoring()
{
    // The Joystick tab is shown many times in the window's life, so a repeated start does nothing.
    // monitoring_ is true exactly while the filter has been installed and not yet taken off again.
    if (monitoring_ || !qApp) return;
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void KeyCaptureMonitor::stopMonitoring()
{
    if (!monitoring_) return;
    // The application object may already be gone when the destructor gets here at shutdown; the
    // flag is cleared all the same.
    if (qApp) qApp->removeEventFilter(this);
    monitoring_ = false;
}

void KeyCaptureMonitor::setEditingKey(std::optional<JoystickKey> key)
{
    // Stored before the signal goes out, because the view's slot reads editingKey() straight away
    // to mark the waiting key. The signal is sent even if the value is the same as before. A
    // nullopt ends the wait; another key moves the wait to that key, as only one can wait at a
    // time.
    editing_ = key;
    emit editingKeyChanged();
}

bool KeyCaptureMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Qt offers a key first as a ShortcutOverride and then, if that was accepted, as an ordinary
    // KeyPress. Both have to be handled here; everything else passes, and so do keys while no
    // input is waiting or the emulator is gone.
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::ShortcutOverride) || !editing_ || !emulator)
        return QObject::eventFilter(watched, event);
    // Both event types that get past the test above are QKeyEvents, which makes the cast valid.
    auto *key = static_cast<QKeyEvent *>(event);
    std::optional<HostKeyCode> code = hostKeyCode(*key);
    if (!code) return QObject::eventFilter(watched, event); // a modifier alone: not capturable
    if (!press) {
        // Keep a shortcut from firing; the key-down that follows is the one captured.
        event->accept();
        return true;
    }
    // The enum value is the model's index for the input, so the order of JoystickKey must match
    // the model's order.
    emulator->setJoystickKey(int(*editing_), *code);
    // Not while the event is being dispatched.
    QTimer::singleShot(0, this, [this] { setEditingKey(std::nullopt); });
    return true;
}

PreferencesView::PreferencesView(AtariSTEmulator *model, QWidget *parent) : QWidget(parent), model_(model)
{
    auto *layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->addTab(createGeneral(), style()->standardIcon(QStyle::SP_ComputerIcon), tr("General"));
    // This is the scroll area around the page, not the page itself. It is the widget the tab bar
    // shows and hides, so its events tell when the tab is on screen. createJoystick also makes
    // capture_, which the connection further down needs.
    joystickTab_ = createJoystick();
    tabs_->addTab(joystickTab_, style()->standardIcon(QStyle::SP_DesktopIcon), tr("Joystick"));
    tabs_->addTab(createFiles(), style()->standardIcon(QStyle::SP_DirIcon), tr("Files"));
    tabs_->setMinimumWidth(430);
    layout->addWidget(tabs_);

    // The key capture lives while the Joystick tab is on screen.
    joystickTab_->installEventFilter(this);
    if (model_) {
        // The signals form one initializer list and so must all have the same type. A new setting
        // needs its signal here as well, or its control goes stale when the value is changed from
        // elsewhere.
        for (auto signal : {&AtariSTEmulator::extendedBusErrorsChanged, &AtariSTEmulator::busErrorModeChanged,
                            &AtariSTEmulator::spec512EnabledChanged, &AtariSTEmulator::slowFDCChanged,
                            &AtariSTEmulator::wholeStepsOnlyChanged,
                            &AtariSTEmulator::joystickKeysChanged, &AtariSTEmulator::tosPathChanged,
                            &AtariSTEmulator::diskAPathChanged, &AtariSTEmulator::diskBPathChanged,
                            &AtariSTEmulator::acsiPathChanged, &AtariSTEmulator::sharedFolderPathChanged})
            connect(model_, signal, this, &PreferencesView::syncFromModel);
    }
    connect(capture_, &KeyCaptureMonitor::editingKeyChanged, this, &PreferencesView::syncFromModel);
    // Comes last, since it uses the controls of all three tabs. Without a model it returns at once
    // and the controls stay as they were built.
    syncFromModel();
}

bool PreferencesView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == joystickTab_ && event->type() == QEvent::Show) {
        // The emulator is set before the filter starts, because the filter lets each key pass
        // while it has none. Show comes at every return to the tab, so this may run many times.
        capture_->emulator = model_;
        capture_->startMonitoring();
    } else if (watched == joystickTab_ && event->type() == QEvent::Hide) {
        capture_->stopMonitoring();
    }
    // The events are only observed: the base class returns false, so the tab still gets its Show
    // and Hide.
    return QWidget::eventFilter(watched, event);
}

// Builds the controls empty. Their values come from syncFromModel, and the connections at the end
// send each change to writeSetting with the control itself as the key.
QWidget *PreferencesView::createGeneral()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    QVBoxLayout *rows = section(layout, tr("Hardware Emulation"));
    rows->setSpacing(6);

    extendedBusErrors_ =
        option(rows, tr("Extended Bus Errors"), tr("Generate bus errors for FPU access and other extended hardware"),
               tr("When enabled, accessing non-existent hardware (like FPU) will generate a bus error. When disabled, "
                  "these accesses are silently ignored."));

    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(tr("Bus Error Classification")));
    busErrorMode_ = new QComboBox;
    // The mode is kept as the item's data, 1 or 2, while the item's index is 0 or 1. writeSetting
    // reads the data and syncFromModel sets the index, so a change to the list has to be matched
    // in both.
    busErrorMode_->addItem(QStringLiteral("v1 \u2014 addr==PC heuristic"), 1);
    busErrorMode_->addItem(QStringLiteral("v2 \u2014 function code (FC)"), 2);
    busErrorMode_->setToolTip(tr("How the faulting PC is classified when building the bus-error stack frame"));
    modeRow->addWidget(busErrorMode_, 1);
    rows->addLayout(modeRow);
    rows->addWidget(caption(tr("v1 is the calibrated default. v2 uses the 68000 function code pins (like Quarn "
                               "internally) and is cleaner, but may differ on multi-word prefetch faults. Switch to "
                               "compare on protected titles (Spectre GCR, Elite dongle).")));

    spec512_ = option(
        rows, tr("Cycle-exact video (Spectrum 512, overscan)"),
        tr("Apply palette writes at the exact cycle the beam reaches them"),
        tr("Cycle-exact video path. Hardware writes are recorded with their exact cycle and the whole frame is painted "
           "at once, so a palette change lands on the pixel where it really takes effect (up to 512 colours) and "
           "border-removal tricks open the overscan correctly. Turn it off to fall back to the classic path as it was "
           "before this work: one palette per line, video state sampled at each line end, and no left/right border "
           "removal (top/bottom overscan still works). Rasters still work, but Spectrum 512 pictures and fullscreen "
           "demos render wrongly. Use it to compare if a title misbehaves."));

    slowFDC_ = option(rows, tr("Slow FDC"), tr("Use realistic floppy disk controller timing"),
                      tr("When enabled, floppy operations use realistic timing delays. When disabled, operations "
                         "complete instantly (faster loading)."));

    QVBoxLayout *displayRows = section(layout, tr("Display"));
    displayRows->setSpacing(6);
    wholeSteps_ = option(displayRows, tr("Scale the picture in whole steps only"),
                         tr("Grow the picture only to whole multiples of its size"),
                         tr("Every ST pixel then covers the same number of host pixels, with black around the picture. "
                            "When off, the picture fills the window."));
    layout->addStretch(1);

    // toggled is sent for changes made by code too, not just for clicks, which is why
    // syncFromModel blocks the boxes' signals. The lambda takes box by value because the loop
    // variable is gone by the time of a click.
    for (QCheckBox *box : {extendedBusErrors_, spec512_, slowFDC_, wholeSteps_})
        connect(box, &QCheckBox::toggled, this, [this, box] { writeSetting(box); });
    // activated is sent when the user picks an entry, not when code sets the index.
    connect(busErrorMode_, &QComboBox::activated, this, [this] { writeSetting(busErrorMode_); });
    return scrolling(page);
}

// Without a machine a write to a machine setting changes nothing; the
// control shows the old value again. The picture's scaling needs none.
void PreferencesView::writeSetting(QObject *control)
{
    // The machine settings need a handle, the whole-steps setting only a model. With neither, no
    // branch runs and the refresh at the end is all that happens.
    atarist_handle h = model_ ? model_->handle() : nullptr;
    if (model_ && control == wholeSteps_) {
        model_->setWholeStepsOnly(wholeSteps_->isChecked());
        model_->saveWholeStepsOnlySetting();
    } else if (h) {
        if (control == extendedBusErrors_) {
            // Each machine setting goes the same way: into the model, then to the machine as the
            // value read back from the model, then to the model's save call. Keeping the order
            // means that the machine and the save both see the new value.
            model_->setExtendedBusErrors(extendedBusErrors_->isChecked());
            atarist_set_extended_bus_errors(h, model_->extendedBusErrors());
            model_->saveExtendedBusErrorsSetting();
        } else if (control == busErrorMode_) {
            // Anything but 2 counts as 1, also data that is no number, for which toInt() gives 0.
            model_->setBusErrorMode(busErrorMode_->currentData().toInt() == 2 ? 2 : 1);
            atarist_set_bus_error_mode(h, int32_t(model_->busErrorMode()));
            model_->saveBusErrorModeSetting();
        } else if (control == spec512_) {
            model_->setSpec512Enabled(spec512_->isChecked());
            atarist_set_spec512(h, model_->spec512Enabled());
            model_->saveSpec512Setting();
        } else if (control == slowFDC_) {
            model_->setSlowFDC(slowFDC_->isChecked());
            atarist_set_slow_fdc(h, model_->slowFDC());
            model_->saveSlowFDCSetting();
        }
    }
    // Runs on every path. It is what puts a control back when nothing was written.
    syncFromModel();
}

QWidget *PreferencesView::createJoystick()
{
    capture_ = new KeyCaptureMonitor(this);
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setSpacing(16);
    auto *title = new QLabel(tr("Joystick Key Mapping"));
    QFont tf = title->font();
    tf.setPointSize(15);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    col->addWidget(title, 0, Qt::AlignHCenter);
    auto *hint = caption(tr("Click on the joystick or buttons below to assign keys"));
    hint->setAlignment(Qt::AlignHCenter);
    col->addWidget(hint);

    // The buttons and the fire key's name are children of the drawing, so their positions are in
    // its coordinates and move with it when it is centred.
    auto *drawing = new JoystickDrawing;
    drawing->setFixedSize(240, 196);
    // The cross of direction buttons over the stick, and the fire button.
    const QPoint centre(75, 90);
    // The centre (75, 90) is the middle of the stick in JoystickDrawing. At 38 apart, the 38 by 38
    // buttons touch the middle square without covering it: "up" is centred on (75, 52) and fills y
    // 33 to 71, and the stick's square starts at 71.
    const std::pair<JoystickKey, QPoint> places[] = {{JoystickKey::up, {0, -38}},
                                                     {JoystickKey::down, {0, 38}},
                                                     {JoystickKey::left, {-38, 0}},
                                                     {JoystickKey::right, {38, 0}}};
    // Indexed by JoystickKey.
    static const char *const kArrows[5] = {"\u25B2", "\u25BC", "\u25C0", "\u25B6", ""};
    for (const auto &[key, offset] : places) {
        auto *b = new QPushButton(drawing);
        b->setFlat(true);
        b->setGeometry(QRect(centre + offset - QPoint(19, 19), QSize(38, 38)));
        // The button has no text of its own but holds two labels. Plain labels ignore mouse
        // presses, so a click on one of them still reaches the button.
        auto *inner = new QVBoxLayout(b);
        inner->setContentsMargins(0, 2, 0, 2);
        inner->setSpacing(2);
        auto *arrow = new QLabel(QString::fromUtf8(kArrows[int(key)]));
        arrow->setAlignment(Qt::AlignCenter);
        // syncFromModel finds the arrow again by this name and uses the result unchecked, so the
        // name has to stay the same in both places.
        arrow->setObjectName(QStringLiteral("arrow"));
        auto *name = new QLabel;
        name->setAlignment(Qt::AlignCenter);
        name->setFont(monospace(7, QFont::DemiBold));
        inner->addWidget(arrow);
        inner->addWidget(name);
        directions_[std::size_t(key)] = b;
        directionNames_[std::size_t(key)] = name;
        connect(b, &QPushButton::clicked, this, [this, key] { capture_->setEditingKey(key); });
    }
    auto *fire = new QPushButton(drawing);
    fire->setFlat(true);
    // Centred on the fire plate, which spans x 180 to 240: 188 plus half of 44 is 210.
    fire->setGeometry(188, 62, 44, 36);
    directions_[std::size_t(JoystickKey::fire)] = fire;
    // Lies on the drawing and not in the button, as it belongs between the plate's lower edge at
    // 110 and the word FIRE at 128.
    auto *fireName = new QLabel(drawing);
    fireName->setGeometry(180, 112, 60, 14);
    fireName->setAlignment(Qt::AlignCenter);
    fireName->setFont(monospace(10, QFont::Medium));
    directionNames_[std::size_t(JoystickKey::fire)] = fireName;
    connect(fire, &QPushButton::clicked, this, [this] { capture_->setEditingKey(JoystickKey::fire); });
    col->addWidget(drawing, 0, Qt::AlignHCenter);

    auto *bindings = new QVBoxLayout;
    bindings->setSpacing(6);
    auto *header = new QLabel(tr("KEY BINDINGS"));
    QFont hf = header->font();
    hf.setPointSize(11);
    hf.setWeight(QFont::DemiBold);
    header->setFont(hf);
    header->setForegroundRole(QPalette::PlaceholderText);
    header->setContentsMargins(4, 0, 0, 0);
    bindings->addWidget(header);
    auto *card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(4);
    static const char *const kLabels[5] = {"Up", "Down", "Left", "Right", "Fire"};
    static const char *const kIcons[5] = {"\u2191", "\u2193", "\u2190", "\u2192", "\u2739"};
    // The row number is the JoystickKey value: labels, icons, keyCaps_ and pressAKey_ all share
    // that order, and row 4 is fire.
    for (int i = 0; i < 5; i++) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *icon = new QLabel(QString::fromUtf8(kIcons[i]));
        icon->setFixedWidth(20);
        if (i == 4) icon->setStyleSheet(QStringLiteral("color: red"));
        else icon->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(icon);
        auto *label = new QLabel(tr(kLabels[i]));
        QFont lf = label->font();
        lf.setPointSize(13);
        lf.setWeight(QFont::Medium);
        label->setFont(lf);
        label->setFixedWidth(50);
        row->addWidget(label);
        auto *cap = new QPushButton;
        cap->setFont(monospace(12, QFont::Medium));
        cap->setMinimumWidth(90);
        keyCaps_[std::size_t(i)] = cap;
        // Does the same as a click on the matching button in the drawing; both only start the
        // wait, and the next key press is taken by the capture.
        connect(cap, &QPushButton::clicked, this, [this, i] { capture_->setEditingKey(JoystickKey(i)); });
        row->addWidget(cap);
        auto *press = new QLabel(tr("Press a key..."));
        press->setStyleSheet(QStringLiteral("color: #ff9500"));
        QFont pf = press->font();
        pf.setPointSizeF(pf.pointSizeF() * 0.85);
        press->setFont(pf);
        // Hidden until syncFromModel shows it in the one row that waits for a key.
        press->hide();
        pressAKey_[std::size_t(i)] = press;
        row->addWidget(press);
        row->addStretch(1);
        rows->addLayout(row);
    }
    bindings->addWidget(card);
    col->addLayout(bindings);

    resetKeys_ = new QPushButton(QStringLiteral("\u21BA  ") + tr("Reset to Defaults"));
    connect(resetKeys_, &QPushButton::clicked, this, [this] {
        // Nothing is redrawn here; the key names follow when the model sends joystickKeysChanged.
        if (model_) model_->resetJoystickKeys();
    });
    col->addWidget(resetKeys_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return scrolling(page);
}

QWidget *PreferencesView::createFiles()
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    // Builds one row and files its widgets under the row's kind. It has to run once for each kind
    // before the loop below and syncFromModel, since both go through all kFileRows entries without
    // a check.
    auto fileRow = [this](FileRowKind kind, const QString &label, QVBoxLayout *into) {
        auto *row = new QHBoxLayout;
        auto *l = new QLabel(label);
        l->setFixedWidth(kind == sharedFolderRow ? 20 : 60);
        if (kind != sharedFolderRow) {
            row->addWidget(l);
        } else {
            // The shared folder shows a folder symbol where the others have a title.
            l->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16));
            folderIcon_ = l;
            row->addWidget(l);
        }
        auto *path = new PathLabel;
        path->setMinimumWidth(60);
        // With the Ignored policy the layout does not ask how wide the text is. Otherwise a long
        // path would push the row wider, while the elision needs the width to be set by the
        // window.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        paths_[kind] = path;
        row->addWidget(path, 1);
        auto *reveal = new QToolButton;
        reveal->setAutoRaise(true);
        reveal->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        reveal->setToolTip(tr("Reveal in File Manager"));
        reveal_[kind] = reveal;
        row->addWidget(reveal);
        auto *clear = new QToolButton;
        clear->setAutoRaise(true);
        clear->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
        clear->setToolTip(kind == sharedFolderRow ? tr("Remove shared folder") : tr("Clear"));
        clear_[kind] = clear;
        row->addWidget(clear);
        into->addLayout(row);
    };
    QVBoxLayout *system = section(col, tr("System"));
    fileRow(tosRow, tr("TOS ROM"), system);
    QVBoxLayout *floppies = section(col, tr("Floppy Disks"));
    fileRow(diskARow, tr("Drive A:"), floppies);
    fileRow(diskBRow, tr("Drive B:"), floppies);
    QVBoxLayout *hard = section(col, tr("Hard Disks"));
    fileRow(acsiRow, tr("ACSI"), hard);
    QVBoxLayout *shared = section(col, tr("Shared Folder"));
    // The button and the shared folder's row take turns: syncFromModel shows the button while no
    // folder is set and the row's widgets once there is one.
    chooseFolder_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), tr("Choose Folder..."));
    shared->addWidget(chooseFolder_, 0, Qt::AlignLeft);
    fileRow(sharedFolderRow, QString(), shared);
    shared->addWidget(caption(tr("Maps a host folder as an Atari ST hard drive (GEMDOS). The folder contents appear "
                                 "as files on the ST.")));
    col->addStretch(1);

    // Captures only this, and the click handlers keep a copy of it, so it may be used after the
    // function has returned. Without a model it gives an empty path, which reveal ignores.
    auto path = [this](FileRowKind kind) -> QString {
        if (!model_) return {};
        switch (kind) {
        case tosRow: return model_->tosPath();
        case diskARow: return model_->diskAPath();
        case diskBRow: return model_->diskBPath();
        case acsiRow: return model_->acsiPath();
        default: return model_->sharedFolderPath();
        }
    };
    for (int k = 0; k < kFileRows; k++) {
        auto kind = FileRowKind(k);
        // The path is read at the click, so the row never reveals a stale one.
        connect(reveal_[k], &QToolButton::clicked, this, [this, kind, path] { reveal(path(kind)); });
    }
    connect(clear_[tosRow], &QToolButton::clicked, this, [this] { model_->clearTOSBookmark(); });
    connect(clear_[diskARow], &QToolButton::clicked, this, [this] { model_->ejectDiskA(); });
    connect(clear_[diskBRow], &QToolButton::clicked, this, [this] { model_->ejectDiskB(); });
    connect(clear_[acsiRow], &QToolButton::clicked, this, [this] { model_->unmountACSI(); });
    connect(clear_[sharedFolderRow], &QToolButton::clicked, this, [this] { model_->clearSharedFolder(); });
    connect(chooseFolder_, &QPushButton::clicked, this, [this] {
        QString dir = QFileDialog::getExistingDirectory(window(), tr("Choose a folder to share with the Atari ST"),
                                                        app::panelFolder(app::FilePurpose::sharedFolder));
        // An empty result means that the dialog was cancelled; the present shared folder stays.
        if (dir.isEmpty()) return;
        app::rememberChoice(app::FilePurpose::sharedFolder, dir);
        chooseSharedFolder(dir);
    });
    return page;
}

// Returns true only when the path was passed to the model. Without a model it returns false with
// no message; for a path that is no existing directory it also puts up a warning.
bool PreferencesView::chooseSharedFolder(const QString &path)
{
    if (!model_) return false;
    if (!QFileInfo(path).isDir()) {
        // At most one warning is kept: a second refusal removes the box that is still open.
        // message_ is a QPointer, so it becomes null by itself once a closed box has been deleted.
        if (message_) message_->deleteLater();
        message_ = new QMessageBox(QMessageBox::Warning, tr("Shared Folder"),
                                   tr("%1 is not a folder; the shared folder is unchanged.").arg(path), QMessageBox::Ok,
                                   this);
        message_->setAttribute(Qt::WA_DeleteOnClose);
        // Does not wait for an answer: the function returns while the box is still on screen.
        message_->open();
        return false;
    }
    model_->setSharedFolder(path);
    return true;
}

// A directory is opened itself, a file by way of the folder that holds it: "/disks/game.st" opens
// "/disks". A file that no longer exists is no directory either, so its folder is tried as well.
void PreferencesView::reveal(const QString &path)
{
    if (path.isEmpty()) return;
    QFileInfo info(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

// Relies on syncFromModel leaving the tool tip empty for a row without a path; such a row then
// gives its label text, "Not set".
QString PreferencesView::rowText(FileRowKind row) const
{
    // The label may show the path elided; its tool tip holds all of it.
    return paths_[row]->toolTip().isEmpty() ? paths_[row]->text() : paths_[row]->toolTip();
}

// Refreshes the whole view whichever value has changed. It may run at any time after construction
// and writes nothing to the model.
void PreferencesView::syncFromModel()
{
    if (!model_) return;
    // setChecked would otherwise send toggled, which leads to writeSetting and from there back
    // into this function, halfway through the refresh. The blockers hold until the function ends.
    const QSignalBlocker b1(extendedBusErrors_), b2(busErrorMode_), b3(spec512_), b4(slowFDC_), b5(wholeSteps_);
    extendedBusErrors_->setChecked(model_->extendedBusErrors());
    // The item's index is one less than the mode, so mode 2 selects index 1; any other mode shows
    // the first entry.
    busErrorMode_->setCurrentIndex(model_->busErrorMode() == 2 ? 1 : 0);
    spec512_->setChecked(model_->spec512Enabled());
    slowFDC_->setChecked(model_->slowFDC());
    wholeSteps_->setChecked(model_->wholeStepsOnly());

    const std::optional<JoystickKey> editing = capture_->editingKey();
    for (int i = 0; i < 5; i++) {
        // True for at most one row. With no key waiting it is false throughout, which also takes
        // the highlight away after a capture.
        bool edited = editing && int(*editing) == i;
        keyCaps_[std::size_t(i)]->setText(model_->joystickKeyName(i));
        keyCaps_[std::size_t(i)]->setStyleSheet(
            edited ? QStringLiteral("QPushButton { background: rgba(255,149,0,0.2); border: 1px solid #ff9500; "
                                    "border-radius: 6px; padding: 6px 12px; }")
                   : QStringLiteral("QPushButton { border: 1px solid rgba(128,128,128,0.3); border-radius: 6px; "
                                    "padding: 6px 12px; }"));
        pressAKey_[std::size_t(i)]->setVisible(edited);
        directionNames_[std::size_t(i)]->setText(model_->joystickKeyName(i));
        // The direction names lie on the dark joystick plate and are near white. The fire key's
        // name lies below its plate on the page's own background, so it takes a palette colour
        // that suits the theme.
        const QString colour = edited ? QStringLiteral("#ff9500") : i == 4 ? QStringLiteral("palette(placeholder-text)")
                                                                           : QStringLiteral("rgba(255,255,255,0.75)");
        directionNames_[std::size_t(i)]->setStyleSheet(QStringLiteral("color: %1").arg(colour));
        // Only the four directions have an arrow label; the fire button is coloured as a whole
        // instead.
        if (i < 4) {
            auto *arrow = directions_[std::size_t(i)]->findChild<QLabel *>(QStringLiteral("arrow"));
            arrow->setStyleSheet(QStringLiteral("color: %1; font-weight: bold")
                                     .arg(edited ? QStringLiteral("#ff9500") : kAtariBlue.name()));
        } else {
            directions_[4]->setStyleSheet(
                edited ? QStringLiteral("QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 "
                                        "rgb(255,115,64), stop:1 rgb(242,64,38)); border: 1px solid #ff9500; "
                                        "border-radius: 4px; }")
                       : QStringLiteral("QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 "
                                        "rgb(230,77,51), stop:1 rgb(191,51,38)); border-radius: 4px; }"));
        }
    }

    // Listed in the order of FileRowKind, because the loop uses one index for the paths and the
    // widgets.
    const QString paths[kFileRows] = {model_->tosPath(), model_->diskAPath(), model_->diskBPath(), model_->acsiPath(),
                                      model_->sharedFolderPath()};
    for (int k = 0; k < kFileRows; k++) {
        QLabel *label = paths_[k];
        const bool set = !paths[k].isEmpty();
        label->setToolTip(set ? paths[k] : QString());
        if (set) {
            // The font goes first, since setPath measures the text with it to find where to cut.
            label->setFont(monospace(11));
            label->setForegroundRole(QPalette::PlaceholderText);
            static_cast<PathLabel *>(label)->setPath(paths[k]);
        } else {
            // Forgets the old path before "Not set" is written, or the next resize would bring the
            // old path back.
            static_cast<PathLabel *>(label)->setPath(QString());
            // Taken from the view and not from the label, whose font may still be the fixed-width
            // one from a path shown earlier.
            QFont f = font();
            f.setPointSize(11);
            f.setItalic(true);
            label->setFont(f);
            label->setForegroundRole(QPalette::PlaceholderText);
            label->setText(tr("Not set"));
        }
        reveal_[k]->setVisible(set);
        clear_[k]->setVisible(set);
    }
    chooseFolder_->setVisible(paths[sharedFolderRow].isEmpty());
    // Hides the text as well, so "Not set" is never seen in the shared folder's row, though
    // rowText still returns it.
    paths_[sharedFolderRow]->setVisible(!paths[sharedFolderRow].isEmpty());
    folderIcon_->setVisible(!paths[sharedFolderRow].isEmpty());
}

PreferencesPanelController::PreferencesPanelController(QObject *parent) : QObject(parent) {}

// The window has no parent, so it is deleted here, and the view and the buttons go with it as its
// children. If it is already gone the pointer is null and the delete does nothing.
PreferencesPanelController::~PreferencesPanelController() { delete window_; }

void PreferencesPanelController::show(AtariSTEmulator *model)
{
    // Closing a plain widget only hides it, so the same window, with its tab and size, is used
    // again. The model passed on a later call is not looked at: the view keeps the one from the
    // first call.
    if (window_) {
        placement::bringToFront(window_);
        return;
    }
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setWindowTitle(tr("Preferences"));
    auto *layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PreferencesView(model, window_);
    layout->addWidget(view_);
    // Every setting applies at once, so the desktop's dialog buttons are
    // just Close (Escape too).
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, window_);
    buttons_->setContentsMargins(12, 0, 12, 12);
    layout->addWidget(buttons_);
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons_, &QDialogButtonBox::rejected, window_, &QWidget::close);
    // A plain QWidget does not close on Escape as a QDialog does, hence a shortcut of its own.
    // While a joystick input waits for its key, the capture gets Escape first.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    connect(escape, &QShortcut::activated, window_, &QWidget::close);
    window_->setMinimumSize(450, 400);
    window_->resize(450, 500);
    // Centred on the screen of the window it was asked from.
    placement::centre(window_, QApplication::activeWindow());
    placement::watchPlace(window_);
    placement::bringToFront(window_);
}

} // namespace zelvor::ui
