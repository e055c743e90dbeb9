#include "FilePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace zelvor::app {

namespace {

bool g_panelOpen = false;

QWidget *parentWindow()
{
    if (QWidget *w = QApplication::activeWindow()) return w;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) return w;
    return nullptr;
}

} // namespace

bool filePanelOpen() { return g_panelOpen; }

bool presentFilePanel(QFileDialog *dialog, std::function<void(int result)> completion)
{
    if (g_panelOpen) {
        delete dialog;
        return false;
    }
    g_panelOpen = true;
    if (QWidget *parent = parentWindow()) {
        dialog->setParent(parent, dialog->windowFlags() | Qt::Sheet | Qt::Dialog);
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::NonModal);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        g_panelOpen = false; // cleared first: the completion may open the next panel
        if (completion) completion(result);
        dialog->deleteLater();
    });
    dialog->open();
    return true;
}

} // namespace zelvor::app
