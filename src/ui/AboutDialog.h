// The about box: the application's name and version, at the size of the
// desktop's own dialogs and with their Close button.
#pragma once

#include <QDialog>

class QDialogButtonBox;

namespace zelvor::ui {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(const QString &version, QWidget *parent = nullptr);
    QDialogButtonBox *buttons() const { return buttons_; }

private:
    QDialogButtonBox *buttons_ = nullptr;
};

} // namespace zelvor::ui
