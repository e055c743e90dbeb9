/*
 * Builds the window's content, the emulator screen above a toolbar with message cards laid over
 * them, and keeps it in step with the model. Control runs in a circle: a click changes the model
 * or the core, a property's notify signal calls refresh(), and refresh() re-reads the whole state
 * instead of patching single controls. Changes that need a machine reset, such as a new monitor
 * type, are handed to the model's requestReset() as callbacks. The model may be null, and the view
 * then falls back to defaults and shows the No-TOS card.
 */
#include "ui/ContentView.h"

#include "app/AtariSTEmulator.h"
#include "app/FilePanel.h"
#include "app/Settings.h"
#include "machine/atarist_bridge.h"
#include "ui/EmulatorInputView.h"
#include "ui/EmulatorView.h"
#include "ui/MainWindowOverlays.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvor::ui {

using app::AtariSTEmulator;
using Activity = AtariSTEmulator::DiskActivity;
using Monitor = AtariSTEmulator::MonitorType;

namespace {

struct MonitorName {
    Monitor type;
    const char *name;
    const char *symbol;
    const char *shortName; // stands in for the symbol where the host has none
};
// The order matters twice: the monitor menu lists the entries in it, and the first one is what
// monitorName() falls back to. One name holds a non-ASCII character, so the names are read through
// fromUtf8.
const MonitorName kMonitors[] = {
    {Monitor::color, "Color", "tv", "Color"},
    {Monitor::mono, "Monochrome", "tv.fill", "Mono"},
    {Monitor::vdi, "VDI (640×400 16 colors)", "rectangle.on.rectangle", "VDI"},
};

const MonitorName &monitorName(Monitor type)
{
    for (const MonitorName &m : kMonitors)
        if (m.type == type) return m;
    return kMonitors[0];
}

// Reading and writing have fixed colours whatever idlePrimary says; the flag only chooses between
// the primary and secondary colours for other activity values.
QColor activityColour(Activity activity, bool idlePrimary)
{
    switch (activity) {
    case Activity::reading: return colours::kGreen;
    case Activity::writing: return colours::kRed;
    default: return idlePrimary ? colours::primary() : colours::secondary();
    }
}

// QFileInfo finds no file name in a path that ends in a slash, so the directory's own name is
// taken: "/data/share/" gives "share". An empty path gives an empty result, for which refresh()
// puts in a text of its own.
QString fileName(const QString &path)
{
    if (path.isEmpty()) return {};
    QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QDir(path).dirName() : name;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(20);
    return line;
}

// With no focus policy, a click on a toolbar button leaves the keyboard focus where it was, so
// keys typed afterwards still go to the screen and the space bar does not press the button again.
QToolButton *plainButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(20, 20));
    return button;
}

// A symbol button: the symbol in its colour, or its text where the host has no such picture.
void showSymbol(QToolButton *button, const char *symbol, const QString &fallback, const QColor &colour, int size)
{
    QIcon icon = symbolIcon(symbol);
    if (icon.isNull()) {
        button->setIcon(QIcon());
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setText(fallback);
        // Without a picture the colour goes to the text through the palette, so a state told by
        // colour, such as Mouse Sync on or off, can still be seen.
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, colour);
        button->setPalette(p);
        return;
    }
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(size, size));
    button->setIcon(QIcon(tintedSymbol(icon, colour, size, button->devicePixelRatioF())));
}

// The toolbar: its controls 12 apart where the window has the room, closer
// (down to 2) where it has not, so that a window on a small screen holds
// them all with their texts whole. Its minimum is the closest spacing.
class Toolbar : public QWidget {
public:
    using QWidget::QWidget;

    // Until this is called gap is null and fit() does nothing, so events that arrive while the
    // toolbar is being built change no spacing. The toolbar's layout owns the groups and the
    // spacer; only pointers are kept here.
    void setGroups(QBoxLayout *left, QSpacerItem *between, QBoxLayout *right)
    {
        groups[0] = left;
        groups[1] = right;
        gap = between;
        space(kWide);
    }
    // The base hint counts the gaps at their present width, so what they can still give up is
    // taken off: with 14 gaps at 12, 14 * (12 - 2) = 140 pixels. Without this the layout would
    // hold the window at the width of the current spacing, and fit() would get no chance to
    // tighten it.
    QSize minimumSizeHint() const override
    {
        return QWidget::minimumSizeHint() - QSize(gaps() * (spacing - kNarrow), 0);
    }

protected:
    bool event(QEvent *e) override
    {
        // A control shown or hidden changes what the spacing must leave.
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize) fit();
        return QWidget::event(e);
    }

private:
    static constexpr int kWide = 12, kNarrow = 2;

    // The gaps between the controls shown: inside each group, and between them.
    int gaps() const
    {
        // Starts at 1 for the spacer between the groups, which also keeps fit() from dividing by
        // zero when both groups are empty.
        int n = 1;
        for (const QBoxLayout *group : groups) {
            int shown = 0;
            // A hidden widget's item reports itself empty and takes no spacing, so it must not be
            // counted. Five controls shown in a group make four gaps.
            for (int i = 0; group && i < group->count(); i++) shown += !group->itemAt(i)->isEmpty();
            n += std::max(0, shown - 1);
        }
        return n;
    }
    void space(int s)
    {
        spacing = s;
        for (QBoxLayout *group : groups) group->setSpacing(s);
        // changeSize() does not tell the layout of the new width, so the layout has to be
        // invalidated afterwards or it goes on using the old one.
        gap->changeSize(s, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        if (layout()) layout()->invalidate();
    }
    // The widest spacing whose controls fit the width.
    void fit()
    {
        if (!gap || !layout()) return;
        const int n = gaps();
        // The layout's minimum is measured at the present spacing, so spare is the room left over
        // or lacking at that spacing, and the next line corrects spacing instead of computing it
        // afresh.
        const int spare = width() - layout()->minimumSize().width();
        // Rounds so that the result fits: down when there is room, up when there is not. With 14
        // gaps at 12 and 30 pixels too few, (30 + 13) / 14 = 3 and the spacing drops to 9. With 30
        // pixels to spare at 9, 30 / 14 = 2 and it grows to 11.
        const int s = std::clamp(spacing + (spare >= 0 ? spare / n : -((-spare + n - 1) / n)), kNarrow, kWide);
        // space() invalidates the layout, which posts another LayoutRequest that leads back here.
        // Skipping an unchanged value ends that cycle.
        if (s != spacing) space(s);
    }

    QBoxLayout *groups[2] = {};
    QSpacerItem *gap = nullptr;
    int spacing = kWide;
};

} // namespace

ContentView::ContentView(AtariSTEmulator *model, QWidget *parent) : QWidget(parent), emulator(model)
{
    // The order is fixed: connectModel() uses widgets that createUi() makes, and refresh() then
    // gives them their first values, since the signals tell only of later changes.
    createUi();
    connectModel();
    refresh();
    // Files opened with the application: the desktop hands them over as
    // arguments on this platform, and as open events on others.
    qApp->installEventFilter(this);
    // The zero delay puts this off until the event loop runs, after the constructor has returned.
    // Argument 0 is the program itself, so the loop starts at 1.
    QTimer::singleShot(0, this, [this] {
        const QStringList arguments = QCoreApplication::arguments();
        for (qsizetype i = 1; i < arguments.size(); i++)
            if (QFileInfo(arguments[i]).isFile()) handleOpenURL(arguments[i]);
    });
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What was refused before the window was up (the media restored at
    // start-up) is told now, as a refusal from the menus is.
    if (emulator) {
        const QStringList unheard = emulator->takeUnheardRefusals();
        if (!unheard.isEmpty()) noticeBanner->showNotice(unheard.join(QLatin1Char('\n')));
    }
    // Meta-S runs and pauses, unless the window's menus have it already:
    // Qt runs neither of two shortcuts on one key.
    const QKeySequence runKey(Qt::META | Qt::Key_S);
    // A show event comes each time the view is shown again, and once the button has its shortcut
    // there is nothing left to search for. The search starts from window(), which is the real
    // top-level window only when this view has been placed in it, so the constructor may be too
    // early for it.
    if (!runButton->shortcut().isEmpty()) return;
    for (const QAction *action : window()->findChildren<QAction *>())
        if (action->shortcut() == runKey) return;
    runButton->setShortcut(runKey);
}

// Installed on the application object, so it sees the events of all the widgets and has to stay
// cheap. Returning the base class's answer lets the event go on to its receiver, FileOpen
// included.
bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FileOpen) handleOpenURL(static_cast<QFileOpenEvent *>(event)->file());
    return QWidget::eventFilter(watched, event);
}

void ContentView::createUi()
{
    // The body and the two cards share one cell of this grid, so a card covers the whole window
    // and showing or hiding it moves nothing beneath.
    auto *stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The screen, with the No-TOS card in the same place above it.
    screenArea = new QWidget(body);
    auto *screenStack = new QGridLayout(screenArea);
    screenStack->setContentsMargins(0, 0, 0, 0);
    screenView = new EmulatorView(emulator, screenArea);
    screenView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    noTOS = new NoTOSOverlay(screenArea);
    noTOS->onLoadTOS = [this] { requestTOSLoad(); };
    screenStack->addWidget(screenView, 0, 0);
    screenStack->addWidget(noTOS, 0, 0);
    // The banner is a child of the screen area but not an item of its grid, so this grid neither
    // sizes nor places it.
    noticeBanner = new NoticeBanner(screenArea);
    column->addWidget(screenArea, 1);

    auto *toolbar = new Toolbar(body);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setFixedHeight(kToolbarHeight);
    toolbar->setAutoFillBackground(true);
    toolbar->setBackgroundRole(QPalette::Window);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(0);
    column->addWidget(toolbar);

    auto *left = new QHBoxLayout;
    left->setSpacing(12);
    runButton = plainButton(toolbar);
    connect(runButton, &QToolButton::clicked, this, &ContentView::toggleRunPause);
    resetButton = plainButton(toolbar);
    resetButton->setToolTip(QStringLiteral("Reset"));
    connect(resetButton, &QToolButton::clicked, this, &ContentView::resetMachine);
    driveAButton = plainButton(toolbar);
    connect(driveAButton, &QToolButton::clicked, this, [this] { openDiskPanel(0); });
    driveBButton = plainButton(toolbar);
    connect(driveBButton, &QToolButton::clicked, this, [this] { openDiskPanel(1); });
    acsiButton = plainButton(toolbar);
    connect(acsiButton, &QToolButton::clicked, this, &ContentView::requestACSIImage);
    sharedFolderIndicator = plainButton(toolbar);
    sharedFolderIndicator->setIconSize(QSize(20, 17));
    // A drive indicator is its letter, then its icon.
    for (QToolButton *drive : {driveAButton, driveBButton, acsiButton, sharedFolderIndicator})
        drive->setLayoutDirection(Qt::RightToLeft);
    for (QWidget *w : std::initializer_list<QWidget *>{runButton, resetButton, divider(toolbar), driveAButton, driveBButton,
                                                         acsiButton, sharedFolderIndicator})
        left->addWidget(w);
    bar->addLayout(left);
    auto *between = new QSpacerItem(12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // This spacer is the gap that Toolbar narrows and widens along with the groups' spacing. The
    // stretch after it takes whatever width is left and pushes the right group to the edge.
    bar->addSpacerItem(between);
    bar->addStretch(1);

    auto *right = new QHBoxLayout;
    right->setSpacing(12);
    fpsButton = new QPushButton(toolbar);
    fpsButton->setFlat(true);
    fpsButton->setFocusPolicy(Qt::NoFocus);
    auto *fpsRow = new QHBoxLayout(fpsButton);
    fpsRow->setContentsMargins(4, 0, 4, 0);
    fpsRow->setSpacing(4);
    fpsText = new QLabel(fpsButton);
    rateText = new QLabel(fpsButton);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    rateText->setFont(mono);
    for (QLabel *l : {fpsText, rateText}) {
        // The labels lie on top of the button and would otherwise stand between the mouse and it.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        fpsRow->addWidget(l);
    }
    // Room for the longest texts (five digits at full speed, a two-digit
    // rate), so the labels are never cut and the toolbar does not move as
    // the count changes; the button itself sizes for its own text only.
    fpsText->setMinimumWidth(fpsText->fontMetrics().horizontalAdvance(QStringLiteral("99999 FPS")));
    rateText->setMinimumWidth(rateText->fontMetrics().horizontalAdvance(QStringLiteral("(71 Hz)")));
    // Has to follow the two minimum widths above, as the row's size hint is made from them.
    fpsButton->setMinimumWidth(fpsRow->sizeHint().width());
    fpsButton->setMinimumHeight(24);
    connect(fpsButton, &QPushButton::clicked, this, [this] {
        if (emulator) emulator->setFullSpeed(!emulator->fullSpeed());
    });
    mouseSyncButton = plainButton(toolbar);
    connect(mouseSyncButton, &QToolButton::clicked, this, &ContentView::toggleMouseSync);
    joystickButton = plainButton(toolbar);
    connect(joystickButton, &QToolButton::clicked, this, [this] {
        if (!emulator) return;
        const bool on = emulator->joystickMode() == AtariSTEmulator::JoystickMode::arrows;
        emulator->setJoystickMode(on ? AtariSTEmulator::JoystickMode::none : AtariSTEmulator::JoystickMode::arrows);
    });
    soundButton = plainButton(toolbar);
    connect(soundButton, &QToolButton::clicked, this, [this] {
        if (emulator) emulator->setAudioEnabled(!emulator->audioEnabled());
    });
    tosButton = plainButton(toolbar);
    tosButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tosButton->setToolTip(QStringLiteral("Load TOS ROM"));
    connect(tosButton, &QToolButton::clicked, this, &ContentView::requestTOSLoad);
    monitorButton = plainButton(toolbar);
    monitorButton->setPopupMode(QToolButton::InstantPopup);
    monitorButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    monitorMenu = new QMenu(monitorButton);
    for (const MonitorName &m : kMonitors) {
        QAction *item = monitorMenu->addAction(QString::fromUtf8(m.name));
        item->setCheckable(true);
        // The type is kept on the item as an int, which tickMonitorItems() compares with the
        // model's type to find the item to tick.
        item->setData(int(m.type));
        QIcon icon = symbolIcon(m.symbol);
        if (!icon.isNull()) item->setIcon(icon);
        // Qt ticks a checkable item as it is chosen; the ticks are the
        // model's until a change is confirmed.
        connect(item, &QAction::triggered, this, [this, type = int(m.type)] {
            tickMonitorItems();
            selectMonitorType(type);
        });
    }
    monitorButton->setMenu(monitorMenu);
    // While captured, the hint stands where the pointer's other mode, Mouse
    // Sync (suspended then), is shown.
    captureHint = new CaptureHint(toolbar);
    for (QWidget *w : std::initializer_list<QWidget *>{fpsButton, divider(toolbar), mouseSyncButton, captureHint,
                                                         joystickButton, soundButton, divider(toolbar), tosButton,
                                                         monitorButton})
        right->addWidget(w);
    bar->addLayout(right);
    toolbar->setGroups(left, between, right);

    // The cards over the whole window; the reset card lies above the double fault.
    doubleFault = new DoubleFaultOverlay(this);
    doubleFault->onHardReset = [this] {
        if (emulator) emulator->recoverFromDoubleFault();
    };
    resetConfirmation = new ResetConfirmationOverlay(this);
    // Both buttons only tell the model. The card's visibility is set in refresh(), from
    // showResetConfirmation(), and not here.
    resetConfirmation->onConfirm = [this] {
        if (emulator) emulator->confirmReset();
    };
    resetConfirmation->onCancel = [this] {
        if (emulator) emulator->cancelReset();
    };
    stack->addWidget(body, 0, 0);
    stack->addWidget(doubleFault, 0, 0);
    stack->addWidget(resetConfirmation, 0, 0);
    resetConfirmation->raise();
    // Focus given to this view passes on to the screen, so callers need not know which child takes
    // the keys.
    setFocusProxy(screenView);
}

void ContentView::connectModel()
{
    // The Mouse Sync button and the hint swap places in the toolbar. This concerns only the view's
    // own widgets, so it is connected before the test for a null model.
    connect(screenView->inputView(), &EmulatorInputView::mouseCaptureChanged, this, [this](bool captured) {
        mouseSyncButton->setVisible(!captured);
        captureHint->setVisible(captured);
    });
    if (!emulator) return;
    connect(emulator, &AtariSTEmulator::mediumRefused, noticeBanner, &NoticeBanner::showNotice);
    // Every published property: any change re-reads the whole view.
    const QMetaObject *meta = emulator->metaObject();
    // The slot is found by name at run time: refresh() must stay a declared slot with this exact
    // signature, or the lookup gives an invalid method and the connections below fail with no
    // compile error.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    // Starting at propertyOffset() leaves out the properties of the base classes. Properties may
    // share a notify signal, and the unique connection then gives one refresh() per emission
    // instead of one per property.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); i++) {
        QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) connect(emulator, property.notifySignal(), this, slot, Qt::UniqueConnection);
    }
}

void ContentView::updateDrive(QToolButton *button, const char *icon, const QString &letter, int activity, bool hasImage,
                              bool floppy, const QString &help)
{
    // An idle floppy drive has the primary colour only with a disk in it. The hard disk and the
    // shared folder are hidden when absent, so they idle in the primary colour whenever they are
    // seen.
    const QColor colour = activityColour(Activity(activity), !floppy || hasImage);
    button->setText(letter);
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, colours::primary());
    button->setPalette(p);
    QIcon i = symbolIcon(icon);
    // This style puts the icon before the text. The right-to-left direction set in createUi()
    // turns that round, which gives "A:" and then the icon.
    button->setToolButtonStyle(i.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    if (!i.isNull()) button->setIcon(QIcon(tintedSymbol(i, colour, button->iconSize().width(), devicePixelRatioF())));
    button->setToolTip(help);
}

void ContentView::refresh()
{
    // Runs on every notified change, so it should only read the model: setting a property that
    // notifies from here would call refresh() again from within itself.
    AtariSTEmulator *m = emulator;
    atarist_handle h = m ? m->handle() : nullptr;
    const bool running = m && m->isRunning();

    showSymbol(runButton, running ? "pause.fill" : "play.fill", running ? QStringLiteral("Pause") : QStringLiteral("Run"),
               running ? colours::kGreen : colours::kOrange, 20);
    runButton->setToolTip(running ? QStringLiteral("Pause") : QStringLiteral("Run"));
    showSymbol(resetButton, "arrow.clockwise", QStringLiteral("Reset"), colours::primary(), 20);

    const QString diskA = m ? m->diskADisplayName() : QString();
    const QString diskB = m ? m->diskBDisplayName() : QString();
    updateDrive(driveAButton, "FloppyDisk", QStringLiteral("A:"), m ? int(m->diskAActivity()) : 0, !diskA.isEmpty(), true,
                diskA.isEmpty() ? QStringLiteral("Insert disk A") : diskA);
    updateDrive(driveBButton, "FloppyDisk", QStringLiteral("B:"), m ? int(m->diskBActivity()) : 0, !diskB.isEmpty(), true,
                diskB.isEmpty() ? QStringLiteral("Insert disk B") : diskB);
    // A non-null h implies a non-null m, so the model is used here and in the block below without
    // a test of its own.
    const bool acsiShown = h && atarist_acsi_mounted(h) && m->acsiEnabled();
    acsiButton->setVisible(acsiShown);
    if (acsiShown) {
        const QString name = m->acsiImageName();
        updateDrive(acsiButton, "HardDisk", QStringLiteral("C:"), int(m->acsiActivity()), true, false,
                    name.isEmpty() ? QStringLiteral("ACSI") : name);
    }
    // The letter TOS gives the folder, only while the machine serves it.
    const bool folderShown = m && m->sharedFolderServed();
    sharedFolderIndicator->setVisible(folderShown);
    // The folder is C: on its own, and D: when the hard disk already stands in the toolbar as C:.
    if (folderShown) {
        const QString name = fileName(m->sharedFolderPath());
        updateDrive(sharedFolderIndicator, "folder", acsiShown ? QStringLiteral("D:") : QStringLiteral("C:"),
                    int(m->sharedFolderActivity()), true, false,
                    QStringLiteral("Shared: ") + (name.isEmpty() ? QStringLiteral("Shared Folder") : name));
    }

    fpsButton->setVisible(running);
    const bool fullSpeed = m && m->fullSpeed();
    const int rate = m ? m->frameRateHz() : 50;
    fpsText->setText(QString::asprintf("%.0f FPS", m ? m->currentFPS() : 0.0));
    fpsText->setStyleSheet(QStringLiteral("color: %1;").arg(fullSpeed ? colours::kOrange.name() : colours::primary().name()));
    rateText->setText(QString::asprintf("(%lld Hz)", static_cast<long long>(rate)));
    // Only 50 Hz is shown in the secondary colour; another rate, such as 60 or 71, stands out in
    // orange. HexArgb keeps the colour's alpha, which plain name() would drop.
    rateText->setStyleSheet(QStringLiteral("color: %1;").arg(rate == 50 ? colours::secondary().name(QColor::HexArgb)
                                                                        : colours::kOrange.name()));
    fpsButton->setToolTip((fullSpeed ? QStringLiteral("Full speed (clic = vitesse normale)")
                                     : QStringLiteral("Vitesse normale (clic = full speed)")) +
                          QStringLiteral(" — fréquence de trame émulée, imposée par la ROM et le logiciel ($FF820A)"));

    const bool mouseSync = m && m->mouseSyncEnabled();
    showSymbol(mouseSyncButton, "computermouse", QStringLiteral("Mouse"), mouseSync ? colours::primary() : colours::secondary(), 16);
    mouseSyncButton->setToolTip(mouseSync ? QStringLiteral("Mouse Sync: ON") : QStringLiteral("Mouse Sync: OFF"));
    const bool joystick = m && m->joystickMode() == AtariSTEmulator::JoystickMode::arrows;
    showSymbol(joystickButton, "gamecontroller", QStringLiteral("Joystick"), joystick ? colours::primary() : colours::secondary(), 16);
    joystickButton->setToolTip(joystick ? QStringLiteral("Joystick: ON") : QStringLiteral("Joystick: OFF"));
    const bool audio = m && m->audioEnabled();
    showSymbol(soundButton, audio ? "speaker.wave.2.fill" : "speaker.slash.fill", audio ? QStringLiteral("Son") : QStringLiteral("Muet"),
               audio ? colours::primary() : colours::secondary(), 16);
    soundButton->setToolTip(audio ? QStringLiteral("Son: ON") : QStringLiteral("Son: OFF"));

    tosButton->setText(m ? m->tosVersionString() : QStringLiteral("No TOS"));
    const Monitor monitorType = m ? m->monitorType() : Monitor::color;
    const MonitorName &monitor = monitorName(monitorType);
    showSymbol(monitorButton, monitor.symbol, QString::fromUtf8(monitor.shortName), colours::primary(), 16);
    // A text in place of the symbol gets the room of the widest one, so that
    // a monitor change does not move the toolbar.
    int widest = 0;
    for (const MonitorName &n : kMonitors)
        widest = std::max(widest, monitorButton->fontMetrics().horizontalAdvance(QString::fromUtf8(n.shortName)));
    // Reads the style that showSymbol() has just chosen, so it must come after that call. Zero
    // lifts the minimum again when a symbol is shown.
    monitorButton->setMinimumWidth(monitorButton->toolButtonStyle() == Qt::ToolButtonTextOnly ? widest + 12 : 0);
    monitorButton->setToolTip(QString::fromUtf8(monitor.name));
    tickMonitorItems();

    // The No-TOS condition is the core's, so it is read again on every refresh.
    noTOS->setVisible(!h || atarist_get_tos_version(h) == 0);
    doubleFault->setVisible(m && m->doubleFaultOccurred());
    if (m) doubleFault->setPc(m->doubleFaultPC());
    resetConfirmation->setVisible(m && m->showResetConfirmation());
    if (m) resetConfirmation->setMessage(m->resetConfirmationMessage());
    screenView->refreshFrame();
}

QSize ContentView::sizeHint() const
{
    // The hint follows the monitor type, as the screen sizes differ. The toolbar's height is added
    // because it lies below the screen and not over it.
    return app::monitorScreenSize(emulator ? emulator->monitorType() : Monitor::color) + QSize(0, kToolbarHeight);
}

void ContentView::tickMonitorItems()
{
    // The ticks come from the model and not from the click, so a change that is cancelled leaves
    // the old type ticked.
    const int type = int(emulator ? emulator->monitorType() : Monitor::color);
    for (QAction *item : monitorMenu->actions()) item->setChecked(item->data().toInt() == type);
}

void ContentView::toggleRunPause()
{
    if (!emulator) return;
    if (!emulator->isRunning()) {
        // The stepping flag is kept opposite to running, here and in resetMachine(): cleared
        // before start(), set once the machine has stopped.
        emulator->setIsStepping(false);
        emulator->start();
        emulator->startFPSTimer();
        return;
    }
    emulator->stop();
    emulator->stopFPSTimer();
    emulator->setCurrentFPS(0);
    emulator->setIsStepping(true);
    emulator->toggleDebuggerNeedsUpdate();
}

void ContentView::resetMachine()
{
    atarist_handle h = emulator ? emulator->handle() : nullptr;
    if (!h) return;
    // A running machine is stopped around the core's reset and started again after it, while a
    // paused one is reset and stays paused. The toolbar's button does not go through
    // requestReset(), so no confirmation is asked for here.
    const bool wasRunning = emulator->isRunning();
    if (wasRunning) emulator->stop();
    atarist_soft_reset(h);
    emulator->toggleDebuggerNeedsUpdate();
    if (wasRunning) {
        emulator->setIsStepping(false);
        emulator->start();
        emulator->startFPSTimer();
    } else {
        emulator->setIsStepping(true);
    }
}

void ContentView::toggleMouseSync()
{
    // The core, the model and the stored setting change together; with one left out, the button
    // and the machine could disagree. Without a handle nothing changes, the setting included.
    atarist_handle h = emulator ? emulator->handle() : nullptr;
    if (!h) return;
    const bool on = !emulator->mouseSyncEnabled();
    atarist_set_mouse_sync(h, on);
    emulator->setMouseSyncEnabled(on);
    app::settings::write(app::settings::kMouseSync, on);
}

void ContentView::openDiskPanel(int drive)
{
    // Drive 0 is A: and any other value is taken as B:, both in the title and when the image is
    // inserted.
    app::presentOpenPanel(app::FilePurpose::floppy,
                          drive ? QStringLiteral("Select disk image for Drive B:") : QStringLiteral("Select disk image for Drive A:"),
                          QStringLiteral("Insert Disk"), {QStringLiteral("Disk images (*.st *.msa *.ST *.MSA)")},
                          [this, drive](const QString &path) {
                              if (!emulator) return;
                              // The model tells of a failure itself.
                              if (drive) emulator->insertDiskB(path);
                              else emulator->insertDiskA(path);
                          });
}

void ContentView::requestACSIImage()
{
    // The file panel does not open here. It is the step handed to requestReset(), so cancelling
    // the reset comes before any file has been chosen.
    if (emulator)
        emulator->requestReset(QStringLiteral("Loading an ACSI image requires a reset."), [this] { openACSIPanel(); });
}

void ContentView::openACSIPanel()
{
    app::presentOpenPanel(app::FilePurpose::hardDisk, QStringLiteral("Select ACSI hard disk image"), QStringLiteral("Mount"),
                          {QStringLiteral("Hard disk images (*.img *.dmg *.hdd *.IMG *.DMG *.HDD)")},
                          [this](const QString &path) {
                              if (emulator) emulator->useACSIImage(path);
                          });
}

void ContentView::requestTOSLoad()
{
    atarist_handle h = emulator ? emulator->handle() : nullptr;
    // With a ROM already loaded this is a replacement and goes through requestReset(). With none,
    // as when the No-TOS card's button leads here, there is no running system to lose and the
    // panel opens at once.
    if (h && atarist_get_tos_version(h) != 0) {
        emulator->requestReset(QStringLiteral("Loading a new TOS ROM requires a reset."), [this] { openTOSPanel(); });
        return;
    }
    openTOSPanel();
}

void ContentView::openTOSPanel()
{
    app::presentOpenPanel(app::FilePurpose::tosRom, QStringLiteral("Select TOS ROM file"), QStringLiteral("Load ROM"),
                          {QStringLiteral("All files (*)")}, [this](const QString &path) {
                              // The hard reset follows only a ROM that loadROM() accepted, so a
                              // failed load does not reset the machine.
                              if (emulator && emulator->loadROM(path)) emulator->hardReset();
                          });
}

void ContentView::selectMonitorType(int type)
{
    // Choosing the type already in use asks for no reset. Below, type is captured by value because
    // the callback may run after this method has returned.
    if (!emulator || type == int(emulator->monitorType())) return;
    emulator->requestReset(QStringLiteral("Changing monitor type requires a reset."), [this, type] {
        if (emulator) emulator->setMonitorType(Monitor(type));
    });
}

void ContentView::handleOpenURL(const QString &path)
{
    // suffix() is what follows the last dot, put in lower case so that GAME.ST passes, while
    // GAME.ST.ZIP gives "zip" and is dropped. Other files are ignored without a message, and a
    // disk opened this way goes into drive A, so of several the last one is inserted last.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("st") && suffix != QLatin1String("msa")) return;
    if (emulator) emulator->insertDiskA(path);
}

} // namespace zelvor::ui
