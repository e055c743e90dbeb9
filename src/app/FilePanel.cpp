/*
 * Shows one file panel at a time and remembers a folder for each purpose. presentOpenPanel builds
 * a dialog that starts in the remembered folder and hands it to presentFilePanel, which refuses it
 * while another is open. The result arrives later through the dialog's finished signal: an
 * accepted path is remembered first, then passed to the caller. g_openPanel is the shared state
 * that marks a panel in progress.
 */
#include "FilePanel.h"

#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace zelvor::app {

namespace {

// Cleared by the panel's end, however it ends: its finished signal, or its
// destruction, which does not emit it.
QPointer<QFileDialog> g_openPanel;

// A message box or dialog, which may end while what opened over it is still
// open (a tool window may be a dialog too, and lasts).
bool passing(const QWidget *window) { return qobject_cast<const QDialog *>(window) && window->windowType() != Qt::Tool; }

const settings::TextSetting &folderSetting(FilePurpose purpose)
{
    switch (purpose) {
    case FilePurpose::tosRom: return settings::kTOSFolder;
    case FilePurpose::floppy: return settings::kFloppyFolder;
    case FilePurpose::cartridge: return settings::kCartridgeFolder;
    case FilePurpose::hardDisk: return settings::kHardDiskFolder;
    case FilePurpose::sharedFolder: return settings::kSharedFolderParent;
    case FilePurpose::logFile: return settings::kLogFolder;
    }
    return settings::kTOSFolder;
}

} // namespace

// Falls back to the home folder when nothing is stored or the stored folder no longer exists.
QString panelFolder(FilePurpose purpose)
{
    const QString folder = settings::read(folderSetting(purpose));
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void rememberChoice(FilePurpose purpose, const QString &path)
{
    if (path.isEmpty()) return;
    // Stores the parent folder. cleanPath drops a trailing slash first: "/a/b/" becomes "/a/b" and
    // "/a" is stored, where the uncleaned path would give "/a/b".
    settings::write(folderSetting(purpose), QFileInfo(QDir::cleanPath(path)).absolutePath());
}

// Returns false if another panel is open. The completion runs only for an accepted, non-empty
// path, so a cancelled panel ends silently.
bool presentOpenPanel(FilePurpose purpose, const QString &message, const QString &prompt, const QStringList &filters,
                      std::function<void(const QString &path)> completion)
{
    auto *panel = new QFileDialog();
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowTitle(message);
    panel->setLabelText(QFileDialog::Accept, prompt);
    if (!filters.isEmpty()) panel->setNameFilters(filters);
    panel->setDirectory(panelFolder(purpose));
    // The raw panel pointer is still valid here, since presentFilePanel schedules the deletion
    // only after this callback returns.
    return presentFilePanel(panel, [panel, purpose, completion = std::move(completion)](int result) {
        if (result != QDialog::Accepted) return;
        const QStringList files = panel->selectedFiles();
        if (files.isEmpty() || files.first().isEmpty()) return;
        rememberChoice(purpose, files.first());
        if (completion) completion(files.first());
    });
}

// Climbs from window to parent window past passing dialogs: from a message box over the main
// window it returns the main window. Null if the chain ends first.
QWidget *lastingWindow(QWidget *from)
{
    for (QWidget *w = from ? from->window() : nullptr; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (!passing(w)) return w;
    return nullptr;
}

QWidget *lastingActiveWindow()
{
    if (QWidget *w = lastingWindow(QApplication::activeWindow())) return w;
    // Reached when no window of the application is active, or the active one leads to no lasting
    // window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && !passing(w)) return w;
    return nullptr;
}

bool filePanelOpen() { return !g_openPanel.isNull(); }

// Takes ownership of the dialog in every case; a refused one is deleted at once and its completion
// never runs.
bool presentFilePanel(QFileDialog *dialog, std::function<void(int result)> completion)
{
    if (g_openPanel) {
        delete dialog;
        return false;
    }
    g_openPanel = dialog;
    // A parent deletes its children, so a message box as parent would take the panel with it when
    // it goes.
    if (QWidget *parent = lastingActiveWindow()) {
        // The flags are passed along because setParent with the parent alone clears the window
        // flags and would embed the dialog in its parent.
        dialog->setParent(parent, dialog->windowFlags() | Qt::Sheet | Qt::Dialog);
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::NonModal);
    }
    // The finished handler does the deleting, after the completion has read the selection;
    // deleteLater is used because the dialog is still emitting its signal then.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        g_openPanel = nullptr; // cleared first: the completion may open the next panel
        if (completion) completion(result);
        dialog->deleteLater();
    });
    dialog->open();
    return true;
}

} // namespace zelvor::app
