/*
 * Shared building blocks for inspector panels: fonts, tone colours, labels, a floating tool
 * window, and rows and boxes that show changing values. InspectorPanel::create wraps a content
 * widget in a window, places it and ties it to the main window. RefreshGate sits between model and
 * content: model signals only mark a refresh as pending, and a single-shot timer later runs one
 * refresh or rebuild callback, provided the watched widget is visible. Work requested while it is
 * hidden stays pending until its next show event.
 */
#include "InspectorWidgets.h"

#include "app/AtariSTEmulator.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMetaProperty>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace zelvor::ui::inspector {

// Sizes are in the panels' points, one point to one logical pixel.
QFont monoFont(qreal points, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(points));
    f.setWeight(weight);
    return f;
}

QFont headlineFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}

QFont captionFont(bool monospaced)
{
    if (monospaced) return monoFont(10);
    QFont f = QApplication::font();
    f.setPixelSize(10);
    return f;
}

// The primary and secondary tones follow the palette of w, or the application's when w is null;
// the other tones are fixed and ignore the theme.
QColor toneColour(Tone tone, const QWidget *w)
{
    const QPalette pal = w ? w->palette() : QApplication::palette();
    switch (tone) {
    case Tone::Primary: return pal.color(QPalette::WindowText);
    case Tone::Secondary: return pal.color(QPalette::PlaceholderText);
    case Tone::Green: return QColor(0x28, 0xA7, 0x45);
    case Tone::Orange: return QColor(0xFF, 0x95, 0x00);
    case Tone::Red: return QColor(0xE5, 0x39, 0x35);
    case Tone::Blue: return QColor(0x1E, 0x6F, 0xD9);
    case Tone::White: return QColor(Qt::white);
    }
    return pal.color(QPalette::WindowText);
}

void setTone(QWidget *w, Tone tone)
{
    QPalette pal = w->palette();
    // The colour comes from the application palette, not from w: w may still carry an earlier
    // tone, and a label once set to Red would then stay red when set back to Primary.
    pal.setColor(QPalette::WindowText, toneColour(tone, nullptr));
    w->setPalette(pal);
}

void setStyleSheetOnce(QWidget *w, const QString &sheet)
{
    // Qt re-polishes a widget on each setStyleSheet call, even for identical text, so comparing
    // first keeps periodic refreshes cheap.
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

QLabel *makeLabel(const QString &text, const QFont &font, Tone tone, int width)
{
    auto *l = new QLabel(text);
    l->setFont(font);
    // Without this QLabel guesses the format, and a value that looks like markup would be rendered
    // as rich text.
    l->setTextFormat(Qt::PlainText);
    if (tone != Tone::Primary) setTone(l, tone);
    if (width > 0) l->setFixedWidth(width);
    return l;
}

QFrame *divider(Qt::Orientation orientation, int length)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    // The length is a height, so it is meant for vertical dividers; zero leaves the size to the
    // layout.
    if (length > 0) line->setFixedHeight(length);
    return line;
}

void controlBackground(QWidget *w, qreal opacity)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    QColor bg = pal.color(QPalette::Button);
    bg.setAlphaF(float(opacity));
    pal.setColor(QPalette::Window, bg);
    w->setPalette(pal);
}

// The content becomes a child of the panel and is deleted with it. The panel itself gets no
// QWidget parent, so parentWindow does not own it.
InspectorPanel *InspectorPanel::create(const QString &title, const QString &autosaveName, QSize size, QWidget *content,
                                       QWidget *parentWindow)
{
    auto *panel = new InspectorPanel(title, autosaveName, size);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(panel);
    layout->addWidget(content);
    panel->placeBeside(parentWindow);
    // A tool window floats over the window it belongs to.
    if (parentWindow && parentWindow->window()->windowHandle()) {
        // winId() forces the native window into being; before that windowHandle() can be null.
        panel->winId();
        panel->windowHandle()->setTransientParent(parentWindow->window()->windowHandle());
    }
    placement::bringToFront(panel);
    return panel;
}

bool InspectorPanel::toggleShown() { return placement::toggleShown(this); }

InspectorPanel::InspectorPanel(const QString &title, const QString &autosaveName, QSize size)
    : QWidget(nullptr, Qt::Tool), autosaveName_(autosaveName)
{
    setWindowTitle(title);
    setObjectName(autosaveName);
    resize(size);
    placement::watchPlace(this);
    placement::autosaveFrame(this, autosaveName);
}

void InspectorPanel::placeBeside(QWidget *parentWindow)
{
    const QWidget *main = parentWindow ? parentWindow->window() : nullptr;
    // A restored frame wins. With neither that nor a main window, the panel keeps the size given
    // to the constructor.
    if (placement::restoreFrame(this, autosaveName_, main) || !main) return;
    const QMargins margins = placement::frameMargins(this, main);
    const QRect area = placement::availableArea(main);
    placement::setFrame(this, placement::besideMainWindow(main->frameGeometry(), size().grownBy(margins), area), margins,
                        area);
}

void InspectorPanel::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (onUserClose) onUserClose();
}

// The gate is a child of the watched widget, so it and its connections end with it. A null model
// connects nothing, but request() and flush() still work. refresh must be callable, while rebuild
// may be empty.
RefreshGate::RefreshGate(zelvor::app::AtariSTEmulator *model, QWidget *watched, std::function<void()> refresh,
                         std::function<void()> rebuild)
    : QObject(watched), watched_(watched), refresh_(std::move(refresh)), rebuild_(std::move(rebuild))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &RefreshGate::fire);
    watched->installEventFilter(this);
    if (!model) return;
    // Every published property of the model can change what a panel shows.
    const QMetaObject *meta = model->metaObject();
    // Connecting by QMetaMethod needs request() to be a declared slot, found by this exact
    // signature.
    const QMetaMethod request = metaObject()->method(metaObject()->indexOfSlot("request()"));
    // Starting at propertyOffset() leaves out properties inherited from base classes such as
    // QObject.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); i++) {
        QMetaProperty p = meta->property(i);
        if (p.hasNotifySignal()) connect(model, p.notifySignal(), this, request);
    }
    // A running machine changes the registers, counters and chips without
    // publishing a property.
    connect(model, &zelvor::app::AtariSTEmulator::machineAdvanced, this, &RefreshGate::request);
    connect(model, &zelvor::app::AtariSTEmulator::debuggerNeedsUpdateChanged, this, &RefreshGate::requestRebuild);
}

void RefreshGate::request()
{
    pending_ = true;
    // A running timer is not restarted, so a steady stream of requests cannot postpone the
    // refresh. With a 100 ms interval, requests at 0, 30 and 90 ms give one refresh at about 100
    // ms.
    if (watched_->isVisible() && !timer_.isActive()) timer_.start();
}

void RefreshGate::requestRebuild()
{
    rebuildPending_ = true;
    request();
}

void RefreshGate::flush()
{
    // Stopping the timer prevents a second, late firing for the same request.
    timer_.stop();
    fire();
}

void RefreshGate::fire()
{
    if (!pending_ || !watched_->isVisible()) return;
    // Cleared before the callback, so that a request made during the refresh is kept for another
    // round.
    pending_ = false;
    refreshes_++;
    if (rebuildPending_ && rebuild_) {
        rebuildPending_ = false;
        // The rebuild runs instead of the refresh, so it has to fill in current values itself.
        rebuild_();
    } else {
        refresh_();
    }
}

bool RefreshGate::eventFilter(QObject *o, QEvent *e)
{
    // The zero timer defers the refresh to the event loop, after the show event has been
    // delivered.
    if (o == watched_ && e->type() == QEvent::Show && pending_) QTimer::singleShot(0, this, &RefreshGate::flush);
    return QObject::eventFilter(o, e);
}

CollapsibleSection::CollapsibleSection(const QString &title, bool expanded, QWidget *parent)
    : QWidget(parent), expanded_(expanded), initial_(expanded)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    header_ = new QHBoxLayout;
    header_->setContentsMargins(12, 0, 12, 0);
    button_ = new QToolButton;
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setFont(headlineFont());
    button_->setText(QString());
    // The bare title is kept as a property because the button text also carries the arrow;
    // setExpanded() builds the text from it each time.
    button_->setProperty("title", title);
    connect(button_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    header_->addWidget(button_);
    header_->addStretch(1);
    outer->addLayout(header_);

    bodyWidget_ = new QWidget;
    auto *inset = new QVBoxLayout;
    inset->setContentsMargins(12, 0, 12, 0);
    auto *card = new QWidget;
    controlBackground(card, 0.5);
    body_ = new QVBoxLayout(card);
    body_->setContentsMargins(8, 4, 8, 4);
    body_->setSpacing(2);
    inset->addWidget(card);
    bodyWidget_->setLayout(inset);
    inset->setContentsMargins(12, 0, 12, 0);
    outer->addWidget(bodyWidget_);
    // Sets the arrow and body visibility without emitting, since expanded_ already has this value.
    // The body must be in the layout by now, or showing it would open a separate window.
    setExpanded(expanded);
}

void CollapsibleSection::setExpanded(bool on)
{
    bool changed = on != expanded_;
    expanded_ = on;
    button_->setText((on ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  ")) + button_->property("title").toString());
    bodyWidget_->setVisible(on);
    // Emitted last, so that receivers find the section already in its new state.
    if (changed) emit expandedChanged(on);
}

InfoRow::InfoRow(const QString &label, const QFont &font, int labelWidth, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    auto *l = makeLabel(label, font, Tone::Secondary);
    if (labelWidth > 0) l->setMinimumWidth(labelWidth);
    row->addWidget(l);
    value_ = makeLabel(QString(), font);
    row->addWidget(value_);
    row->addStretch(1);
}

// Keeps the row from shifting as values change length; a value wider than the reserved text can
// still grow the label.
void InfoRow::reserve(const QString &widest) { value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(widest)); }

void InfoRow::setValue(const QString &value, Tone tone)
{
    value_->setText(value);
    setTone(value_, tone);
}

BitBox::BitBox(const QFont &font, QSize minimum, QWidget *parent) : QLabel(parent)
{
    setFont(font);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(minimum);
}

// Takes its own arguments and hides QWidget::show(). The text changes freely, while the style
// sheet is replaced only when a colour differs. fg.name() has the form #rrggbb, so any alpha in fg
// is dropped, whereas that of bg is kept.
void BitBox::show(const QString &text, const QColor &fg, const QColor &bg)
{
    setText(text);
    const QString sheet =
        QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,%5); border-radius: 3px; padding: 0 2px; }");
    setStyleSheetOnce(this, sheet.arg(fg.name()).arg(bg.red()).arg(bg.green()).arg(bg.blue()).arg(bg.alphaF()));
}

} // namespace zelvor::ui::inspector
