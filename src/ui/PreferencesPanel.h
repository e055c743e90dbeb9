// The preferences window: the General tab's hardware-emulation settings, the
// Joystick tab's key assignment with its key capture, and the Files tab's
// remembered media. Every control writes through to the model, the machine
// and the stored settings at once; none asks for a reset.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace zelvor::app {
class AtariSTEmulator;
}

namespace zelvor::ui {

// The five joystick inputs, in the model's order of key codes.
enum class JoystickKey { up = 0, down = 1, left = 2, right = 3, fire = 4 };
const char *joystickKeyRawValue(JoystickKey key);
std::optional<JoystickKey> joystickKeyFromRawValue(const QString &raw);

// Catches the next key-down of any window while a direction waits for its
// key, names it by its physical key (the screen's host-key translation) and
// gives it to the model; the key goes no further. Other keys pass.
class KeyCaptureMonitor : public QObject {
    Q_OBJECT
public:
    explicit KeyCaptureMonitor(QObject *parent = nullptr);
    ~KeyCaptureMonitor() override;

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return monitoring_; }
    std::optional<JoystickKey> editingKey() const { return editing_; }
    void setEditingKey(std::optional<JoystickKey> key);
    QPointer<zelvor::app::AtariSTEmulator> emulator;

signals:
    void editingKeyChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<JoystickKey> editing_;
    bool monitoring_ = false;
};

class PreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(zelvor::app::AtariSTEmulator *model, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }
    // General tab.
    QCheckBox *extendedBusErrorsBox() const { return extendedBusErrors_; }
    QComboBox *busErrorModeBox() const { return busErrorMode_; }
    QCheckBox *spec512Box() const { return spec512_; }
    QCheckBox *slowFDCBox() const { return slowFDC_; }
    QCheckBox *wholeStepsBox() const { return wholeSteps_; }
    // Joystick tab.
    KeyCaptureMonitor *captureMonitor() const { return capture_; }
    QPushButton *keyCap(JoystickKey key) const { return keyCaps_[std::size_t(key)]; }
    QPushButton *directionButton(JoystickKey key) const { return directions_[std::size_t(key)]; }
    QLabel *pressAKeyLabel(JoystickKey key) const { return pressAKey_[std::size_t(key)]; }
    QPushButton *resetKeysButton() const { return resetKeys_; }
    // Files tab: the path a row shows ("Not set" when none), its buttons.
    enum FileRowKind { tosRow, diskARow, diskBRow, acsiRow, sharedFolderRow, kFileRows };
    QString rowText(FileRowKind row) const;
    QLabel *pathLabel(FileRowKind row) const { return paths_[row]; }
    QToolButton *clearButton(FileRowKind row) const { return clear_[row]; }
    QToolButton *revealButton(FileRowKind row) const { return reveal_[row]; }
    QPushButton *chooseFolderButton() const { return chooseFolder_; }
    // The folder choice after its dialog: refuses what is not a directory.
    bool chooseSharedFolder(const QString &path);
    QMessageBox *lastMessage() const { return message_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *createGeneral();
    QWidget *createJoystick();
    QWidget *createFiles();
    void syncFromModel();
    void writeSetting(QObject *control);
    void reveal(const QString &path);

    zelvor::app::AtariSTEmulator *model_;
    QTabWidget *tabs_ = nullptr;
    QCheckBox *extendedBusErrors_ = nullptr;
    QComboBox *busErrorMode_ = nullptr;
    QCheckBox *spec512_ = nullptr;
    QCheckBox *slowFDC_ = nullptr;
    QCheckBox *wholeSteps_ = nullptr;
    KeyCaptureMonitor *capture_ = nullptr;
    QWidget *joystickTab_ = nullptr;
    std::array<QPushButton *, 5> keyCaps_{};
    std::array<QPushButton *, 5> directions_{};
    std::array<QLabel *, 5> directionNames_{};
    std::array<QLabel *, 5> pressAKey_{};
    QPushButton *resetKeys_ = nullptr;
    std::array<QLabel *, kFileRows> paths_{};
    std::array<QToolButton *, kFileRows> reveal_{};
    std::array<QToolButton *, kFileRows> clear_{};
    QPushButton *chooseFolder_ = nullptr;
    QLabel *folderIcon_ = nullptr;
    QPointer<QMessageBox> message_;
};

class PreferencesPanelController : public QObject {
    Q_OBJECT
public:
    explicit PreferencesPanelController(QObject *parent = nullptr);
    ~PreferencesPanelController() override;

    void show(zelvor::app::AtariSTEmulator *model);
    QWidget *window() const { return window_; }
    PreferencesView *view() const { return view_; }
    QDialogButtonBox *buttons() const { return buttons_; }

private:
    QPointer<QWidget> window_;
    PreferencesView *view_ = nullptr;
    QDialogButtonBox *buttons_ = nullptr;
};

} // namespace zelvor::ui
