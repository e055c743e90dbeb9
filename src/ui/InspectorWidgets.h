// Pieces the three inspector panels share: the floating tool window with its
// remembered frame, the refresh gate that turns the model's change signals
// into at most one refresh per screen tick while the panel is shown, the
// collapsible section, label helpers with the panels' fonts and colours.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QFrame;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace zelvor::app {
class AtariSTEmulator;
}

namespace zelvor::ui::inspector {

// The screen view polls every 16 ms; a panel never refreshes faster.
constexpr int kRefreshIntervalMs = 16;

QFont monoFont(qreal points, QFont::Weight weight = QFont::Normal);
QFont headlineFont();
QFont captionFont(bool monospaced);

enum class Tone { Primary, Secondary, Green, Orange, Red, Blue, White };
QColor toneColour(Tone tone, const QWidget *w = nullptr);
void setTone(QWidget *w, Tone tone);
QLabel *makeLabel(const QString &text, const QFont &font, Tone tone = Tone::Primary, int width = 0);
// A divider line; a vertical one length points high.
QFrame *divider(Qt::Orientation orientation = Qt::Horizontal, int length = 0);
// Fills w with the palette's control background colour at this opacity.
void controlBackground(QWidget *w, qreal opacity);
inline QString qs(const std::string &s) { return QString::fromStdString(s); }
// Sets a style sheet unless the widget has it: every setting polishes the
// widget again, and a running machine refreshes the panels every tick.
void setStyleSheetOnce(QWidget *w, const QString &sheet);

// A floating tool window beside the main window. Its frame is remembered
// under the autosave name; without one it opens flush right of the parent,
// with the parent's top and height.
class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    InspectorPanel(const QString &title, const QString &autosaveName, QSize size);
    // A panel holding content, placed beside the parent window and shown.
    static InspectorPanel *create(const QString &title, const QString &autosaveName, QSize size, QWidget *content,
                                  QWidget *parentWindow);
    void placeBeside(QWidget *parentWindow);
    // Hides a panel the user sees, brings back a hidden or minimized one in
    // front; whether it is shown now.
    bool toggleShown();
    // Runs when the user closes the panel with its close button.
    std::function<void()> onUserClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString autosaveName_;
};

// Calls refresh when the model announces a change, at most once per screen
// tick and only while the watched widget is visible (a hidden panel does no
// work); a change that arrives while it is hidden is caught up when it shows.
// rebuild runs instead when debuggerNeedsUpdate flips.
class RefreshGate : public QObject {
    Q_OBJECT
public:
    RefreshGate(zelvor::app::AtariSTEmulator *model, QWidget *watched, std::function<void()> refresh,
                std::function<void()> rebuild);
    int refreshCount() const { return refreshes_; }
    // Runs a pending refresh now (tests, and a panel that was just shown).
    void flush();

public slots:
    void request();
    void requestRebuild();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void fire();
    QWidget *watched_;
    std::function<void()> refresh_, rebuild_;
    QTimer timer_;
    bool pending_ = true;
    bool rebuildPending_ = false;
    int refreshes_ = 0;
};

// A section whose header (chevron and headline title) shows and hides its body.
class CollapsibleSection : public QWidget {
    Q_OBJECT
public:
    CollapsibleSection(const QString &title, bool expanded, QWidget *parent = nullptr);
    QHBoxLayout *headerLayout() const { return header_; }
    QVBoxLayout *bodyLayout() const { return body_; }
    QWidget *body() const { return bodyWidget_; }
    QToolButton *headerButton() const { return button_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool on);
    // Restores the initial expansion (a rebuild of the panel).
    void resetExpansion() { setExpanded(initial_); }

signals:
    void expandedChanged(bool on);

private:
    QToolButton *button_;
    QHBoxLayout *header_;
    QWidget *bodyWidget_;
    QVBoxLayout *body_;
    bool expanded_;
    bool initial_;
};

// A label and a value, the label in the secondary colour.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString &label, const QFont &font, int labelWidth, QWidget *parent = nullptr);
    void setValue(const QString &value, Tone tone = Tone::Primary);
    // Keeps room for a value as wide as this one, whatever is shown now.
    void reserve(const QString &widest);
    QString value() const { return value_->text(); }
    QLabel *valueLabel() const { return value_; }

private:
    QLabel *value_;
};

// A small box holding a text on a tinted background (flags and status bits).
class BitBox : public QLabel {
    Q_OBJECT
public:
    BitBox(const QFont &font, QSize minimum, QWidget *parent = nullptr);
    void show(const QString &text, const QColor &fg, const QColor &bg);
};

} // namespace zelvor::ui::inspector
