/*
 * Fetches a small JSON manifest over a hand-driven HTTP/1.1 connection and compares its version
 * with the built-in one. start sets up two timers and calls fetch; from then on socket signals
 * drive the work: take reads bytes, takeHeaders and takeBody consume them from pending, and judge
 * decides once the body is whole. A redirect leads back to fetch, which resets the state of one
 * connection but not the redirect count or the overall timer. Ends go through complete, except a
 * newer version, which judge reports itself; either way done is set and the connection closed
 * before finished is emitted.
 */
#include "UpdateCheck.h"

#include "Settings.h"
#include "machine/atarist_bridge.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace zelvor::app {

namespace {

void logUpdate(const QString &line) { atarist_log_message("Update", line.toUtf8().constData()); }

// Empty text, other characters or a value beyond 64 bits give nothing; a leading sign is accepted,
// so callers that need a positive number test for it.
std::optional<std::int64_t> integer(const QString &piece)
{
    bool ok = false;
    const qlonglong v = piece.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return std::int64_t(v);
}

} // namespace

std::optional<AppVersion> AppVersion::parse(const QString &text)
{
    // Split at the first "-" only; empty pieces are dropped.
    QStringList pieces;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0) pieces << text;
    else pieces << text.left(dash) << text.mid(dash + 1);
    // Dropping empty pieces makes "2.0.0-" read as the release 2.0.0, as no suffix is left.
    pieces.removeAll(QString());
    if (pieces.isEmpty()) return std::nullopt;

    std::vector<std::int64_t> numbers;
    for (const QString &part : pieces[0].split(QLatin1Char('.'), Qt::SkipEmptyParts))
        if (auto n = integer(part)) numbers.push_back(*n);
    if (numbers.size() != 3) return std::nullopt;

    AppVersion v;
    v.major = numbers[0], v.minor = numbers[1], v.patch = numbers[2];
    if (pieces.size() == 1) return v;
    const QString &suffix = pieces[1];
    if (!suffix.startsWith(QLatin1String("beta"))) return std::nullopt;
    // The number follows the four letters: "beta9" gives 9, while a bare "beta" leaves empty text
    // and is refused, as is "beta0".
    auto beta = integer(suffix.mid(4));
    if (!beta || *beta <= 0) return std::nullopt;
    v.beta = *beta;
    return v;
}

const AppVersion &AppVersion::current()
{
    // The result is dereferenced unchecked, so this literal must stay one that parse accepts. It
    // also appears in the log, the alert and the User-Agent header.
    static const AppVersion version = *parse(QStringLiteral("2.0.0-beta9"));
    return version;
}

QString AppVersion::text() const
{
    QString t = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (beta) t += QStringLiteral("-beta%1").arg(*beta);
    return t;
}

// The first differing number decides, compared as a number and not as text: 2.0.0-beta9 <
// 2.0.0-beta10 < 2.0.0 < 2.0.1. The header's >, <= and >= are built on this, so a change here
// changes them too.
bool operator<(const AppVersion &a, const AppVersion &b)
{
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    if (a.beta && b.beta) return *a.beta < *b.beta;
    return a.beta.has_value() && !b.beta.has_value(); // a beta comes before its release
}

std::optional<VersionInfo> VersionInfo::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    // A missing key yields an undefined value, which isString refuses too, so this one test covers
    // both absent and wrongly typed keys.
    if (!o.value(QLatin1String("version")).isString() || !o.value(QLatin1String("url")).isString()) return std::nullopt;
    return VersionInfo{o.value(QLatin1String("version")).toString(), o.value(QLatin1String("url")).toString()};
}

// An empty result does not hold back the announcement: judge still emits updateAvailable with it,
// and showUpdateAlert then opens nothing.
QUrl VersionInfo::downloadUrl() const
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().isEmpty()) return {};
    return u;
}

UpdateCheck::UpdateCheck(QObject *parent) : QObject(parent) {}

// Applied to the first address by start and to each redirect target by takeHeaders. The host is
// compared as text, so plain HTTP to "localhost" is refused.
bool UpdateCheck::acceptedManifestUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    // A local test server speaks plain HTTP; nothing else may.
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

QUrl UpdateCheck::configuredManifestUrl() { return QUrl(settings::read(settings::kUpdateManifestURL)); }

void UpdateCheck::complete(const QString &line)
{
    // Set before anything else, so that the loop in take and a late call of closed see that the
    // check is over.
    done = true;
    endConnection();
    // Null when start refused the address, because the timers are made only after that test.
    if (whole) whole->stop();
    logUpdate(line);
    emit finished(line);
}

void UpdateCheck::fail(const QString &why) { complete(QStringLiteral("Update check failed: ") + why); }

void UpdateCheck::start(const QUrl &manifest)
{
    if (begun) return; // once per launch
    begun = true;
    if (!acceptedManifestUrl(manifest)) {
        complete(QStringLiteral("Update check skipped: the manifest address is not https: ") + manifest.toString());
        return;
    }
    logUpdate(QStringLiteral("Checking for updates at ") + manifest.toString() + QStringLiteral(" (current: ") +
              AppVersion::current().text() + QStringLiteral(")"));
    // Kept apart from currentUrl, which moves with each redirect: the scheme of this first address
    // decides whether a later hop counts as a downgrade.
    manifestUrl = manifest;
    idle = new QTimer(this);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("the server sent nothing for %1 s").arg(kTimeoutMs / 1000)); });
    // A server that sends a little now and then, without end, is no pause.
    whole = new QTimer(this);
    whole->setSingleShot(true);
    connect(whole, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no whole answer within %1 s").arg(kWholeTimeMs / 1000)); });
    // Started here and not in fetch, so redirects share one 20 s allowance, while idle gets a
    // fresh 10 s with each connection and each arrival of data.
    whole->start(kWholeTimeMs);
    fetch(manifest);
}

void UpdateCheck::endConnection()
{
    if (idle) idle->stop();
    if (!socket) return;
    // Signals are cut before the abort, which could otherwise call closed from within this
    // function.
    socket->disconnect(this);
    socket->abort();
    // Deletion waits for the event loop because this often runs inside a slot called by the same
    // socket. It also keeps the old address occupied, which closed relies on when it compares
    // pointers.
    socket->deleteLater();
    socket = nullptr;
}

void UpdateCheck::fetch(const QUrl &url)
{
    // Drops the previous hop's socket, if there is one, before its parsing state is reset below.
    endConnection();
    currentUrl = url;
    pending.clear();
    body.clear();
    inBody = chunked = false;
    contentLength = chunkLeft = -1;
    const bool tls = url.scheme() == QLatin1String("https");
    socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    // Qt's own buffer holds no more than this, so that an endless answer
    // waits in the network while this thread is busy.
    socket->setReadBufferSize(kMaxBody + kMaxHeaders);
    connect(socket, &QTcpSocket::readyRead, this, &UpdateCheck::take);
    connect(socket, &QTcpSocket::disconnected, this, &UpdateCheck::closed);
    // The server closing the connection is a normal end here, since the request asks for it;
    // closed decides whether the answer was complete.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) return closed();
        if (socket) fail(socket->errorString());
    });
    // Running before the connection is made, so a host that never replies or a handshake that
    // stalls also ends the check.
    idle->start(kTimeoutMs);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        // The request waits for encrypted, not connected, so nothing of it is written before the
        // TLS handshake is done.
        connect(ssl, &QSslSocket::encrypted, this, &UpdateCheck::sendRequest);
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        connect(socket, &QTcpSocket::connected, this, &UpdateCheck::sendRequest);
        socket->connectToHost(url.host(), port);
    }
}

void UpdateCheck::sendRequest()
{
    idle->start(kTimeoutMs);
    QByteArray target = currentUrl.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (currentUrl.hasQuery()) target += '?' + currentUrl.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = currentUrl.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets, but the Host header needs them to tell the
    // address from the port.
    if (host.contains(':')) host = '[' + host + ']';
    if (currentUrl.port() != -1) host += ':' + QByteArray::number(currentUrl.port());
    // "Connection: close" is what allows an answer without a length to end with the connection.
    socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Korvalden/" +
                  AppVersion::current().text().toLatin1() +
                  "\r\nAccept: application/json\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

void UpdateCheck::take()
{
    if (!socket) return;
    idle->start(kTimeoutMs);
    // Never more than the part being read may hold: what is past it waits.
    while (socket && socket->bytesAvailable() > 0 && !done) {
        // The 4 extra bytes leave room for the blank line after headers of full size; the 64 match
        // the longest unfinished chunk size line that takeBody leaves in pending.
        const qint64 room = inBody ? kMaxBody + 64 - pending.size() : kMaxHeaders + 4 - pending.size();
        if (room <= 0) break;
        const QByteArray got = socket->read(room);
        if (got.isEmpty()) break;
        pending += got;
        // False may mean that a redirect has already replaced the socket and cleared pending, so
        // nothing of this connection may be touched afterwards.
        if (!inBody && !takeHeaders()) return;
        if (inBody && !takeBody()) return;
    }
}

// The status line and the header lines, once all are there; false when the
// check ended or waits for more.
bool UpdateCheck::takeHeaders()
{
    qsizetype end = pending.indexOf("\r\n\r\n"), after = 4;
    // Bare line feeds are accepted too. Whichever blank line comes first ends the headers, and
    // after is its length: 4 bytes or 2.
    if (const qsizetype bare = pending.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) end = bare, after = 2;
    if (end < 0 || end > kMaxHeaders) {
        if (pending.size() > kMaxHeaders)
            fail(QStringLiteral("the answer's headers are larger than %1 bytes").arg(kMaxHeaders));
        return false;
    }
    const QList<QByteArray> lines = pending.left(end).split('\n');
    // What stays in pending is the start of the body, which may have arrived in the same read.
    pending.remove(0, end + after);
    // value() gives an empty item when the line has too few words, so a short or empty status line
    // fails the tests below instead of reading past the list.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    bool numeric = false;
    const int code = status.value(1).toInt(&numeric);
    if (!status.value(0).startsWith("HTTP/1.") || !numeric) {
        fail(QStringLiteral("the server's answer is not HTTP"));
        return false;
    }
    QByteArray location;
    for (qsizetype i = 1; i < lines.size(); i++) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower(), value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0) {
                fail(QStringLiteral("the server's answer has no valid length"));
                return false;
            }
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().contains("chunked");
        } else if (name == "location") {
            location = value;
        }
    }
    if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
        // A relative Location is resolved against the current hop: "/new.json" keeps its scheme
        // and host.
        const QUrl to = currentUrl.resolved(QUrl::fromEncoded(location));
        const bool downgrade = manifestUrl.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https");
        // An empty Location would resolve to the current address, hence its own test. The
        // downgrade test is needed because acceptedManifestUrl alone would let an https check move
        // to http on 127.0.0.1. Five redirects are followed; the sixth fails.
        if (location.isEmpty() || !acceptedManifestUrl(to) || downgrade)
            complete(QStringLiteral("Update check failed: redirected to an address that is not https: ") + to.toString());
        else if (++redirects > kMaxRedirects) fail(QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
        else fetch(to);
        return false;
    }
    if (code < 200 || code > 299) {
        fail(QStringLiteral("the server answered %1 %2")
                 .arg(code)
                 .arg(QString::fromLatin1(lines.value(0).trimmed().split(' ').mid(2).join(' '))));
        return false;
    }
    // Chunked encoding overrides a stated length. Doing this after the loop makes the order of the
    // two headers irrelevant.
    if (chunked) contentLength = -1;
    if (contentLength > kMaxBody) {
        fail(QStringLiteral("the manifest is larger than %1 bytes").arg(kMaxBody));
        return false;
    }
    inBody = true;
    // Called at once because no further data may come: with a length of 0 the body is already
    // complete, and judge reports that no data was received.
    return takeBody();
}

// The body as far as it came; false when the check ended.
bool UpdateCheck::takeBody()
{
    const QString large = QStringLiteral("the manifest is larger than %1 bytes").arg(kMaxBody);
    if (!chunked) {
        body += pending;
        pending.clear();
        if (body.size() > kMaxBody) {
            fail(large);
            return false;
        }
        // Bytes past the stated length are cut off. Without a length this never holds, and the
        // body grows until closed calls judge.
        if (contentLength >= 0 && body.size() >= contentLength) {
            body.truncate(contentLength);
            judge();
            return false;
        }
        return true;
    }
    // chunkLeft: -1 before a chunk's size line, then the bytes of its data
    // still to come, 0 for the line end after them.
    const QString broken = QStringLiteral("the server's chunked answer is broken");
    // For "5\r\nhello\r\n0\r\n" chunkLeft goes from -1 to 5, the data brings it to 0, the line end
    // sets it back to -1, and size 0 calls judge. Each return of true keeps the position in
    // chunkLeft and pending for the next read.
    for (;;) {
        if (chunkLeft < 0) {
            const qsizetype eol = pending.indexOf('\n');
            if (eol < 0) {
                if (pending.size() <= 64) return true;
                fail(broken);
                return false;
            }
            bool ok = false;
            // The size is hexadecimal, and anything after a semicolon is ignored: "1a;x" means 26
            // bytes.
            const qint64 size = pending.left(eol).split(';').value(0).trimmed().toLongLong(&ok, 16);
            pending.remove(0, eol + 1);
            if (!ok || size < 0) {
                fail(broken);
                return false;
            }
            if (size == 0) {
                judge();
                return false;
            }
            // Tested on the announced size, before any of the chunk's data is collected.
            if (body.size() + size > kMaxBody) {
                fail(large);
                return false;
            }
            chunkLeft = size;
        }
        if (chunkLeft > 0) {
            const qsizetype part = qsizetype(std::min<qint64>(chunkLeft, pending.size()));
            body += pending.left(part);
            pending.remove(0, part);
            chunkLeft -= part;
            if (chunkLeft > 0) return true;
        }
        const qsizetype eol = pending.indexOf('\n');
        // A single byte may be the carriage return of a line end whose line feed is still on its
        // way.
        if (eol < 0 && pending.size() <= 1) return true;
        if (eol < 0 || !pending.left(eol).trimmed().isEmpty()) {
            fail(broken);
            return false;
        }
        pending.remove(0, eol + 1);
        chunkLeft = -1;
    }
}

void UpdateCheck::closed()
{
    // One close can arrive both as an error and as disconnected; the second call must not report
    // again.
    if (done || !socket) return;
    // Remembered because take, which handles bytes still buffered, may follow a redirect and put a
    // new socket in its place.
    const QTcpSocket *closing = socket;
    take();
    // Ended, or the answer was a redirect and another connection goes on.
    if (done || socket != closing) return;
    // An answer without a length ends with the connection.
    if (inBody && !chunked && contentLength < 0) return judge();
    // Left here are a body shorter than its length, chunks without the final 0, and headers that
    // never finished.
    fail(inBody ? QStringLiteral("the answer ended before its end")
                : QStringLiteral("the server closed the connection without an answer"));
}

void UpdateCheck::judge()
{
    endConnection();
    if (body.isEmpty()) return complete(QStringLiteral("Update check failed: no data received"));
    const std::optional<VersionInfo> info = VersionInfo::decode(body);
    if (!info) return complete(QStringLiteral("Update check failed: invalid JSON"));
    const std::optional<AppVersion> remote = AppVersion::parse(info->version);
    if (!remote) return complete(QStringLiteral("Update check failed: cannot parse version '") + info->version + "'");
    const AppVersion &current = AppVersion::current();
    // Does the work of complete by hand so that updateAvailable comes before finished. An equal or
    // older remote version falls through to "Up to date".
    if (current < *remote) {
        done = true;
        if (whole) whole->stop();
        const QString line = QStringLiteral("New version available: ") + remote->text() + QStringLiteral(" (current: ") +
                             current.text() + QStringLiteral(")");
        logUpdate(line);
        emit updateAvailable(remote->text(), info->downloadUrl());
        emit finished(line);
        return;
    }
    complete(QStringLiteral("Up to date (remote: ") + remote->text() + QStringLiteral(")"));
}

void showUpdateAlert(const QString &remoteVersion, const QUrl &downloadUrl)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("New version available"),
                    QStringLiteral("New version available"));
    box.setInformativeText(QStringLiteral("Korvalden ") + remoteVersion +
                           QStringLiteral(" is available. You are currently running ") + AppVersion::current().text() +
                           QStringLiteral("."));
    QPushButton *download = box.addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    // Blocks until the box is closed, with events still being handled meanwhile; only then is
    // clickedButton meaningful.
    box.exec();
    if (box.clickedButton() == download && downloadUrl.isValid()) QDesktopServices::openUrl(downloadUrl);
}

} // namespace zelvor::app
