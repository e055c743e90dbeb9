/*
 * Builds what lies over the main window, plus the toolbar's capture tag, out of small helpers for
 * labels, symbols, buttons and keys. OverlayCard sets up the layer and an empty card, and each
 * derived constructor then fills its column from top to bottom. Clicks and keys end in
 * std::function members that are looked up when the input arrives, so the owner may set or change
 * them after construction. NoticeBanner and CaptureHint stand apart from the cards: the banner
 * sets its own geometry inside its parent and hides by timer or click, while the tag leaves its
 * place to a layout and only reports sizes and paints.
 */
#include "ui/MainWindowOverlays.h"

#include "ui/Symbols.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvor::ui {

namespace {

// The colour in style sheet form, with red, green and blue as 0 to 255 and alpha as a fraction
// from 0 to 1. QColor::name() would drop the alpha, which the faded texts need.
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor white(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

// Alignment and colour are defaults that a caller may override on the returned label, as
// NoticeBanner does with its alignment. The background is set transparent so that the card shows
// behind the words.
QLabel *text(const QString &content, int size, int weight, const QColor &colour, QWidget *parent, bool mono = false)
{
    auto *label = new QLabel(content, parent);
    QFont font = label->font();
    // Pixel sizes, not points, keep the text in proportion to the paddings and symbol sizes, which
    // are in pixels too.
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    if (mono) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
    }
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(colour)));
    return label;
}

// A symbol drawn in one colour; where the host has no such picture, the
// given text stands in its place.
QLabel *symbol(const char *name, const QString &fallback, int size, const QColor &colour, QWidget *parent)
{
    // Half the symbol's size suits the fallback text: a 64 pixel triangle becomes a bold "!" of 32
    // pixels. The parent must not be null, as its pixel ratio is read for the picture.
    QIcon icon = symbolIcon(name);
    if (icon.isNull()) return text(fallback, size / 2, QFont::Bold, colour, parent);
    auto *label = new QLabel(parent);
    label->setPixmap(tintedSymbol(icon, colour, size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

// A plain button: an optional symbol and a text, on a rounded colour field.
QPushButton *cardButton(const char *icon, const QString &label, int size, int weight, const QString &background,
                        int padX, int padY, QWidget *parent)
{
    // The background is pasted into the style sheet as it is, so a colour name, an rgba() value
    // and a gradient all work. A null icon, or one the host lacks, leaves the plain label without
    // the leading space.
    auto *button = new QPushButton(label, parent);
    if (icon) {
        QIcon i = symbolIcon(icon);
        if (!i.isNull()) {
            button->setText(QStringLiteral(" ") + label); // the style sets the icon against the text
            button->setIcon(QIcon(tintedSymbol(i, Qt::white, size, parent->devicePixelRatioF())));
            button->setIconSize(QSize(size, size));
        }
    }
    QFont font = button->font();
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    button->setFont(font);
    button->setCursor(Qt::ArrowCursor);
    // A style sheet's padding takes the vertical value first, hence padY before padX: padX 24 and
    // padY 12 give "12px 24px".
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                                         " padding: %2px %3px; }"
                                         "QPushButton:pressed { background: %4; }")
                              .arg(background)
                              .arg(padY)
                              .arg(padX)
                              .arg(background));
    return button;
}

// The shortcut works wherever the focus is in the window, so a card needs no focus of its own. Qt
// ignores shortcuts whose parent widget is hidden, which lets several cards bind the same key as
// long as one of them shows at a time. The owner is also the context of the connection, so run is
// not called once the owner is gone.
void bindKey(QWidget *owner, Qt::Key key, const std::function<void()> &run)
{
    auto *shortcut = new QShortcut(QKeySequence(key), owner);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, owner, run);
}

QWidget *rainbowStripe(QWidget *parent)
{
    auto *stripe = new QWidget(parent);
    stripe->setFixedSize(200, 4);
    auto *row = new QHBoxLayout(stripe);
    // Default margins would use up the stripe's height of 4 pixels, and any spacing would leave
    // gaps between the colours, so both are zero. The pieces share the 200 pixels about evenly,
    // some 33 each.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const QColor &c : NoTOSOverlay::atariRainbow) {
        auto *piece = new QWidget(stripe);
        piece->setStyleSheet(QStringLiteral("background: %1;").arg(c.name()));
        row->addWidget(piece);
    }
    return stripe;
}

} // namespace

OverlayCard::OverlayCard(double opacity, double cardWhite, int radius, int padding, int spacing, QWidget *parent)
    : QWidget(parent), layerOpacity(opacity)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The card scrolls in a window smaller than itself, so it never holds
    // the main window at its own size and nothing on it is out of reach.
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // the keys stay with the screen and the card's own buttons
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder grows with the viewport, which is what lets the card sit in the middle of a large
    // window. Once the viewport is smaller than the card needs, the holder keeps its minimum size
    // and scroll bars appear.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget(scroll);
    auto *centre = new QVBoxLayout(holder);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false); // setWidget turns it on; the layer shows through
    outer->addWidget(scroll);
    card = new QWidget(holder);
    // The style sheet below selects by this name, so its background and round corners stay on the
    // card and do not pass to the labels and buttons inside it.
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // Turns the 0 to 1 grey into a rounded byte: 0.15 gives 38.25 + 0.5, cut to 38, and 0.12 gives
    // 31.
    const int level = int(cardWhite * 255 + 0.5);
    card->setStyleSheet(QStringLiteral("#card { background: rgb(%1, %1, %1); border-radius: %2px; }").arg(level).arg(radius));
    column = new QVBoxLayout(card);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignHCenter);
    centre->addWidget(card, 0, Qt::AlignCenter);
}

// Paints only the layer. The scroll area, its viewport and the holder leave their backgrounds
// unfilled, so this shows around the card, which is drawn on top as a child.
void OverlayCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor layer(Qt::black);
    layer.setAlphaF(layerOpacity);
    painter.fillRect(rect(), layer);
}

DoubleFaultOverlay::DoubleFaultOverlay(QWidget *parent) : OverlayCard(0.75, 0.15, 16, 40, 20, parent)
{
    column->addWidget(symbol("exclamationmark.triangle.fill", QStringLiteral("!"), 64, colours::kRed, card));
    column->addWidget(text(QStringLiteral("DOUBLE FAULT"), 28, QFont::Bold, colours::kRed, card, true));
    column->addWidget(
        text(QStringLiteral("The CPU has halted due to an unrecoverable exception."), 14, QFont::Normal, Qt::white, card));
    // Shows address 0 until setPc is called.
    pcLabel = text(pcText(0), 18, QFont::Medium, colours::kYellow, card, true);
    pcLabel->setContentsMargins(0, 8, 0, 8);
    column->addWidget(pcLabel);
    hardResetButton = cardButton("power", QStringLiteral("Hard Reset"), 16, QFont::DemiBold, colours::kRed.name(), 24, 12, card);
    column->addWidget(hardResetButton, 0, Qt::AlignCenter);
    auto run = [this] {
        if (onHardReset) onHardReset();
    };
    connect(hardResetButton, &QPushButton::clicked, this, run);
    // Return is the main key and Enter the one on the keypad. Qt tells them apart, so both are
    // bound.
    bindKey(this, Qt::Key_Return, run);
    bindKey(this, Qt::Key_Enter, run);
}

// Pads to six hex digits but never cuts: 0x1234 reads "PC = $001234", and a value above 0xFFFFFF
// shows all its digits.
QString DoubleFaultOverlay::pcText(quint32 pc) { return QString::asprintf("PC = $%06X", unsigned(pc)); }

void DoubleFaultOverlay::setPc(quint32 pc) { pcLabel->setText(pcText(pc)); }

ResetConfirmationOverlay::ResetConfirmationOverlay(QWidget *parent) : OverlayCard(0.6, 0.15, 12, 32, 20, parent)
{
    column->addWidget(symbol("arrow.clockwise.circle.fill", QStringLiteral("↻"), 48, colours::kOrange, card));
    column->addWidget(text(QStringLiteral("Reset Required"), 22, QFont::Bold, Qt::white, card));
    messageLabel = text(QString(), 14, QFont::Normal, white(0.9), card);
    messageLabel->setWordWrap(true);
    messageLabel->setContentsMargins(16, 0, 16, 0);
    // The label's width includes its side margins of 16, so at the maximum of 420 the text wraps
    // at 388 pixels.
    messageLabel->setMinimumWidth(320);
    messageLabel->setMaximumWidth(420);
    column->addWidget(messageLabel, 0, Qt::AlignCenter);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    cancelButton = cardButton(nullptr, QStringLiteral("Cancel"), 14, QFont::Medium, QStringLiteral("rgba(128, 128, 128, 0.6)"),
                              24, 10, card);
    resetButton = cardButton("arrow.clockwise", QStringLiteral("Reset"), 14, QFont::DemiBold, colours::kOrange.name(), 24,
                             10, card);
    buttons->addWidget(cancelButton);
    buttons->addWidget(resetButton);
    column->addLayout(buttons);
    // The alignment can be set only once the row is in the column, as the layout looks for it
    // among its items. It keeps the two buttons together in the middle.
    column->setAlignment(buttons, Qt::AlignCenter);
    auto cancel = [this] {
        if (onCancel) onCancel();
    };
    auto confirm = [this] {
        if (onConfirm) onConfirm();
    };
    connect(cancelButton, &QPushButton::clicked, this, cancel);
    connect(resetButton, &QPushButton::clicked, this, confirm);
    bindKey(this, Qt::Key_Escape, cancel);
    bindKey(this, Qt::Key_Return, confirm);
    bindKey(this, Qt::Key_Enter, confirm);
}

// Shown as it stands: a message is no key to look a translation up by.
void ResetConfirmationOverlay::setMessage(const QString &message) { messageLabel->setText(message); }

const std::array<QColor, 6> NoTOSOverlay::atariRainbow = {
    QColor::fromRgbF(0.894f, 0.196f, 0.169f), QColor::fromRgbF(0.953f, 0.573f, 0.137f),
    QColor::fromRgbF(0.965f, 0.922f, 0.086f), QColor::fromRgbF(0.165f, 0.631f, 0.275f),
    QColor::fromRgbF(0.165f, 0.427f, 0.710f), QColor::fromRgbF(0.420f, 0.275f, 0.588f),
};

// Keep this to Latin-1 characters, since the click handler reads it with fromLatin1.
const char *const NoTOSOverlay::kEmuTosDownload = "https://sourceforge.net/projects/emutos/files/emutos/etos192us.img";

NoTOSOverlay::NoTOSOverlay(QWidget *parent) : OverlayCard(0.85, 0.12, 16, 40, 24, parent)
{
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 0);
    // The card takes ownership of the effect. With no offset, the blur spreads evenly on all
    // sides.
    card->setGraphicsEffect(shadow);
    column->addWidget(rainbowStripe(card), 0, Qt::AlignCenter);
    column->addWidget(symbol("memorychip", QStringLiteral("ROM"), 56, white(0.9), card));
    column->addWidget(text(QStringLiteral("No TOS ROM"), 24, QFont::Bold, Qt::white, card));
    QLabel *explain = text(QStringLiteral("Korvalden requires a TOS ROM to run.\nPlease load a TOS image file."), 14,
                           QFont::Normal, white(0.8), card);
    // Replaces the plain text with the same words as markup, because a QLabel takes a line height
    // only from rich text. The label's default format recognises the tags by itself.
    explain->setText(QStringLiteral("<div style='line-height: 130%;'>Korvalden requires a TOS ROM to run.<br>"
                                    "Please load a TOS image file.</div>"));
    column->addWidget(explain);
    loadButton = cardButton("doc.badge.plus", QStringLiteral("Load TOS ROM..."), 15, QFont::DemiBold,
                            QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(42, 109, 181),"
                                           " stop:1 rgb(31, 89, 153))"),
                            28, 12, card);
    column->addWidget(loadButton, 0, Qt::AlignCenter);
    connect(loadButton, &QPushButton::clicked, this, [this] {
        if (onLoadTOS) onLoadTOS();
    });
    QLabel *supported = text(QStringLiteral("TOS 1.x, TOS 2.x, and EmuTOS are supported"), 11, QFont::Normal, white(0.5), card);
    supported->setContentsMargins(0, 8, 0, 0);
    column->addWidget(supported);
    auto *link = new QPushButton(QStringLiteral("Download EmuTOS (free TOS alternative)"), card);
    QIcon down = symbolIcon("arrow.down.circle");
    const QColor linkColour = QColor::fromRgbF(0.4f, 0.7f, 1.0f);
    if (!down.isNull()) link->setIcon(QIcon(tintedSymbol(down, linkColour, 12, devicePixelRatioF())));
    QFont linkFont = link->font();
    linkFont.setPixelSize(12);
    link->setFont(linkFont);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }").arg(linkColour.name()));
    connect(link, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kEmuTosDownload))); });
    column->addWidget(link, 0, Qt::AlignCenter);
    column->addWidget(rainbowStripe(card), 0, Qt::AlignCenter);
}

// The parent should be given here, because the filter that follows its resizing is installed only
// in this constructor.
NoticeBanner::NoticeBanner(QWidget *parent) : QWidget(parent), timer(new QTimer(this))
{
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(symbol("exclamationmark.triangle.fill", QStringLiteral("!"), 18, colours::kYellow, this), 0, Qt::AlignTop);
    label = text(QString(), 13, QFont::Normal, Qt::white, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    // Without this, a message holding something like "<name>" could be taken for markup and lose
    // part of its text.
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    timer->setSingleShot(true);
    timer->setInterval(kShownMs);
    connect(timer, &QTimer::timeout, this, &QWidget::hide);
    // An explicit hide keeps the banner away when the parent is shown, until showNotice asks for
    // it.
    hide();
    if (parent) parent->installEventFilter(this);
}

// Only watches: the base returns false, so the parent still handles its own resize. isHidden()
// rather than isVisible() means that a banner already asked for is also placed while the window
// itself is not on screen.
bool NoticeBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) place();
    return QWidget::eventFilter(watched, event);
}

void NoticeBanner::showNotice(const QString &message)
{
    label->setText(message);
    // Placing comes after the text, since the size is worked out from it, and before show, so that
    // the banner does not appear at its old place first.
    place();
    show();
    raise();
    // Starting a running timer begins it anew, so a notice that replaces another gets the full
    // time.
    timer->start();
}

QString NoticeBanner::message() const { return label->text(); }

void NoticeBanner::place()
{
    QWidget *area = parentWidget();
    if (!area) return;
    // The text on one line where the area has room, else wrapped to the
    // area less a margin each side.
    const int margin = 12;
    // A wrapping label hints at a narrower, wrapped width, so its hint is taken out and the text's
    // real length put in. If margins, spacing and symbol take 56 and the text 300, that makes 358
    // with 2 to spare for rounding. An 800 wide area then puts the banner at x = 221; a 300 wide
    // one limits it to 276 and the text wraps.
    const int oneLine = sizeHint().width() - label->sizeHint().width() +
                        label->fontMetrics().horizontalAdvance(label->text()) + 2;
    const int width = std::min(area->width() - 2 * margin, oneLine);
    // heightForWidth is not positive when the layout has no height that depends on width; the
    // plain hint serves then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((area->width() - width) / 2, margin, width, height);
}

// Not passing the event to the base leaves it accepted, so the click does not go on to the parent.
// Clicks on the text arrive here too, since a plain label ignores them.
void NoticeBanner::mousePressEvent(QMouseEvent *)
{
    timer->stop();
    hide();
}

void NoticeBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(38, 38, 38, 235));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

namespace {
const char *const kHintLines[2] = {"Mouse captured", "Super+G lets go"};
constexpr int kHintPadding = 6;
} // namespace

CaptureHint::CaptureHint(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("captureHint"));
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    // Preferred lets a layout squeeze the tag down to its minimum width, while the height stays as
    // hinted.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

QString CaptureHint::text() const
{
    return QLatin1String(kHintLines[0]) + QLatin1Char('\n') + QLatin1String(kHintLines[1]);
}

// Wide enough for the longer line: a longest line of 90 gives 90 + 2 + 12 = 104. The 6 in the
// height is the 3 pixels that paintEvent leaves above and below, so the two must change together.
QSize CaptureHint::sizeHint() const
{
    int width = 0;
    for (const char *line : kHintLines) width = std::max(width, fontMetrics().horizontalAdvance(QLatin1String(line)));
    // Two pixels more: the advance is rounded, and eliding measures it exactly.
    return {width + 2 + 2 * kHintPadding, 2 * fontMetrics().height() + 6};
}

// The toolbar never grows for the hint; a narrow one shortens it instead.
QSize CaptureHint::minimumSizeHint() const { return {2 * kHintPadding, sizeHint().height()}; }

void CaptureHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours::kOrange);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setPen(Qt::black);
    const QRect inner = rect().adjusted(kHintPadding, 3, -kHintPadding, -3);
    // A box one line high that moves down by its own height after each line, so the second starts
    // right under the first. Each line is shortened on its own, and one that fits stays whole.
    QRect line(inner.topLeft(), QSize(inner.width(), fontMetrics().height()));
    for (const char *text : kHintLines) {
        painter.drawText(line, Qt::AlignCenter, fontMetrics().elidedText(QLatin1String(text), Qt::ElideRight, line.width()));
        line.translate(0, line.height());
    }
}

} // namespace zelvor::ui
