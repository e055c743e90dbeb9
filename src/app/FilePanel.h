// Open and save panels, one at a time: every command that picks a file or a
// folder goes through presentFilePanel.
#pragma once

#include <functional>

class QFileDialog;

namespace zelvor::app {

// Shows a prepared dialog, window-modal on the active window (else on the
// first visible one, else on its own), and hands its result (QDialog::Accepted
// or Rejected) to completion when it closes. While another panel is open the
// call does nothing and deletes the dialog; false then.
bool presentFilePanel(QFileDialog *dialog, std::function<void(int result)> completion);

// Whether a panel is open now.
bool filePanelOpen();

} // namespace zelvor::app
