// The three cards over the main window: the double fault, the reset
// confirmation and the missing TOS ROM. Each is a translucent black layer
// over the whole area with a dark rounded card in its middle; the main
// window decides when one is shown and what its buttons do.
#pragma once

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace zelvor::ui {

// The layer and the card; the cards below fill its column.
class OverlayCard : public QWidget {
    Q_OBJECT

public:
    OverlayCard(double layerOpacity, double cardWhite, int radius, int padding, int spacing, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    QVBoxLayout *column = nullptr;
    QWidget *card = nullptr;

private:
    double layerOpacity;
};

class DoubleFaultOverlay : public OverlayCard {
    Q_OBJECT

public:
    explicit DoubleFaultOverlay(QWidget *parent = nullptr);
    void setPc(quint32 pc);
    static QString pcText(quint32 pc);

    std::function<void()> onHardReset;
    QPushButton *hardResetButton = nullptr;

private:
    QLabel *pcLabel = nullptr;
};

class ResetConfirmationOverlay : public OverlayCard {
    Q_OBJECT

public:
    explicit ResetConfirmationOverlay(QWidget *parent = nullptr);
    void setMessage(const QString &message);

    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    QPushButton *cancelButton = nullptr;
    QPushButton *resetButton = nullptr;

private:
    QLabel *messageLabel = nullptr;
};

class NoTOSOverlay : public OverlayCard {
    Q_OBJECT

public:
    explicit NoTOSOverlay(QWidget *parent = nullptr);

    std::function<void()> onLoadTOS;
    QPushButton *loadButton = nullptr;
    // Red, orange, yellow, green, blue, purple.
    static const std::array<QColor, 6> atariRainbow;
    // Where the EmuTOS link leads.
    static const char *const kEmuTosDownload;
};

// A short notice along the top of the screen: why a file the user chose was
// refused, or why the shared folder is not mapped. It takes no input from
// the machine's screen beyond its own area, blocks nothing, and goes by
// itself after a while or at a click.
class NoticeBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShownMs = 8000;

    explicit NoticeBanner(QWidget *parent = nullptr);
    // Shows the text (replacing one shown) at the top of the parent,
    // centred; it stays there as the parent is resized.
    void showNotice(const QString &text);
    QString message() const;
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label = nullptr;
    QTimer *timer = nullptr;
};

// A tag in the toolbar while the pointer is captured: that it is, and how
// to let go, since the hidden pointer shows neither. Where the toolbar has
// less room than the text needs, the lines end in an ellipsis.
class CaptureHint : public QWidget {
    Q_OBJECT

public:
    explicit CaptureHint(QWidget *parent = nullptr);
    // The two lines shown, as one text with a line break.
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace zelvor::ui
