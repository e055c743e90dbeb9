/*
 * Turns file names from raw bytes into text and back, and asks the system about files by those
 * bytes. fromHost splits its input with characterLength and escapes each byte that it rejects;
 * toHost undoes the escapes. The queries at the end go through toHost first, so a file is looked
 * up by its own bytes.
 */
#include "HostPath.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zelvor::app::hostpath {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at bytes[i] (no overlong
// form, no surrogate, nothing above U+10FFFF), or 0.
int characterLength(const QByteArray &bytes, qsizetype i)
{
    // Past the end this gives 0, which is no continuation byte, so a character cut short by the
    // end is rejected without a length check.
    const auto at = [&](qsizetype k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0; };
    const unsigned char b = at(i), next = at(i + 1);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return continuation(next) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After 0xED the second byte stops at 0x9F: ED B2 80 would otherwise decode to U+DC80, the
        // text that stands for a lone byte 80.
        const bool second = b == 0xE0 ? next >= 0xA0 && next <= 0xBF : b == 0xED ? next >= 0x80 && next <= 0x9F
                                                                              : continuation(next);
        return second && continuation(at(i + 2)) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const bool second = b == 0xF0 ? next >= 0x90 && next <= 0xBF : b == 0xF4 ? next >= 0x80 && next <= 0x8F
                                                                              : continuation(next);
        return second && continuation(at(i + 2)) && continuation(at(i + 3)) ? 4 : 0;
    }
    return 0;
}

bool statOf(const QString &path, struct stat &st)
{
    const QByteArray name = toHost(path);
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0;
}

} // namespace

QString fromHost(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = characterLength(bytes, i);
        if (n == 0) {
            // Only bytes from 0x80 up get here, as ASCII has length 1: E9 becomes U+DCE9.
            text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
            i++;
        } else {
            text += QString::fromUtf8(bytes.constData() + i, n);
            i += n;
        }
    }
    return text;
}

QByteArray toHost(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype plain = 0; // where the text not yet written starts
    for (qsizetype i = 0; i < path.size(); i++) {
        const char16_t u = path[i].unicode();
        // A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, and
        // its second half must not become byte 80.
        if (u < 0xDC80 || u > 0xDCFF || (i > 0 && QChar::isHighSurrogate(path[i - 1].unicode()))) continue;
        bytes += QStringView(path).mid(plain, i - plain).toUtf8();
        bytes += char(u - 0xDC00);
        plain = i + 1;
    }
    bytes += QStringView(path).mid(plain).toUtf8();
    return bytes;
}

bool exists(const QString &path)
{
    struct stat st;
    return statOf(path, st);
}

bool isDir(const QString &path)
{
    struct stat st;
    return statOf(path, st) && S_ISDIR(st.st_mode);
}

bool isFile(const QString &path)
{
    struct stat st;
    return statOf(path, st) && S_ISREG(st.st_mode);
}

bool isReadable(const QString &path)
{
    const QByteArray name = toHost(path);
    // Asks for the real user ID; a readable folder passes too.
    return !name.isEmpty() && ::access(name.constData(), R_OK) == 0;
}

} // namespace zelvor::app::hostpath
