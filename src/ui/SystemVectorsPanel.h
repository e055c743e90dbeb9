// The system vectors panel: exception, auto-vector, TRAP and MFP vectors, the
// TOS system variables and the crash page, read from low memory through the
// bridge's side-effect-free peeks.
#pragma once

#include "InspectorWidgets.h"
#include "SystemVectorsModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace zelvor::app {
class AtariSTEmulator;
}

namespace zelvor::ui {

class SystemVectorsPanelContent : public QWidget {
    Q_OBJECT
public:
    explicit SystemVectorsPanelContent(zelvor::app::AtariSTEmulator *model, QWidget *parent = nullptr);

    void refresh();
    void rebuild();

    const std::vector<inspector::CollapsibleSection *> &sections() const { return sections_; }
    // The value text shown for an address, or empty when its section is collapsed.
    QString valueAt(std::uint32_t address) const;
    bool isDimmed(std::uint32_t address) const;
    bool crashBadgeShown() const;
    inspector::RefreshGate *gate() const { return gate_; }

private:
    struct Row {
        std::uint32_t address;
        int section;
        const inspector::VectorEntry *vector;
        const inspector::SystemVarEntry *var;
        QLabel *value;
    };
    void addRows(int section, QVBoxLayout *body);

    zelvor::app::AtariSTEmulator *model_;
    inspector::RefreshGate *gate_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    std::vector<inspector::CollapsibleSection *> sections_;
    std::vector<Row> rows_;
    QLabel *badge_ = nullptr;
};

class SystemVectorsPanelController : public QObject {
    Q_OBJECT
public:
    explicit SystemVectorsPanelController(QObject *parent = nullptr);
    ~SystemVectorsPanelController() override;

    void toggle(zelvor::app::AtariSTEmulator *model, QWidget *parentWindow);
    void createPanel(zelvor::app::AtariSTEmulator *model, QWidget *parentWindow);
    inspector::InspectorPanel *panel() const { return panel_; }
    SystemVectorsPanelContent *content() const { return content_; }
    QPointer<QWidget> parentWindow;

private:
    QPointer<inspector::InspectorPanel> panel_;
    SystemVectorsPanelContent *content_ = nullptr;
};

} // namespace zelvor::ui
