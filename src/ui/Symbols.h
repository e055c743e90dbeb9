// The main window's named symbols as Qt icons: the freedesktop theme's icon
// when the host has one, else Qt's standard icon where one fits. A null icon
// means neither has the picture; the caller shows a text label instead.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace zelvor::ui {

QIcon symbolIcon(const char *symbolName);

// The icon drawn in one colour (a template image), size × size points.
QPixmap tintedSymbol(const QIcon &icon, const QColor &colour, int size, qreal devicePixelRatio);

// The system's colours as the main window uses them.
namespace colours {
QColor primary();
QColor secondary();
constexpr QColor kGreen{52, 199, 89};
constexpr QColor kOrange{255, 149, 0};
constexpr QColor kRed{255, 59, 48};
constexpr QColor kYellow{255, 204, 0};
} // namespace colours

} // namespace zelvor::ui
