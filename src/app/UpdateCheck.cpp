#include "UpdateCheck.h"

#include "Settings.h"
#include "machine/atarist_bridge.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QStringList>

namespace zelvor::app {

namespace {

void logUpdate(const QString &line) { atarist_log_message("Update", line.toUtf8().constData()); }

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
    auto beta = integer(suffix.mid(4));
    if (!beta || *beta <= 0) return std::nullopt;
    v.beta = *beta;
    return v;
}

const AppVersion &AppVersion::current()
{
    static const AppVersion version = *parse(QStringLiteral("2.0.0-beta9"));
    return version;
}

QString AppVersion::text() const
{
    QString t = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (beta) t += QStringLiteral("-beta%1").arg(*beta);
    return t;
}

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
    if (!o.value(QLatin1String("version")).isString() || !o.value(QLatin1String("url")).isString()) return std::nullopt;
    return VersionInfo{o.value(QLatin1String("version")).toString(), o.value(QLatin1String("url")).toString()};
}

QUrl VersionInfo::downloadUrl() const
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().isEmpty()) return {};
    return u;
}

UpdateCheck::UpdateCheck(QObject *parent) : QObject(parent) {}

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
    logUpdate(line);
    emit finished(line);
}

void UpdateCheck::start(const QUrl &manifest)
{
    if (reply) return; // once per launch
    if (!acceptedManifestUrl(manifest)) {
        complete(QStringLiteral("Update check skipped: the manifest address is not https: ") + manifest.toString());
        return;
    }
    logUpdate(QStringLiteral("Checking for updates at ") + manifest.toString() + QStringLiteral(" (current: ") +
              AppVersion::current().text() + QStringLiteral(")"));
    if (!network) network = new QNetworkAccessManager(this);
    QNetworkRequest request(manifest);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Each hop is asked for: Qt's own policy would follow plain HTTP anywhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    body.clear();
    tooLarge = false;
    manifestUrl = manifest;
    refusedRedirect.clear();
    reply = network->get(request);
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &to) {
        const bool downgrade = manifestUrl.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https");
        if (acceptedManifestUrl(to) && !downgrade) {
            emit reply->redirectAllowed();
            return;
        }
        refusedRedirect = to;
        reply->abort();
    });
    // Qt's own buffer would take an endless body whole while this thread is
    // busy: it holds one byte past the limit, and the transfer waits on it.
    reply->setReadBufferSize(kMaxBody + 1);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received <= kMaxBody || tooLarge) return;
        tooLarge = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (tooLarge) return;
        body += reply->read(kMaxBody + 1 - body.size());
        if (body.size() > kMaxBody) {
            tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateCheck::onReplyFinished);
}

void UpdateCheck::onReplyFinished()
{
    QNetworkReply *r = reply;
    r->deleteLater();
    if (!refusedRedirect.isEmpty())
        return complete(QStringLiteral("Update check failed: redirected to an address that is not https: ") +
                        refusedRedirect.toString());
    const QString large = QStringLiteral("Update check failed: the manifest is larger than %1 bytes").arg(kMaxBody);
    if (tooLarge) return complete(large);
    if (r->error() != QNetworkReply::NoError) return complete(QStringLiteral("Update check failed: ") + r->errorString());
    if (body.size() <= kMaxBody) body += r->read(kMaxBody + 1 - body.size());
    if (body.size() > kMaxBody) return complete(large);
    if (body.isEmpty()) return complete(QStringLiteral("Update check failed: no data received"));
    const std::optional<VersionInfo> info = VersionInfo::decode(body);
    if (!info) return complete(QStringLiteral("Update check failed: invalid JSON"));
    const std::optional<AppVersion> remote = AppVersion::parse(info->version);
    if (!remote) return complete(QStringLiteral("Update check failed: cannot parse version '") + info->version + "'");
    const AppVersion &current = AppVersion::current();
    if (current < *remote) {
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
    box.exec();
    if (box.clickedButton() == download && downloadUrl.isValid()) QDesktopServices::openUrl(downloadUrl);
}

} // namespace zelvor::app
