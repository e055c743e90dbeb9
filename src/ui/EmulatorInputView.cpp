#include "ui/EmulatorInputView.h"

#include "app/AppNotifications.h"
#include "app/AtariSTEmulator.h"
#include "machine/atarist_bridge.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zelvor::ui {

using app::AtariSTEmulator;

namespace {

// Every key sent would otherwise land in terminals and logs, passwords
// typed in the emulated machine included: the lines are a developer switch.
bool keyTrace()
{
    static const bool on = qEnvironmentVariableIsSet("KORVALDEN_KEY_TRACE");
    return on;
}

// The host pointer as the view maps it and GEM's pointer as the machine has
// it: a developer switch of its own, for the tests of the real program.
bool mouseTrace()
{
    static const bool on = qEnvironmentVariableIsSet("KORVALDEN_MOUSE_TRACE");
    return on;
}

template <class... Args> void print(bool on, const char *format, Args... args)
{
    if (!on) return;
    std::printf(format, args...);
    std::fflush(stdout);
}

template <class... Args> void trace(const char *format, Args... args) { print(keyTrace(), format, args...); }
template <class... Args> void traceMouse(const char *format, Args... args) { print(mouseTrace(), format, args...); }

// The host keys that arrive as modifier changes: both Shift, Option, Control
// and Command keys and Caps Lock.
bool isModifierKey(HostKeyCode key) { return key >= hostkey::kRightCommand && key <= hostkey::kRightControl; }

// The modifier keys the ST hears, each with the host keys that hold it down.
// Each Shift is its own key, as programs and games tell them apart; the ST
// has one Control and one Alternate for the host's two each.
struct ModifierPair {
    HostKeyCode key;
    HostKeyCode flagKeys[2];
};
constexpr ModifierPair kModifierPairs[] = {
    {hostkey::kLeftShift, {hostkey::kLeftShift, hostkey::kLeftShift}},
    {hostkey::kRightShift, {hostkey::kRightShift, hostkey::kRightShift}},
    {hostkey::kLeftControl, {hostkey::kLeftControl, hostkey::kRightControl}},
    {hostkey::kLeftOption, {hostkey::kLeftOption, hostkey::kRightOption}},
    {hostkey::kCapsLock, {hostkey::kCapsLock, hostkey::kCapsLock}},
};

bool isFloppyImage(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("st") || suffix == QLatin1String("msa");
}

// The first dragged file, when it is a floppy image; else empty.
QString droppedImage(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !isFloppyImage(url.toLocalFile())) return {};
    return url.toLocalFile();
}

// The drive uses the image where it lies and writes back to it: a copy or a
// link, never a move, after which a file manager would take the file away.
// False, and nothing accepted, when the source offers neither.
bool acceptInPlace(QDropEvent *e)
{
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction})
        if (e->possibleActions().testFlag(action)) {
            e->setDropAction(action);
            e->accept();
            return true;
        }
    e->ignore();
    return false;
}

} // namespace

EmulatorInputView::EmulatorInputView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(&app::AppNotifications::instance(), &app::AppNotifications::cursorVisibilityChanged, this,
            &EmulatorInputView::cursorVisibilityChanged);
}

void EmulatorInputView::setEmulator(AtariSTEmulator *model)
{
    if (emulator) disconnect(emulator, nullptr, this, nullptr);
    emulator = model;
    if (!model) return;
    // Mouse Sync switched on while captured must not hold the motion back.
    connect(model, &AtariSTEmulator::mouseSyncEnabledChanged, this, [this] {
        if (atarist_handle h = captured && emulator ? emulator->handle() : nullptr) atarist_set_mouse_sync(h, false);
    });
}

std::uint8_t EmulatorInputView::joystickBits(const AtariSTEmulator &model, HostKeyCode key)
{
    return std::uint8_t(model.joystickBits(int(key)));
}

bool EmulatorInputView::overlayShown() const
{
    return emulator && (emulator->showResetConfirmation() || emulator->doubleFaultOccurred());
}

bool EmulatorInputView::joystickActive() const
{
    return emulator && emulator->joystickMode() == AtariSTEmulator::JoystickMode::arrows;
}

static const char *modeName(const AtariSTEmulator *model)
{
    return model && model->joystickMode() == AtariSTEmulator::JoystickMode::arrows ? "arrows" : "none";
}

static atarist_handle machineOf(const AtariSTEmulator *model) { return model ? model->handle() : nullptr; }

bool EmulatorInputView::event(QEvent *e)
{
    // Every key reaches the ST, with Control and Alternate too, even where
    // the application has a shortcut on it; Meta combinations (the shortcut
    // modifier) and every key while a card is up go to the shortcuts first.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (!overlayShown() && !key->modifiers().testFlag(Qt::MetaModifier)) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

// Tab and Backtab are ST keys, not focus moves.
bool EmulatorInputView::focusNextPrevChild(bool) { return false; }

namespace {

// The frame's bytes R, G, B, A as the painter's word 0xffRRGGBB.
inline std::uint32_t shownPixel(std::uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return 0xFF000000u | (word & 0xFFu) << 16 | (word & 0xFF00u) | (word >> 16 & 0xFFu);
    else
        return 0xFF000000u | word >> 8;
}

} // namespace

void EmulatorInputView::frameUpdated()
{
    // The synchronisation may have taken up or let go since the last motion.
    if (isMouseInsideView) updateCursor();
    if (mouseTrace()) traceGemPointer();
    // The window may have been resized under a pointer that stands still
    // (as the window takes its size at start-up).
    remapPointer();
    if (picture.isNull() || picture.format() != QImage::Format_RGBA8888) return;
    bool changed = false;
    if (shown.size() != picture.size()) {
        shown = QImage(picture.size(), QImage::Format_RGB32);
        if (shown.isNull()) return;
        changed = true;
        // A new frame size moves the picture under a pointer that may stand still.
        remapPointer();
    }
    const qsizetype count = qsizetype(picture.width()) * picture.height();
    const auto *from = reinterpret_cast<const std::uint32_t *>(picture.constBits());
    const auto *seen = reinterpret_cast<const std::uint32_t *>(std::as_const(shown).constBits());
    // Compared a block at a time, without writing: a still screen is only read.
    constexpr qsizetype kBlock = 1024;
    qsizetype first = 0;
    if (!changed) {
        for (; first < count; first += kBlock) {
            const qsizetype end = std::min(count, first + kBlock);
            std::uint32_t differ = 0;
            for (qsizetype i = first; i < end; i++) differ |= shownPixel(from[i]) ^ seen[i];
            if (differ) break;
        }
        if (first >= count) return;
    }
    auto *to = reinterpret_cast<std::uint32_t *>(shown.bits());
    for (qsizetype i = first; i < count; i++) to[i] = shownPixel(from[i]);
    paintedStale = true;
    update();
}

namespace {

// The 50 Hz colour frame, which the picture's place follows until the first frame.
constexpr QSize kFirstFrame(832, 552);

// A whole-number picture at most this much smaller than the window allows
// is preferred to filling it: the bars grow by at most 2.5 % of each side,
// hardly seen, while just above a whole scale n a picture scaled by the
// fraction blends its pixel edges in a pattern that drifts by (scale - n)
// of a pixel per ST pixel, so a one-pixel dither shows soft bands every
// 1 / (scale - n) ST pixels: 20 or more here, the widest and most visible.
constexpr double kWholeScaleTolerance = 0.05;

} // namespace

EmulatorInputView::PictureFit EmulatorInputView::fitPicture(QSize area, QSize frame, bool wholeStepsOnly)
{
    if (area.isEmpty() || frame.isEmpty()) return {};
    const int whole = std::min(area.width() / frame.width(), area.height() / frame.height());
    const double filling = std::min(double(area.width()) / frame.width(), double(area.height()) / frame.height());
    int scale = 0;
    // Below one to one the smooth reduction averages the dithers to their
    // shade; above it a fraction is scaled sharply (PictureScaler::sharp).
    if (whole >= 1 && (wholeStepsOnly || filling <= whole * (1 + kWholeScaleTolerance))) scale = whole;
    const QSize size = scale ? frame * scale : frame.scaled(area, Qt::KeepAspectRatio);
    return {QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size), scale};
}

void EmulatorInputView::setWholeStepsOnly(bool on)
{
    if (wholeSteps == on) return;
    wholeSteps = on;
    paintedStale = true;
    update();
}

EmulatorInputView::PictureFit EmulatorInputView::currentFit() const
{
    const qreal ratio = devicePixelRatioF();
    const QSize device(qRound(width() * ratio), qRound(height() * ratio));
    return fitPicture(device, shown.isNull() ? kFirstFrame : shown.size(), wholeSteps);
}

QRect EmulatorInputView::pictureRect() const
{
    const QRect device = currentFit().rect;
    const qreal ratio = devicePixelRatioF();
    return QRectF(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio).toAlignedRect();
}

const QImage &EmulatorInputView::paintedPicture()
{
    const PictureFit fit = currentFit();
    // One to one the frame is drawn as it stands: a copy would only make
    // the next frame's conversion detach it.
    if (shown.isNull() || fit.rect.isEmpty() || fit.wholeScale == 1) return shown;
    if (paintedStale || painted.size() != fit.rect.size()) {
        const QSize size = fit.rect.size();
        if (fit.wholeScale) PictureScaler::whole(shown, fit.wholeScale, painted);
        else if (size.width() >= shown.width() && size.height() >= shown.height()) scaler.sharp(shown, size, painted);
        else painted = shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        paintedStale = false;
    }
    painted.setDevicePixelRatio(devicePixelRatioF());
    return painted;
}

void EmulatorInputView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage &picture = paintedPicture();
    const QRect device = currentFit().rect;
    if (picture.isNull() || device.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QRectF at(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio);
    // Only the bars around the picture are filled: the picture covers the rest.
    const qreal w = width(), h = height();
    for (const QRectF &bar : {QRectF(0, 0, w, at.top()), QRectF(0, at.bottom(), w, h - at.bottom()),
                              QRectF(0, at.top(), at.left(), at.height()),
                              QRectF(at.right(), at.top(), w - at.right(), at.height())})
        if (!bar.isEmpty()) painter.fillRect(bar, Qt::black);
    painter.drawImage(at, picture);
}

void EmulatorInputView::sendJoystick(const char *line, HostKeyCode key, std::uint8_t bit)
{
    if (joystick == lastSentJoystick) return;
    if (bit) trace(line, int(key), unsigned(bit), unsigned(joystick));
    else trace(line, int(key), unsigned(joystick));
    if (atarist_handle h = machineOf(emulator)) atarist_set_joystick(h, joystick);
    lastSentJoystick = joystick;
}

void EmulatorInputView::sendKey(HostKeyCode key, std::uint8_t scan, bool down)
{
    atarist_handle h = machineOf(emulator);
    if (down) {
        trace("[Keyboard] keyDown: macKey=%d -> ST scancode=0x%02X (joystickMode=%s)\n", int(key), unsigned(scan),
              modeName(emulator));
        if (h) atarist_key_down(h, scan);
    } else {
        trace("[Keyboard] keyUp: macKey=%d -> ST scancode=0x%02X\n", int(key), unsigned(scan));
        if (h) atarist_key_up(h, scan);
    }
    keyMade[key & 0x7F] = down;
}

void EmulatorInputView::applyModifier(HostKeyCode key, bool down)
{
    auto scan = stScanCode(key);
    if (!scan || modifierStates[key] == down) return;
    modifierStates[key] = down;
    trace(down ? "[Keyboard] modifier DOWN: %d -> ST 0x%02X\n" : "[Keyboard] modifier UP: %d -> ST 0x%02X\n", int(key),
          unsigned(*scan));
    if (atarist_handle h = machineOf(emulator)) {
        if (down) atarist_key_down(h, *scan);
        else atarist_key_up(h, *scan);
    }
}

void EmulatorInputView::modifierChanged(HostKeyCode key, bool down)
{
    modifierHeld[key] = down;
    for (const ModifierPair &pair : kModifierPairs)
        applyModifier(pair.key, modifierHeld[pair.flagKeys[0]] || modifierHeld[pair.flagKeys[1]]);
}

void EmulatorInputView::keyPressEvent(QKeyEvent *e)
{
    // X11 repeats a held key as press/release pairs; the ST repeats by itself.
    if (e->isAutoRepeat()) return;
    const auto key = hostKeyCode(*e);
    const std::uint8_t joystickBitsOfKey = key && joystickActive() ? joystickBits(*emulator, *key) : 0;
    if (key && isModifierKey(*key) && !joystickBitsOfKey) {
        modifierChanged(*key, true);
        return;
    }
    if (overlayShown()) {
        QWidget::keyPressEvent(e);
        return;
    }
    // A Meta combination no shortcut took is still the application's.
    if (e->modifiers().testFlag(Qt::MetaModifier)) return;
    if (joystickBitsOfKey) {
        joystick |= joystickBitsOfKey;
        sendJoystick("[Joystick] keyDown: keyCode=%d, bit=0x%02X, state=0x%02X\n", *key, joystickBitsOfKey);
        return;
    }
    auto scan = key ? stScanCode(*key) : std::nullopt;
    if (!scan) {
        trace("[Keyboard] keyDown: macKey=%d -> NOT MAPPED (joystickMode=%s)\n", key ? int(*key) : int(e->nativeScanCode()),
              modeName(emulator));
        return;
    }
    sendKey(*key, *scan, true);
}

void EmulatorInputView::keyReleaseEvent(QKeyEvent *e)
{
    if (e->isAutoRepeat()) return;
    const auto key = hostKeyCode(*e);
    if (!key) return;
    // A key the ST was told is down gets its break, whatever the joystick
    // mode has become since: else it would stay down in the ST.
    if (keyMade[*key & 0x7F]) {
        sendKey(*key, *stScanCode(*key), false);
        return;
    }
    if (isModifierKey(*key) && modifierHeld[*key]) {
        modifierChanged(*key, false);
        return;
    }
    // Likewise a joystick bit the key set, in whatever mode.
    if (std::uint8_t bits = emulator ? std::uint8_t(joystickBits(*emulator, *key) & joystick) : 0) {
        joystick &= std::uint8_t(~bits);
        sendJoystick("[Joystick] keyUp: keyCode=%d, state=0x%02X\n", *key, 0);
        return;
    }
    if (isModifierKey(*key)) modifierChanged(*key, false);
    // Any other release is of a press the ST never heard (a shortcut's, or
    // one made before the screen had the keyboard): no break without a make.
}

void EmulatorInputView::releaseEverything()
{
    // Whatever is held when the window loses the keyboard would otherwise
    // stay down in the ST: its release goes to another window.
    for (std::size_t key = 0; key < keyMade.size(); key++)
        if (keyMade[key]) sendKey(HostKeyCode(key), *stScanCode(HostKeyCode(key)), false);
    modifierHeld.fill(false);
    for (const ModifierPair &pair : kModifierPairs) applyModifier(pair.key, false);
    joystick = 0;
    sendJoystick("[Joystick] keyUp: keyCode=%d, state=0x%02X\n", 0, 0);
    if (leftButtonDown || rightButtonDown) {
        leftButtonDown = rightButtonDown = false;
        if (atarist_handle h = machineOf(emulator)) atarist_mouse_button(h, 0, 0);
    }
}

void EmulatorInputView::focusOutEvent(QFocusEvent *e)
{
    setMouseCaptured(false);
    releaseEverything();
    QWidget::focusOutEvent(e);
}

void EmulatorInputView::handleMouseMotion(QPointF position)
{
    if (captured) return; // the capture's poll reads the pointer itself
    atarist_handle h = machineOf(emulator);
    if (hasLastPosition) {
        const int dx = int(std::trunc(position.x() - lastPosition.x()));
        const int dy = int(std::trunc(position.y() - lastPosition.y()));
        if (dx || dy) {
            if (h) atarist_mouse_move(h, dx, dy);
            // Keep the fractions for the next event.
            lastPosition += QPointF(dx, dy);
        }
    } else {
        hasLastPosition = true;
        lastPosition = position;
    }
    pointerAt = position;
    sendPosition("position");
    updateCursor();
}

void EmulatorInputView::sendPosition(const char *traced)
{
    // The machine maps the point through the frame it hands out, so the
    // point goes relative to where that frame is drawn, whatever its scale.
    const QRect at = pictureRect();
    const int x = int(std::floor(pointerAt.x())) - at.x(), y = int(std::floor(pointerAt.y())) - at.y();
    traceMouse("[Mouse] %s: x=%d y=%d picture=%d,%d %dx%d frame=%dx%d\n", traced, x, y, at.x(), at.y(), at.width(),
               at.height(), picture.width(), picture.height());
    sentPicture = at;
    sentOrigin = mapToGlobal(QPoint(0, 0));
    if (atarist_handle h = machineOf(emulator))
        atarist_mouse_position(h, x, y, at.width(), at.height(), devicePixelRatioF());
}

void EmulatorInputView::remapPointer()
{
    if (captured || !hasLastPosition) return;
    // A window moved under a pointer that stands still brings no motion
    // event: the last one's point is no longer where the pointer is, which
    // is asked for once. It is no motion of the hand either.
    if (mapToGlobal(QPoint(0, 0)) != sentOrigin) lastPosition = pointerAt = mapFromGlobal(QPointF(QCursor::pos()));
    // Else the machine would keep steering GEM's pointer to where the point
    // was in the picture's old place, until the host pointer moves.
    else if (pictureRect() == sentPicture) return;
    sendPosition("picture moved");
}

void EmulatorInputView::updateCursor()
{
    if (captured) return;
    // The host arrow hides while the ST pointer sits under it: mouse
    // synchronisation on and taken up by the running OS, the pointer over
    // the picture and no card up. Anywhere else the user needs the arrow.
    atarist_handle h = machineOf(emulator);
    const bool inside = hasLastPosition && pictureRect().contains(lastPosition.toPoint());
    setCursorHidden(inside && emulator && emulator->mouseSyncEnabled() && h && atarist_mouse_sync_engaged(h) &&
                    !overlayShown() && atarist_get_tos_version(h) != 0);
}

void EmulatorInputView::mouseMoveEvent(QMouseEvent *e) { handleMouseMotion(e->position()); }

void EmulatorInputView::setMouseCaptured(bool on)
{
    if (on == captured || (on && (!isVisible() || overlayShown()))) return;
    atarist_handle h = machineOf(emulator);
    captured = on;
    if (on) {
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
        grabMouse(Qt::BlankCursor);
        setCursorHidden(true);
        // Relative motion only: the synchronisation would hold it back.
        if (h) atarist_set_mouse_sync(h, false);
        if (!capturePoll) {
            capturePoll = new QTimer(this);
            capturePoll->setInterval(16);
            connect(capturePoll, &QTimer::timeout, this, &EmulatorInputView::pollCapturedPointer);
        }
        QCursor::setPos(mapToGlobal(rect().center()));
        capturedLast = mapFromGlobal(QCursor::pos());
        capturePoll->start();
    } else {
        capturePoll->stop();
        releaseMouse();
        if (h && emulator) atarist_set_mouse_sync(h, emulator->mouseSyncEnabled());
        // The synchronisation takes up from where the host pointer is now.
        hasLastPosition = false;
        const QPoint at = mapFromGlobal(QCursor::pos());
        isMouseInsideView = rect().contains(at);
        handleMouseMotion(at);
        if (!isMouseInsideView) setCursorHidden(false);
    }
    emit mouseCaptureChanged(captured);
}

void EmulatorInputView::pollCapturedPointer()
{
    // Read at a steady rate rather than from motion events: the platform
    // merges those, and one merged with the warp back would count twice.
    const QPoint at = mapFromGlobal(QCursor::pos());
    const QPoint moved = at - capturedLast;
    capturedLast = at;
    if (!moved.isNull()) {
        traceMouse("[Mouse] captured motion: dx=%d dy=%d\n", moved.x(), moved.y());
        if (atarist_handle h = machineOf(emulator)) atarist_mouse_move(h, moved.x(), moved.y());
    }
    // Back to the middle well before an edge could stop the pointer.
    const QRect middle = rect().adjusted(width() / 4, height() / 4, -width() / 4, -height() / 4);
    if (!middle.contains(at)) {
        QCursor::setPos(mapToGlobal(rect().center()));
        capturedLast = mapFromGlobal(QCursor::pos());
    }
}

void EmulatorInputView::traceGemPointer()
{
    int x = 0, y = 0;
    atarist_handle h = machineOf(emulator);
    if (!h || !atarist_get_gem_pointer(h, &x, &y) || QPoint(x, y) == lastGemPointer) return;
    lastGemPointer = QPoint(x, y);
    traceMouse("[Mouse] GEM pointer: x=%d y=%d\n", x, y);
}

void EmulatorInputView::mousePressEvent(QMouseEvent *e)
{
    atarist_handle h = machineOf(emulator);
    if (e->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        leftButtonDown = true;
    } else if (e->button() == Qt::RightButton) {
        rightButtonDown = true;
    } else {
        return;
    }
    traceMouse("[Mouse] buttons: left=%d right=%d\n", int(leftButtonDown), int(rightButtonDown));
    if (h) atarist_mouse_button(h, leftButtonDown, rightButtonDown);
}

void EmulatorInputView::mouseReleaseEvent(QMouseEvent *e)
{
    atarist_handle h = machineOf(emulator);
    if (e->button() == Qt::LeftButton) leftButtonDown = false;
    else if (e->button() == Qt::RightButton) rightButtonDown = false;
    else return;
    traceMouse("[Mouse] buttons: left=%d right=%d\n", int(leftButtonDown), int(rightButtonDown));
    if (h) atarist_mouse_button(h, leftButtonDown, rightButtonDown);
}

void EmulatorInputView::enterEvent(QEnterEvent *e)
{
    isMouseInsideView = true;
    hasLastPosition = true;
    lastPosition = pointerAt = e->position();
    // A pointer that jumps in from outside may bring this event alone, its
    // motion event dropped as one to where the pointer already is: the
    // machine learns the point now, not at the next motion.
    if (!captured) sendPosition("position");
    updateCursor();
}

void EmulatorInputView::leaveEvent(QEvent *)
{
    if (captured) return;
    isMouseInsideView = false;
    hasLastPosition = false;
    setCursorHidden(false);
}

void EmulatorInputView::setCursorHidden(bool hidden)
{
    if (cursorHidden == hidden) return;
    cursorHidden = hidden;
    if (emulator) emulator->setCursorHidden(hidden);
    applyCursor();
}

void EmulatorInputView::applyCursor() { setCursor(cursorHidden ? Qt::BlankCursor : Qt::ArrowCursor); }

void EmulatorInputView::cursorVisibilityChanged()
{
    // A card needs the pointer: a capture lets go of it.
    if (overlayShown()) setMouseCaptured(false);
    applyCursor();
}

void EmulatorInputView::dragEnterEvent(QDragEnterEvent *e)
{
    // The file is named now: under XDND the source may have let go of its
    // data by the time the drop arrives (a drag object gone once the
    // source's exec returns, at the drop).
    draggedImage = droppedImage(e->mimeData());
    if (draggedImage.isEmpty()) e->ignore();
    else acceptInPlace(e);
}

void EmulatorInputView::dragLeaveEvent(QDragLeaveEvent *) { draggedImage.clear(); }

void EmulatorInputView::dropEvent(QDropEvent *e)
{
    const QString path = draggedImage.isEmpty() ? droppedImage(e->mimeData()) : draggedImage;
    draggedImage.clear();
    if (path.isEmpty() || !emulator || !acceptInPlace(e)) {
        e->ignore();
        return;
    }
    const bool driveB = e->modifiers().testFlag(Qt::ShiftModifier);
    if (!(driveB ? emulator->insertDiskB(path) : emulator->insertDiskA(path))) e->ignore();
}

} // namespace zelvor::ui
