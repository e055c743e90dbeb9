// The update check: version parsing and order, the manifest, which addresses
// may be fetched and opened, and the whole fetch against a small HTTP server
// on 127.0.0.1 that the test runs itself.
#include "UpdateCheck.h"

#include "machine/atarist_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using zelvor::app::AppVersion;
using zelvor::app::UpdateCheck;
using zelvor::app::VersionInfo;

namespace {

// When parses is false the four numbers are not looked at, so the refused rows just fill them with
// zeros.
struct ParseCase {
    const char *text;
    bool parses;
    std::int64_t major, minor, patch, beta; // beta 0: a release
};

// googletest finds this overload by argument-dependent lookup, so a failed row shows its version
// text instead of the raw bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsTheThreeNumbersAndTheBeta)
{
    const ParseCase &c = GetParam();
    const std::optional<AppVersion> v = AppVersion::parse(QString::fromUtf8(c.text));
    // The ASSERT stops a row whose outcome differs from the table, and the next line ends the
    // refused rows, so v holds a value in every check after it.
    ASSERT_EQ(v.has_value(), c.parses);
    if (!v) return;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->beta.value_or(0), c.beta);
    // value_or(0) alone would let a parsed beta of 0 pass for a release; this check tells the two
    // apart.
    EXPECT_EQ(v->beta.has_value(), c.beta != 0);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionParse,
                         ::testing::Values(ParseCase{"2.0.0-beta9", true, 2, 0, 0, 9}, ParseCase{"2.0.0", true, 2, 0, 0, 0},
                                           ParseCase{"10.20.30-beta100", true, 10, 20, 30, 100},
                                           ParseCase{"2.x.0.1", true, 2, 0, 1, 0}, ParseCase{"1..2.3", true, 1, 2, 3, 0},
                                           ParseCase{"1.2.3-", true, 1, 2, 3, 0}, ParseCase{"2.0", false, 0, 0, 0, 0},
                                           ParseCase{"2.0.0.1", false, 0, 0, 0, 0}, ParseCase{"", false, 0, 0, 0, 0},
                                           ParseCase{"-", false, 0, 0, 0, 0}, ParseCase{"2.0.0-rc1", false, 0, 0, 0, 0},
                                           ParseCase{"2.0.0-beta", false, 0, 0, 0, 0},
                                           ParseCase{"2.0.0-beta0", false, 0, 0, 0, 0},
                                           ParseCase{"2.0.0-beta-3", false, 0, 0, 0, 0},
                                           ParseCase{"2.0.0-betax", false, 0, 0, 0, 0},
                                           ParseCase{"a.b.c", false, 0, 0, 0, 0}));

// Both texts have to parse, because the test takes the values out of the optionals without
// looking.
struct OrderCase {
    const char *a, *b;
    int order; // -1: a < b, 0: equal, 1: a > b
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.a << " vs " << c.b; }

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, ComparesNumbersThenBetas)
{
    const OrderCase &c = GetParam();
    const AppVersion a = *AppVersion::parse(QString::fromUtf8(c.a)), b = *AppVersion::parse(QString::fromUtf8(c.b));
    // All five operators are checked against the one expected order, so an operator that disagrees
    // with the others fails on the row that shows it.
    EXPECT_EQ(a < b, c.order < 0);
    EXPECT_EQ(a > b, c.order > 0);
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(a <= b, c.order <= 0);
    EXPECT_EQ(a >= b, c.order >= 0);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionOrder,
                         ::testing::Values(OrderCase{"2.0.0", "2.0.0-beta9", 1}, OrderCase{"2.0.0-beta10", "2.0.0-beta9", 1},
                                           OrderCase{"1.9.9", "2.0.0-beta9", -1}, OrderCase{"2.0.0-beta9", "2.0.0-beta9", 0},
                                           OrderCase{"2.0.0", "2.0.0", 0}, OrderCase{"2.1.0-beta1", "2.0.9", 1},
                                           OrderCase{"2.0.10", "2.0.9", 1}, OrderCase{"3.0.0", "2.99.99", 1}));

TEST(UpdateManifest, TextsUrlsAndDecoding)
{
    // The expected lines further down spell out this version too, so a new program version means
    // changing them together with this one.
    EXPECT_EQ(AppVersion::current().text(), QStringLiteral("2.0.0-beta9"));
    // The text is made from the parsed numbers and not kept from the input, so the skipped x is
    // gone.
    EXPECT_EQ(AppVersion::parse(QStringLiteral("2.x.0.1"))->text(), QStringLiteral("2.0.1"));

    // The extra key with a number as its value shows that keys the check doesn't know do not spoil
    // a manifest.
    auto info = VersionInfo::decode(R"({"version": "2.1.0", "url": "https://example.org/get", "notes": 3})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, QStringLiteral("2.1.0"));
    EXPECT_EQ(info->downloadUrl(), QUrl(QStringLiteral("https://example.org/get")));
    // A manifest needs both keys, both as strings, inside an object: a missing url, a number as
    // version, an array and text that is not JSON all decode to nothing.
    EXPECT_FALSE(VersionInfo::decode(R"({"version": "2.1.0"})"));
    EXPECT_FALSE(VersionInfo::decode(R"({"version": 2, "url": "https://example.org"})"));
    EXPECT_FALSE(VersionInfo::decode(R"(["2.1.0"])"));
    EXPECT_FALSE(VersionInfo::decode("not json"));
    EXPECT_FALSE(VersionInfo::decode(""));

    // Only an https page is opened.
    for (const char *url : {"http://example.org/get", "file:///etc/passwd", "javascript:alert(1)", "not a url", "https://", ""})
        EXPECT_FALSE((VersionInfo{QStringLiteral("2.1.0"), QString::fromUtf8(url)}.downloadUrl().isValid())) << url;

    EXPECT_TRUE(UpdateCheck::acceptedManifestUrl(QUrl(QStringLiteral("https://updates.example.org/version.json"))));
    EXPECT_TRUE(UpdateCheck::acceptedManifestUrl(QUrl(QStringLiteral("http://127.0.0.1:8080/version.json"))));
    EXPECT_FALSE(UpdateCheck::acceptedManifestUrl(QUrl(QStringLiteral("http://example.org/version.json"))));
    EXPECT_FALSE(UpdateCheck::acceptedManifestUrl(QUrl(QStringLiteral("ftp://example.org/version.json"))));
    EXPECT_FALSE(UpdateCheck::acceptedManifestUrl(QUrl(QStringLiteral("file:///tmp/version.json"))));
    EXPECT_EQ(UpdateCheck::configuredManifestUrl().scheme(), QStringLiteral("https"));
}

// Answers every request with one fixed body, or with a redirect to location,
// or with a whole answer of its own (raw).
class ManifestServer : public QTcpServer {
public:
    // raw wins over location, and location over body, so a test fills in just the one it needs and
    // leaves the others empty.
    explicit ManifestServer(QByteArray body, QByteArray location = {}, QByteArray raw = {})
        : body(std::move(body)), location(std::move(location)), raw(std::move(raw))
    {
        // The server has no thread: it answers only while the test's thread processes events, as
        // runCheck does.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in several pieces, so they are gathered until the blank
                    // line that ends the headers. Until then nothing is answered.
                    request += s->readAll();
                    if (!request.contains("\r\n\r\n")) return;
                    // The members need this-> here, since the plain names would mean the
                    // constructor's parameters, which the lambda does not capture and which have
                    // been moved from.
                    if (!this->raw.isEmpty())
                        s->write(this->raw);
                    else if (!this->location.isEmpty())
                        s->write("HTTP/1.1 302 Found\r\nLocation: " + this->location +
                                 "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                    else
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                 QByteArray::number(this->body.size()) + "\r\n\r\n" + this->body);
                    // Qt sends what is still waiting to be written before it closes. The close
                    // also matters to the answers without a length, whose end is the end of the
                    // connection.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    // Call this after listen(); before that the port is 0.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(serverPort())); }
    // Collects the bytes of all connections, so a test that uses one server for several runs has
    // to clear it between them.
    QByteArray request;

private:
    QByteArray body, location, raw;
};

// The line the check ended with.
QString runCheck(UpdateCheck &check, const QUrl &url, int ms = 15000)
{
    // An empty line stands for "not finished yet", and it is also what the caller gets when ms run
    // out, so a check that hangs fails the caller's comparison instead of blocking the test.
    QString line;
    // Connected before start(), so that a check that ends inside start() is heard as well. The
    // lambda writes to a local of this call and stays connected as long as the check lives, so
    // give each run a check of its own.
    QObject::connect(&check, &UpdateCheck::finished, [&](const QString &l) { line = l; });
    check.start(url);
    QElapsedTimer t;
    t.start();
    while (line.isEmpty() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return line;
}

// line is the whole text the check has to end with, and offers tells whether updateAvailable has
// to come with it.
struct FetchCase {
    const char *name;
    QByteArray body;
    const char *line;
    bool offers;
};

void PrintTo(const FetchCase &c, std::ostream *os) { *os << c.name; }

class UpdateFetch : public ::testing::TestWithParam<FetchCase> {};

TEST_P(UpdateFetch, LogsOneOutcome)
{
    const FetchCase &c = GetParam();
    ManifestServer server(c.body);
    // Port 0 lets the system pick a free one, so tests running side by side do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    UpdateCheck check;
    int offered = 0;
    QObject::connect(&check, &UpdateCheck::updateAvailable, [&] { offered++; });
    // The log belongs to the whole process; without this the lines of an earlier test could
    // satisfy the searches below.
    atarist_log_clear();
    const QString line = runCheck(check, server.url());
    EXPECT_EQ(line, QString::fromUtf8(c.line));
    EXPECT_TRUE(server.request.startsWith("GET /version.json")) << server.request.toStdString();
    // Counting, rather than setting a flag, also catches an update that is offered twice.
    EXPECT_EQ(offered, c.offers ? 1 : 0);
    // The caller owns the returned text and frees it, which is why it is copied into a QString
    // first.
    char *log = atarist_log_get_text();
    const QString text = QString::fromUtf8(log ? log : "");
    std::free(log);
    EXPECT_TRUE(text.contains(QStringLiteral("Checking for updates at ") + server.url().toString() +
                              QStringLiteral(" (current: 2.0.0-beta9)")))
        << text.toStdString();
    // The outcome has to reach both places: the finished signal, compared above, and the log.
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.line)));
}

// "2.1" is a good manifest with a bad version, so it gets past decoding and fails with a reason of
// its own. In the oversized row the first raw string ends just after the opening quote of pad and
// the last one supplies the closing quote and brace, so the 100000 x are one JSON string and size
// is the only thing wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFetch,
    ::testing::Values(
        FetchCase{"newer", R"({"version": "2.1.0", "url": "https://example.org/get"})",
                  "New version available: 2.1.0 (current: 2.0.0-beta9)", true},
        FetchCase{"same", R"({"version": "2.0.0-beta9", "url": "https://example.org/get"})",
                  "Up to date (remote: 2.0.0-beta9)", false},
        FetchCase{"older", R"({"version": "1.9.9", "url": "https://example.org/get"})", "Up to date (remote: 1.9.9)", false},
        FetchCase{"no url", R"({"version": "2.1.0"})", "Update check failed: invalid JSON", false},
        FetchCase{"bad version", R"({"version": "2.1", "url": "https://example.org"})",
                  "Update check failed: cannot parse version '2.1'", false},
        FetchCase{"empty", "", "Update check failed: no data received", false},
        // Too large to be a manifest, even if it is valid JSON.
        FetchCase{"oversized",
                  R"({"version": "2.1.0", "url": "https://example.org/get", "pad": ")" + QByteArray(100000, 'x') + R"("})",
                  "Update check failed: the manifest is larger than 65536 bytes", false}));

// Answers as servers give them: chunked, without a length (it ends with
// the connection), with bare line ends; and answers that are refused with
// their reason.
struct AnswerCase {
    // Also becomes the name of the test, so it may hold only letters, digits and underscores and
    // must differ from the other rows.
    const char *name;
    QByteArray answer;
    const char *line;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class UpdateAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UpdateAnswer, IsReadOrRefusedWithItsReason)
{
    // The answer goes in as raw, so the server adds no header of its own and the row decides every
    // byte.
    ManifestServer server({}, {}, GetParam().answer);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    UpdateCheck check;
    EXPECT_EQ(runCheck(check, server.url()), QString::fromUtf8(GetParam().line));
}

// 54 bytes long. The rows below compute their lengths from it, so its text can change without
// breaking them as long as it stays longer than the 10 bytes of the first chunk.
const QByteArray kNewer = R"({"version": "2.1.0", "url": "https://example.org/get"})";

// The chunked row cuts the manifest in two: 10 bytes under the size line "a;x=1", with an
// extension to be ignored, and the other 44 under "2c". length_past_the_limit declares one byte
// too many but sends a single one, so its reason can come only from the declared length. cut_short
// also sends one byte, of a permitted 100, and is told apart as an answer that stopped early. "zz"
// is no hexadecimal size.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateAnswer,
    ::testing::Values(
        AnswerCase{"chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(10, 16) + ";x=1\r\n" +
                       kNewer.left(10) + "\r\n" + QByteArray::number(kNewer.size() - 10, 16) + "\r\n" + kNewer.mid(10) +
                       "\r\n0\r\n\r\n",
                   "New version available: 2.1.0 (current: 2.0.0-beta9)"},
        AnswerCase{"no_length", "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + kNewer,
                   "New version available: 2.1.0 (current: 2.0.0-beta9)"},
        AnswerCase{"bare_line_ends", "HTTP/1.1 200 OK\nContent-Length: " + QByteArray::number(kNewer.size()) + "\n\n" + kNewer,
                   "New version available: 2.1.0 (current: 2.0.0-beta9)"},
        AnswerCase{"not_found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                   "Update check failed: the server answered 404 Not Found"},
        AnswerCase{"no_http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "Update check failed: the server's answer is not HTTP"},
        AnswerCase{"length_past_the_limit", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n{",
                   "Update check failed: the manifest is larger than 65536 bytes"},
        AnswerCase{"broken_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
                   "Update check failed: the server's chunked answer is broken"},
        AnswerCase{"cut_short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{",
                   "Update check failed: the answer ended before its end"},
        AnswerCase{"closed_at_the_headers", "HTTP/1.1 200 OK\r\nContent-",
                   "Update check failed: the server closed the connection without an answer"}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// A TLS server whose certificate nobody vouches for (self-signed, made for
// the test by openssl): the check refuses it with the reason, and the
// server never gets the request.
class SelfSignedServer : public QTcpServer {
public:
    SelfSignedServer(const QSslCertificate &cert, const QSslKey &key) : cert(cert), key(key) {}
    QByteArray request;

protected:
    // Overridden because QTcpServer would make a plain QTcpSocket here; the descriptor has to go
    // to a QSslSocket for the server to speak TLS.
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) return delete s;
        // Certificate and key have to be set before startServerEncryption(), which begins the
        // handshake with them.
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        // readyRead reports decrypted data, so request stays empty as long as the client sends
        // nothing after the handshake, whatever handshake bytes went by.
        connect(s, &QSslSocket::readyRead, s, [this, s] { request += s->readAll(); });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        s->startServerEncryption();
    }

private:
    QSslCertificate cert;
    QSslKey key;
};

TEST(UpdateCheckRefusals, AnHttpsServerWithoutAVouchedCertificateGetsNoRequest)
{
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyFile = dir.filePath(QStringLiteral("k.pem")), certFile = dir.filePath(QStringLiteral("c.pem"));
    // execute() waits for the program and gives a negative number when it cannot be started or
    // crashes, so a missing openssl skips the test just as a failed one does. -nodes leaves the
    // key without a passphrase, so QSslKey can read it as it is.
    if (QProcess::execute(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile,
                           QStringLiteral("-out"), certFile, QStringLiteral("-days"), QStringLiteral("1"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) != 0)
        GTEST_SKIP() << "no openssl to make a certificate";
    QFile k(keyFile), c(certFile);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
    SelfSignedServer server(QSslCertificate(c.readAll()), QSslKey(k.readAll(), QSsl::Rsa));
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    UpdateCheck check;
    const QString line =
        runCheck(check, QUrl(QStringLiteral("https://127.0.0.1:%1/version.json").arg(server.serverPort())));
    // Only the start of the line and the word certificate are compared, which leaves the exact
    // wording of the reason open.
    EXPECT_TRUE(line.startsWith(QStringLiteral("Update check failed: ")) && line.contains(QStringLiteral("certificate")))
        << line.toStdString();
    EXPECT_TRUE(server.request.isEmpty()) << server.request.toStdString();
}

// A redirect is followed only to an address the first one's rule allows:
// plain HTTP on 127.0.0.1 alone, so not to localhost.
TEST(UpdateCheckRefusals, EveryRedirectHopIsHeldToTheRuleOfTheFirstAddress)
{
    ManifestServer target(R"({"version": "2.1.0", "url": "https://example.org/get"})");
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost, 0));
    const QByteArray port = QByteArray::number(target.serverPort());
    // The port is known only at run time, so the expected line carries %1, which is replaced
    // before the comparison. Both addresses lead to the same machine and port; only the way the
    // host is written differs.
    const std::pair<QByteArray, const char *> hops[] = {
        {"http://localhost:" + port + "/version.json",
         "Update check failed: redirected to an address that is not https: http://localhost:%1/version.json"},
        {"http://127.0.0.1:" + port + "/version.json", "New version available: 2.1.0 (current: 2.0.0-beta9)"},
    };
    for (const auto &[location, line] : hops) {
        // target serves both hops, so what one hop left behind must not count for the next.
        target.request.clear();
        ManifestServer first({}, location);
        ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
        UpdateCheck check;
        int offered = 0;
        QObject::connect(&check, &UpdateCheck::updateAvailable, [&] { offered++; });
        const bool allowed = location.startsWith("http://127.0.0.1");
        EXPECT_EQ(runCheck(check, first.url()), QString::fromUtf8(line).replace(QStringLiteral("%1"), QString::fromUtf8(port)))
            << location.toStdString();
        EXPECT_EQ(offered, allowed ? 1 : 0) << location.toStdString();
        // The refused hop must leave target without a request: the address is judged before
        // anything is sent to it, not after the answer has come.
        EXPECT_EQ(target.request.isEmpty(), !allowed) << location.toStdString();
    }
}

TEST(UpdateCheckRefusals, PlainHttpElsewhereAndClosedPortsEndWithOneLine)
{
    UpdateCheck refused;
    // No request is made here, so the line says skipped and not failed, and the test needs no
    // network.
    EXPECT_EQ(runCheck(refused, QUrl(QStringLiteral("http://example.org/version.json"))),
              QStringLiteral("Update check skipped: the manifest address is not https: http://example.org/version.json"));

    // A port nobody listens on: the transport error is logged, nothing is offered.
    QTcpServer probe;
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection is refused at once instead of running into a timeout.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    UpdateCheck closed;
    int offered = 0;
    QObject::connect(&closed, &UpdateCheck::updateAvailable, [&] { offered++; });
    const QString line = runCheck(closed, QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(port)));
    EXPECT_TRUE(line.startsWith(QStringLiteral("Update check failed: "))) << line.toStdString();
    EXPECT_EQ(offered, 0);
}

// Answers one request with an answer that never ends, from a thread of its
// own so that it goes on while the test's thread is busy: a chunked body, or
// header lines, as fast as they are taken or one every pace ms. It stops
// when the client closes, when the client has taken nothing for a second (it
// stopped reading), at the cap, or after 30 s.
class EndlessServer {
public:
    // 67108864 bytes, far more than socket buffers are expected to take in, so reaching it would
    // mean that the client went on reading.
    static constexpr std::int64_t kCap = 64 * 1024 * 1024;
    enum class Endless { body, headers };

    // If any step fails, port stays 0 and no thread is started, so a test has to check port before
    // it uses url(). The thread starts last, when the port is known and the socket is listening.
    explicit EndlessServer(Endless what = Endless::body, int pace = 0) : what(what), pace(pace)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            return;
        port = ntohs(a.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~EndlessServer()
    {
        // Releases a thread that still waits for go; without it join() could last until the 30 s
        // are over. The listener is closed after the join because the thread may still be polling
        // it.
        go = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(port)); }
    int port = 0;
    // Shared between the two threads, hence atomic. The test sets go, and the server's thread sets
    // the others.
    std::atomic<bool> headerSent{false}, go{false}, done{false}, stalled{false}, closedByClient{false};
    std::atomic<std::int64_t> sent{0};

private:
    // Serves a single connection and then returns. All its waits draw on one deadline, so the
    // phases together, and not each of them, get the 30 s.
    void serve()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto left = [&] {
            // Held at 0 or above because poll() takes a negative timeout as no timeout at all.
            return int(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
        };
        pollfd p{listener, POLLIN, 0};
        // The accepted socket is non-blocking, so a client that stops reading shows up in poll()
        // and cannot hold the thread inside send(). s is -1 when nobody connected; the steps below
        // are then skipped, but done is still set.
        const int s = ::poll(&p, 1, left()) > 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK) : -1;
        QByteArray request;
        for (char buf[4096]; s >= 0 && !request.contains("\r\n\r\n") && left() > 0;) {
            pollfd r{s, POLLIN, 0};
            if (::poll(&r, 1, left()) <= 0) break;
            const ssize_t got = ::recv(s, buf, sizeof buf, 0);
            if (got <= 0) break;
            request.append(buf, got);
        }
        const QByteArray header = what == Endless::body ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                          "Transfer-Encoding: chunked\r\n\r\n"
                                                        : "HTTP/1.1 200 OK\r\n";
        // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program.
        if (s >= 0 && ::send(s, header.constData(), size_t(header.size()), MSG_NOSIGNAL) == header.size()) {
            headerSent = true;
            // The rest starts once the test's thread is busy.
            while (!go && left() > 0) std::this_thread::yield();
            // A paced line is 10 bytes: 7 for "X-Pad: ", one x and the line end. An unpaced one is
            // 65 bytes, and 1024 of them go out as one block of 66560.
            const QByteArray line = "X-Pad: " + QByteArray(pace ? 1 : 56, 'x') + "\r\n";
            // The body's chunk is 65536 spaces, which JSON allows before a value, so the content
            // gives no reason for a refusal before the size does. With its size line "10000" and
            // the two line ends it is 65545 bytes.
            const QByteArray chunk = what == Endless::body
                                         ? QByteArray::number(65536, 16) + "\r\n" + QByteArray(65536, ' ') + "\r\n"
                                         : line.repeated(pace ? 1 : 1024);
            std::int64_t total = 0;
            for (qsizetype at = 0; total < kCap && left() > 0;) {
                // Sleeps only at the start of a line, so the rest of a line that was taken in part
                // follows without a pause.
                if (pace && at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pace, left())));
                pollfd w{s, POLLOUT, 0};
                const int ready = ::poll(&w, 1, std::min(1000, left()));
                // No room in the socket for the whole wait means that the client has stopped
                // reading but kept the connection open; a closed one makes poll() return and
                // send() fail below.
                if (ready == 0) {
                    stalled = true;
                    break;
                }
                const ssize_t put = ::send(s, chunk.constData() + at, size_t(chunk.size() - at), MSG_NOSIGNAL);
                if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (put <= 0) { // the client closed
                    closedByClient = true;
                    break;
                }
                total += put;
                sent = total;
                // at is the position inside the block. When its last byte has gone it returns to 0
                // and the same block starts again: at 65000 of 65545, a put of 545 gives 0.
                at = (at + put) % chunk.size();
            }
        }
        // Set on every way out, since the tests wait for it before they read the other flags.
        done = true;
        if (s >= 0) ::close(s);
    }

    const Endless what;
    const int pace;
    int listener = -1;
    std::thread thread;
};

// A manifest that never ends, without a length: the check takes no more
// than the limit, even while its thread is too busy to read, and names the
// body as too large.
TEST(UpdateCheckRefusals, AnEndlessBodyIsCutAtTheLimit)
{
    EndlessServer server;
    ASSERT_GT(server.port, 0);
    UpdateCheck check;
    QString line;
    // runCheck is not used here because this test has to stop processing events halfway through
    // and take them up again later.
    QObject::connect(&check, &UpdateCheck::finished, [&](const QString &l) { line = l; });
    check.start(server.url());
    QElapsedTimer t;
    t.start();
    while (!server.headerSent && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(server.headerSent);
    // This thread busy, as a running machine keeps it: only the network's
    // own thread takes the body now.
    server.go = true;
    while (!server.done && t.elapsed() < 25000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // stalled is the proof that the limit holds while nobody processes events: with a client that
    // kept buffering, the server would have gone on to its cap.
    EXPECT_TRUE(server.stalled) << "sent " << server.sent << " bytes before the client stopped taking them";
    EXPECT_LT(server.sent, EndlessServer::kCap);
    while (line.isEmpty() && t.elapsed() < 40000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(line, QStringLiteral("Update check failed: the manifest is larger than 65536 bytes"));
}

// Header lines without end, as fast as they are taken or one at a time
// without ever a pause of the 10 s the timeout waits: the check refuses the
// answer at the headers' size limit or at its whole time, and closes.
struct EndlessHeaders {
    const char *name;
    int pace; // ms between lines, 0: as fast as they are taken
    const char *line;
};

void PrintTo(const EndlessHeaders &c, std::ostream *os) { *os << c.name; }

class UpdateCheckEndlessHeaders : public ::testing::TestWithParam<EndlessHeaders> {};

TEST_P(UpdateCheckEndlessHeaders, AreRefusedWithinTheirLimit)
{
    EndlessServer server(EndlessServer::Endless::headers, GetParam().pace);
    ASSERT_GT(server.port, 0);
    // Set before the check starts, so the endless lines follow the status line without a pause.
    server.go = true;
    UpdateCheck check;
    QElapsedTimer t;
    t.start();
    // The 60 s are longer than the server's own 30 s, so the check's limits are what is tested and
    // not the patience of this call.
    const QString line = runCheck(check, server.url(), 60000);
    EXPECT_EQ(line, QString::fromUtf8(GetParam().line));
    while (!server.done && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Tells a check that really closes from one that only reports the failure and leaves the
    // connection open, which would end as stalled or at the server's deadline.
    EXPECT_TRUE(server.closedByClient) << "sent " << server.sent << " bytes; stalled: " << server.stalled;
}

// Each row can meet only one limit. The first unpaced block of 66560 bytes is already past 16384.
// One 10-byte line every 200 ms makes about 1000 bytes in 20 s, far below the size limit, so there
// only the total time can end the check.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckEndlessHeaders,
    ::testing::Values(EndlessHeaders{"fast", 0, "Update check failed: the answer's headers are larger than 16384 bytes"},
                      EndlessHeaders{"one_line_every_200_ms", 200,
                                     "Update check failed: no whole answer within 20 s"}),
    [](const ::testing::TestParamInfo<EndlessHeaders> &info) { return std::string(info.param.name); });

// The program quits while the server sends header lines without end, as
// fast as they are taken (4 MB of them, unless the check refused them
// already) or one every 200 ms (20 of them): the request ends with the
// check, at once, not when the server gives up.
struct QuitDuring {
    const char *name;
    int pace;
    std::int64_t sent; // bytes the server has sent at the quit
};

void PrintTo(const QuitDuring &c, std::ostream *os) { *os << c.name; }

class UpdateCheckQuit : public ::testing::TestWithParam<QuitDuring> {};

TEST_P(UpdateCheckQuit, EndsTheRequestAtOnce)
{
    EndlessServer server(EndlessServer::Endless::headers, GetParam().pace);
    ASSERT_GT(server.port, 0);
    server.go = true;
    // Held by pointer so that the test decides when the check is destroyed, which stands for the
    // program's quit.
    auto check = std::make_unique<UpdateCheck>();
    bool ended = false;
    QObject::connect(check.get(), &UpdateCheck::finished, [&] { ended = true; });
    check->start(server.url());
    QElapsedTimer t;
    t.start();
    // ended is needed for the fast row: the check may refuse the headers before the server has got
    // rid of 4 MB, and the count would then not be reached.
    while (server.sent < GetParam().sent && !ended && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(server.sent >= GetParam().sent || ended) << "the headers never flowed";
    // Restarted so that quit covers the destructor alone, without the time the headers took to
    // flow.
    t.restart();
    check.reset();
    const qint64 quit = t.elapsed();
    while (!server.done && t.elapsed() < 15000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // No events are processed after the reset, so the close cannot depend on this thread's event
    // loop running again.
    EXPECT_TRUE(server.closedByClient) << "the request went on after the quit";
    // At once: well within the second a busy host may take.
    EXPECT_LT(quit, 1000) << "the quit waited";
}

// The slow row waits for 200 bytes, 20 lines of 10, which takes about 4 s and stays well inside
// the 15 s the test allows.
INSTANTIATE_TEST_SUITE_P(Table, UpdateCheckQuit,
                         ::testing::Values(QuitDuring{"fast", 0, 4 * 1024 * 1024},
                                           QuitDuring{"one_line_every_200_ms", 200, 20 * 10}),
                         [](const ::testing::TestParamInfo<QuitDuring> &info) { return std::string(info.param.name); });

// A server that takes the request and never answers: the 10 s timeout ends the check.
TEST(UpdateCheckRefusals, ASilentServerTimesOut)
{
    // Nothing is connected to newConnection, but the system still completes the connection for a
    // listening socket, so the check gets as far as sending its request and then waits.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    UpdateCheck check;
    QElapsedTimer t;
    t.start();
    // runCheck's usual 15 s have to stay longer than the check's timeout, or the line would come
    // back empty.
    const QString line = runCheck(check, QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(silent.serverPort())));
    EXPECT_TRUE(line.startsWith(QStringLiteral("Update check failed: "))) << line.toStdString();
    // The lower bound shows that the timeout ended the check and not some earlier error; the 500
    // ms allow for timers that fire a little early.
    EXPECT_GE(t.elapsed(), UpdateCheck::kTimeoutMs - 500);
}

} // namespace
