// How the desktop-layer tests print Qt's values in their failure messages.
// GoogleTest instantiates a type's printer once for the whole program, so
// every source of a program must see the same PrintTo: UiTests.cmake
// includes this file ahead of each of them.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QSize &s, std::ostream *os) { *os << s.width() << "x" << s.height(); }
