// The hardware panel: memory, the video Shifter, the sound chip, the MFP with
// its timers, the DMA chip, the floppy controller, the ACIA, video timing
// and the system, read through one chip snapshot per refresh.
#pragma once

#include "HardwareModel.h"
#include "InspectorWidgets.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <initializer_list>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace zelvor::app {
class AtariSTEmulator;
}

namespace zelvor::ui {

class HardwarePanelContent : public QWidget {
    Q_OBJECT
public:
    explicit HardwarePanelContent(zelvor::app::AtariSTEmulator *model, QWidget *parent = nullptr);

    void refresh();
    // debuggerNeedsUpdate flipped: every section expanded again, back at the top.
    void rebuild();

    // The text a row shows, by section title and label ("MFP 68901", "IERA").
    QString value(const QString &section, const QString &label) const;
    inspector::CollapsibleSection *section(const QString &title) const;
    QPushButton *dumpButton() const { return dump_; }
    inspector::RefreshGate *gate() const { return gate_; }

private:
    QWidget *plainSection(const QString &title, const std::vector<std::vector<QString>> &columns);
    QWidget *createMfp();
    QWidget *createDma();
    QWidget *createFdc();
    QWidget *createShifter();
    inspector::InfoRow *row(const QString &section, const QString &label, const QFont &font, int width);
    // Columns of rows side by side, left-aligned.
    QHBoxLayout *rowColumns(const QString &section, std::initializer_list<QStringList> columns, const QFont &font,
                            int width);
    void set(const QString &section, const QString &label, const std::string &value,
             inspector::Tone tone = inspector::Tone::Primary);

    zelvor::app::AtariSTEmulator *model_;
    inspector::RefreshGate *gate_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QMap<QString, inspector::InfoRow *> rows_;
    QMap<QString, inspector::CollapsibleSection *> sections_;
    std::vector<inspector::BitBox *> gpipCells_, dmaBoxes_, fdcBoxes_;
    std::vector<QLabel *> timerTitles_, timerLines_;
    std::vector<QWidget *> timerBoxes_;
    QLabel *gpipValue_ = nullptr;
    QLabel *timerLine_ = nullptr;
    QLabel *transfer_ = nullptr;
    QPushButton *dump_ = nullptr;
};

class HardwarePanelController : public QObject {
    Q_OBJECT
public:
    explicit HardwarePanelController(QObject *parent = nullptr);
    ~HardwarePanelController() override;

    // The menu command: creates the panel on first use, then hides or shows it.
    void toggle(zelvor::app::AtariSTEmulator *model, QWidget *parentWindow);
    void createPanel(zelvor::app::AtariSTEmulator *model, QWidget *parentWindow);
    inspector::InspectorPanel *panel() const { return panel_; }
    HardwarePanelContent *content() const { return content_; }
    QPointer<QWidget> parentWindow;

private:
    QPointer<inspector::InspectorPanel> panel_;
    HardwarePanelContent *content_ = nullptr;
};

} // namespace zelvor::ui
