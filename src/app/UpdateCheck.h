// The update check: once per launch an HTTPS GET of the small manifest
// "version.json" ({"version": "...", "url": "..."}), compared with the
// built-in version. Every outcome is one line under the log module "Update".
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

class QTcpSocket;
class QTimer;

namespace zelvor::app {

struct AppVersion {
    std::int64_t major = 0, minor = 0, patch = 0;
    std::optional<std::int64_t> beta; // absent: a release

    // "2.0.0" or "2.0.0-beta9"; nothing when the text is no such version.
    static std::optional<AppVersion> parse(const QString &text);
    // The version this program is.
    static const AppVersion &current();
    QString text() const;

    friend bool operator==(const AppVersion &a, const AppVersion &b)
    {
        return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.beta == b.beta;
    }
    friend bool operator<(const AppVersion &a, const AppVersion &b);
    friend bool operator>(const AppVersion &a, const AppVersion &b) { return b < a; }
    friend bool operator<=(const AppVersion &a, const AppVersion &b) { return !(b < a); }
    friend bool operator>=(const AppVersion &a, const AppVersion &b) { return !(a < b); }
};

struct VersionInfo {
    QString version;
    QString url;

    // Both keys must be strings; other keys are ignored.
    static std::optional<VersionInfo> decode(const QByteArray &json);
    // The download page to open: the manifest's url when it is https, else invalid.
    QUrl downloadUrl() const;
};

// The fetch is a small HTTP/1.1 client of its own on the GUI thread: every
// part of the answer has a limit (the headers' size, the body's size, a
// pause, the whole time), and a quit closes the connection at once.
class UpdateCheck : public QObject {
    Q_OBJECT

public:
    // A reply larger than this is no manifest of ours.
    static constexpr qint64 kMaxBody = 64 * 1024;
    // The status line and the header lines; a manifest's take a few hundred bytes.
    static constexpr qint64 kMaxHeaders = 16 * 1024;
    // The server sends nothing for this long: the check ends.
    static constexpr int kTimeoutMs = 10000;
    // The whole check, redirects and all, ends within this.
    static constexpr int kWholeTimeMs = 20000;
    static constexpr int kMaxRedirects = 5;

    explicit UpdateCheck(QObject *parent = nullptr);

    // Only https manifests are fetched (and plain http on 127.0.0.1, for the
    // tests' local server); false when the URL is refused. Every redirect
    // hop is held to the same rule, and never leads from https to http.
    static bool acceptedManifestUrl(const QUrl &url);
    // The manifest address from the settings.
    static QUrl configuredManifestUrl();

    // Starts the check; the outcome comes as finished() and, for a newer
    // version, updateAvailable() first.
    void start(const QUrl &manifest);

signals:
    void updateAvailable(const QString &remoteVersion, const QUrl &downloadUrl);
    // The line that was logged.
    void finished(const QString &logLine);

private:
    void complete(const QString &line);
    void fail(const QString &why);
    void fetch(const QUrl &url);
    void sendRequest();
    void take();
    bool takeHeaders();
    bool takeBody();
    void closed();
    void endConnection();
    void judge();

    bool begun = false, done = false;
    QUrl manifestUrl, currentUrl;
    int redirects = 0;
    QTcpSocket *socket = nullptr;
    QTimer *idle = nullptr, *whole = nullptr;
    // Bytes taken from the socket and not yet understood.
    QByteArray pending;
    bool inBody = false, chunked = false;
    qint64 contentLength = -1, chunkLeft = -1;
    QByteArray body;
};

// Shows the "New version available" alert; "Download" opens the page.
void showUpdateAlert(const QString &remoteVersion, const QUrl &downloadUrl);

} // namespace zelvor::app
