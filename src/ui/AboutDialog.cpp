/*
 * Stacks three centred labels, the name, the version and a one-line description, above a Close
 * button. The constructor does all the work, and the labels' text can be selected with the mouse
 * for copying.
 */
#include "ui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvor::ui {

AboutDialog::AboutDialog(const QString &version, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Korvalden"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(8);
    auto *name = new QLabel(QStringLiteral("Korvalden"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    auto *versionLine = new QLabel(QStringLiteral("Version %1").arg(version), this);
    auto *what = new QLabel(QStringLiteral("An emulator of the Atari ST"), this);
    for (QLabel *l : {name, versionLine, what}) {
        l->setAlignment(Qt::AlignCenter);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(l);
    }
    column->addStretch(1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box answers a click on it with rejected, not accepted.
    // Without this connection the button would leave the dialog open.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons_);
    // The desktop's dialogs are about this wide: room for the whole title too.
    setMinimumWidth(std::max(400, fontMetrics().horizontalAdvance(windowTitle()) + 200));
}

} // namespace zelvor::ui
