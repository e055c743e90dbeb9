/*
 * Shows the low-memory tables as six collapsible sections of rows and keeps their values current.
 * The constructor builds the sections, and addRows records for each row its table entry and the
 * label that shows its value. refresh then takes one copy of low memory and rewrites the labels of
 * the expanded sections, while rebuild first puts the view back to its starting state. The
 * controller creates the panel on the first toggle and shows or hides it after that.
 */
#include "SystemVectorsPanel.h"

#include "app/AtariSTEmulator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zelvor::ui {

using zelvor::app::AtariSTEmulator;
using namespace zelvor::ui::inspector;

namespace {

// Sections 0-3 are the vector tables, 4 the system variables, 5 the crash page.
constexpr int kVariables = 4, kCrash = 5;

} // namespace

// The sections, rows and badge must all exist before the refresh at the end, which uses them
// without checking.
SystemVectorsPanelContent::SystemVectorsPanelContent(AtariSTEmulator *model, QWidget *parent)
    : QWidget(parent), model_(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 12, 0, 12);
    col->setSpacing(16);
    const auto &vectors = vectorSections();
    for (int i = 0; i < 6; i++) {
        if (i) col->addWidget(divider());
        QString title = i < 4 ? qs(vectors[std::size_t(i)].title)
                        : i == kVariables ? QStringLiteral("System Variables")
                                          : QStringLiteral("Crash Page ($380-$3FF)");
        // The vector tables bring their own starting state; of the other two, the system variables
        // start open and the crash page closed.
        bool expanded = i < 4 ? vectors[std::size_t(i)].initiallyExpanded : i == kVariables;
        auto *section = new CollapsibleSection(title, expanded);
        // The position in this list is the section number that each row stores, so sections must
        // be added in loop order.
        sections_.push_back(section);
        if (i == kCrash) {
            badge_ = new QLabel(QStringLiteral("VALID"));
            QFont f = captionFont(false);
            f.setPixelSize(9);
            f.setBold(true);
            badge_->setFont(f);
            badge_->setStyleSheet(
                QStringLiteral("QLabel { color: #e53935; background: rgba(229,57,53,0.2); border-radius: 4px; padding: 2px 6px; }"));
            badge_->hide();
            section->headerLayout()->insertWidget(1, badge_);
        }
        addRows(i, section->bodyLayout());
        // refresh skips collapsed sections, so a section's labels may be out of date when it opens
        // and are filled at that moment.
        connect(section, &CollapsibleSection::expandedChanged, this, [this](bool on) {
            if (on) refresh();
        });
        col->addWidget(section);
    }
    col->addStretch(1);
    scroll_->setWidget(inner);
    outer->addWidget(scroll_);
    // The gate gets refresh and rebuild as callbacks, so it is made only after everything they
    // touch.
    gate_ = new RefreshGate(model, this, [this] { refresh(); }, [this] { rebuild(); });
    refresh();
}

void SystemVectorsPanelContent::addRows(int section, QVBoxLayout *body)
{
    // Exactly one of v and e is set, and refresh later tells the two kinds of row apart by that.
    // The row keeps the pointer, which is sound because the tables are static and do not change.
    auto add = [&](std::uint32_t address, const VectorEntry *v, const SystemVarEntry *e) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 1, 0, 1);
        bool var = e != nullptr;
        line->setSpacing(var ? 6 : 8);
        const QFont f = monoFont(var ? 9 : 10);
        line->addWidget(makeLabel(QString::asprintf("$%06X", unsigned(address)), f, Tone::Secondary, var ? 55 : 60));
        // The column is sized for the digits shown: 25 for a byte such as $00, 40 for a word, 65
        // for a long in the smaller font, and 75 for a vector.
        int width = !var ? 75 : e->size == 1 ? 25 : e->size == 2 ? 40 : 65;
        QLabel *value = makeLabel(QString(), f, Tone::Primary, width);
        line->addWidget(value);
        if (var) {
            QLabel *name = makeLabel(qs(e->name), monoFont(9, QFont::Medium), Tone::Blue, 75);
            line->addWidget(name);
            QFont small = captionFont(false);
            small.setPixelSize(8);
            line->addWidget(makeLabel(qs(e->desc), small, Tone::Secondary));
        } else {
            line->addWidget(makeLabel(qs(v->name), f));
        }
        line->addStretch(1);
        body->addLayout(line);
        rows_.push_back({address, section, v, e, value});
    };
    if (section < 4) {
        for (const VectorEntry &v : vectorSections()[std::size_t(section)].entries) add(v.address, &v, nullptr);
    } else if (section == kVariables) {
        const auto &vars = systemVariables();
        for (std::size_t i = 0; i < vars.size(); i++) {
            // The test of i keeps the first entry from looking at one before it. The first divider
            // falls between $436 in group 1 and $44E in group 2.
            if (i && vars[i].group != vars[i - 1].group) {
                auto *d = divider();
                d->setContentsMargins(0, 2, 0, 2);
                body->addWidget(d);
            }
            add(vars[i].address, nullptr, &vars[i]);
        }
    } else {
        for (const SystemVarEntry &e : crashPage()) add(e.address, nullptr, &e);
    }
}

// A null model reads as all zeros: the open rows show zero dimmed and the badge is hidden.
void SystemVectorsPanelContent::refresh()
{
    // One block read of $000-$4FF covers every row and the badge.
    const LowMemory memory(model_ ? model_->handle() : nullptr);
    badge_->setVisible(crashPageValid(memory));
    for (Row &r : rows_) {
        // Skipped rows keep their old text and dimmed state until their section is open at a
        // refresh.
        if (!sections_[std::size_t(r.section)]->isExpanded()) continue;
        RowTexts t = r.vector ? vectorRow(*r.vector, memory) : systemVarRow(*r.var, memory);
        r.value->setText(qs(t.value));
        // The state is kept as a property so that isDimmed can answer without knowing the label's
        // tone.
        r.value->setProperty("dimmed", t.dimmed);
        setTone(r.value, t.dimmed ? Tone::Secondary : Tone::Primary);
    }
}

// The refresh comes last, so that it sees which sections the reset left open.
void SystemVectorsPanelContent::rebuild()
{
    for (CollapsibleSection *s : sections_) s->resetExpansion();
    scroll_->verticalScrollBar()->setValue(0);
    refresh();
}

// The text is that of the last refresh; nothing is read from the machine here. No address occurs
// in two sections, so the first match is the only one.
QString SystemVectorsPanelContent::valueAt(std::uint32_t address) const
{
    for (const Row &r : rows_)
        if (r.address == address && sections_[std::size_t(r.section)]->isExpanded()) return r.value->text();
    return {};
}

// Unlike valueAt this also answers for a collapsed section, from its last refresh. An unknown
// address, or a row not yet refreshed, gives false.
bool SystemVectorsPanelContent::isDimmed(std::uint32_t address) const
{
    for (const Row &r : rows_)
        if (r.address == address) return r.value->property("dimmed").toBool();
    return false;
}

// isHidden reports the badge's own state; isVisible would also be false whenever the panel or the
// section around it is not on screen.
bool SystemVectorsPanelContent::crashBadgeShown() const { return !badge_->isHidden(); }

SystemVectorsPanelController::SystemVectorsPanelController(QObject *parent) : QObject(parent) {}

// panel_ is a QPointer, which turns null if the panel is destroyed elsewhere first, so it is not
// deleted twice.
SystemVectorsPanelController::~SystemVectorsPanelController() { delete panel_; }

void SystemVectorsPanelController::toggle(AtariSTEmulator *model, QWidget *parent)
{
    parentWindow = parent;
    // A panel destroyed in the meantime reads as null here, and a new one is created. The model
    // matters only on that path; an existing panel keeps the one it was made with.
    if (panel_)
        panel_->toggleShown();
    else
        createPanel(model, parent);
}

void SystemVectorsPanelController::createPanel(AtariSTEmulator *model, QWidget *parent)
{
    content_ = new SystemVectorsPanelContent(model);
    panel_ = InspectorPanel::create(tr("System Vectors & Variables"), QStringLiteral("SystemVectorsPanel"), QSize(420, 700), content_, parent);
}

} // namespace zelvor::ui
