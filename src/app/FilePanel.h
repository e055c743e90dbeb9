// Open and save panels, one at a time: every command that picks a file or a
// folder goes through presentFilePanel. Each purpose remembers where its
// last file was chosen, and its panels open there.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace zelvor::app {

// What a panel chooses a file (or folder) for.
enum class FilePurpose { tosRom, floppy, cartridge, hardDisk, sharedFolder, logFile };

// The folder a panel for this purpose opens in: that of the file last
// chosen for it (for a folder, the one holding it), while it still exists;
// else the home folder.
QString panelFolder(FilePurpose purpose);
// Remembers a chosen file or folder as the place of the next panel for the purpose.
void rememberChoice(FilePurpose purpose, const QString &path);

// An open panel for one existing file of the purpose, through
// presentFilePanel, in the purpose's folder; completion gets the chosen
// path when the user pressed OK. False when another panel is open.
bool presentOpenPanel(FilePurpose purpose, const QString &message, const QString &prompt, const QStringList &filters,
                      std::function<void(const QString &path)> completion);

// The window that outlives what opens from `from`: its window, unless that
// is a passing box (a message box or dialog that is no tool window, which
// may end while what opened over it is still open), else the first of its
// parents' windows that is none; null when all are boxes.
QWidget *lastingWindow(QWidget *from);
// The active window's lasting window, else the first visible window that is
// no box, else null.
QWidget *lastingActiveWindow();

// Shows a prepared dialog, window-modal on lastingActiveWindow() (on its own
// without one), and hands its result (QDialog::Accepted or Rejected) to
// completion when it closes. While another panel is open the call does
// nothing and deletes the dialog; false then. A panel destroyed with its
// parent ends without a result, and the next one may open.
bool presentFilePanel(QFileDialog *dialog, std::function<void(int result)> completion);

// Whether a panel is open now.
bool filePanelOpen();

} // namespace zelvor::app
