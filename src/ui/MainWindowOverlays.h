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

} // namespace zelvor::ui
