// File names as the system gives them. A Linux file name is bytes, most
// often UTF-8 but not always (a disk named in Latin-1); Qt reads one that is
// not UTF-8 with replacement characters, which name no file. Here each byte
// that is no part of a UTF-8 character stands for itself as a lone low
// surrogate (U+DC80 to U+DCFF), so a name goes from the system to the text
// the program keeps and back to the same bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace zelvor::app::hostpath {

QString fromHost(const QByteArray &bytes);
QByteArray toHost(const QString &path);

// The text of a file name the system gives (a variable, a core's line).
inline QString fromHost(const char *bytes) { return fromHost(QByteArray(bytes)); }

// Whether the file (after links) is there, and what it is; false when it is not there.
bool exists(const QString &path);
bool isDir(const QString &path);
bool isFile(const QString &path);
bool isReadable(const QString &path);

} // namespace zelvor::app::hostpath
