// The WAN lookup against a TLS server of the test's own on 127.0.0.1, with certificates
// made at test time. https_get runs on a plain thread, as on the identity task, while the
// test's thread serves.
//
// On Windows, HTTPS goes through Schannel, and Wine's Schannel has no server side: the
// rows that need a TLS server run against openssl s_server processes that
// tests/platform/qt/tls-servers.sh starts in this namespace before the test, with a CA and
// certificates made for the run; the other replies and the HTTP framing are Linux's rows.
//   CORVANE_TLS_DIR     the folder with ca.pem (and the servers' keys and certificates)
//   CORVANE_TLS_PORTS   "good=PORT other=PORT self=PORT": a certificate from the CA for
//                       localhost and 127.0.0.1, one from the CA for another host, a
//                       self-signed one for localhost; each answers GET /reply.json (with a
//                       Content-Length) and GET /until-close.json (body up to the close)
// Qt's Schannel backend hands trusted_ca_pem to Windows' chain builder as a PKCS#12 blob,
// which Wine's PFXImportCertStore (GnuTLS) cannot read, so under Wine the chain would end
// at the server's certificate. There the test puts its CA into the current user's store
// of intermediate CAs for its lifetime, where Wine's chain builder looks too; that the CA
// is trusted is still up to trusted_ca_pem (Qt's check of the chain's root).
#include <QtNetwork>
#include <QtTest>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincrypt.h>
#endif
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/identity.h"
#include "platform/qt/wan_lookup.h"
#include "platform/qt/https.h"
#include "platform/name_lookup.h"
#include "support/https_worker.h"
#ifndef _WIN32
#include "support/run_program.h"
#include "support/own_netns.h"
#include "support/proc_entries.h"
#endif

using namespace std::chrono_literals;

namespace {

// One write of the server, `delay_ms` after the previous one; "%PORT%" becomes its port.
struct Step {
    int delay_ms = 0;
    QByteArray bytes;
};
struct Response {
    QList<Step> steps;
    bool close = true;  // close the connection after the last step
};
using Routes = QHash<QByteArray, Response>;  // by request path

QByteArray head(int status, qsizetype length, const QByteArray& extra = {}) {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n" +
                      "Connection: close\r\n" + extra;
    if (length >= 0) text += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return text + "\r\n";
}
Response reply(int status, const QByteArray& body) { return {{{0, head(status, body.size()) + body}}}; }
#ifndef _WIN32
QByteArray chunk(const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; }
#endif
Routes at_json(const Response& response) { return {{"/json/", response}}; }
// The paced servers run in this process, as on Linux only (the Windows build's are openssl's).
#ifndef _WIN32
// `bytes` one at a time, `gap_ms` apart; the connection stays open after the last.
Response trickle(const QByteArray& bytes, int gap_ms) {
    Response response{{}, false};
    for (const char byte : bytes) response.steps << Step{gap_ms, QByteArray(1, byte)};
    return response;
}
// `count` writes of `heads` interim heads each, `gap_ms` apart, and never a final reply.
Response interim_heads(int count, int heads, int gap_ms) {
    Response response{{}, false};
    for (int i = 0; i < count; ++i)
        response.steps << Step{gap_ms, QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(heads)};
    return response;
}
#endif

const QByteArray kGoodBody = R"({"ip":"203.0.113.7","org":"AS64500 Example","city":"Nowhere"})";
const QString kGoodLine = QStringLiteral("203.0.113.7 | AS64500 Example");
const QString kNone = QString::fromUtf8("אין חיבור אינטרנט");

// A test CA, server certificates it signs, and one it does not.
class Pki {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
    };

    bool make() {
        if (!dir_.isValid()) return fail("no temporary directory");
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        if (!openssl(QStringList{"req", "-x509", "-new"} + ec +
                     QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj",
                                 "/CN=Identity Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"}))
            return false;
        if (!signed_leaf("good", "DNS:localhost,DNS:several.test,IP:127.0.0.1,IP:198.51.100.10") ||
            !signed_leaf("other", "DNS:elsewhere.example"))
            return false;
        if (!openssl(QStringList{"req", "-x509", "-new"} + ec +
                     QStringList{"-keyout", path("self.key"), "-out", path("self.pem"), "-days", "2", "-subj",
                                 "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}))
            return false;
        ca_pem = read(path("ca.pem"));
        return load("good", good) && load("other", other_host) && load("self", self_signed) && !ca_pem.empty();
    }

    std::string ca_pem;
    Identity good, other_host, self_signed;
    QString error;

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    bool fail(const QString& why) {
        error = why;
        return false;
    }
    bool openssl(const QStringList& args) {
#ifdef _WIN32
        // Windows gets its certificates from tls-servers.sh.
        return fail("no openssl here: " + args.join(' '));
#endif
#ifndef _WIN32
        if (!run_program(QStringList{QStringLiteral("openssl")} + args).succeeded())
            return fail("failed: openssl " + args.join(' '));
        return true;
#endif
    }
    bool signed_leaf(const QString& name, const QString& alt_names) {
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly)) return fail("cannot write " + ext.fileName());
        ext.write(
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=" +
            alt_names.toUtf8() + "\n");
        ext.close();
        return openssl(QStringList{"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                   "-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=leaf"}) &&
               openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                        "-set_serial", QString::number(qHash(name) & 0xffffff), "-days", "2", "-extfile",
                        ext.fileName(), "-out", path(name + ".pem")});
    }
    std::string read(const QString& file_name) {
        QFile file(file_name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    bool load(const QString& name, Identity& identity) {
        identity.certificate = QSslCertificate(QByteArray::fromStdString(read(path(name + ".pem"))), QSsl::Pem);
        identity.key = QSslKey(QByteArray::fromStdString(read(path(name + ".key"))), QSsl::Ec, QSsl::Pem);
        if (identity.certificate.isNull() || identity.key.isNull()) return fail("cannot load " + name);
        return true;
    }

    QTemporaryDir dir_;
};

class TlsServer : public QTcpServer {
public:
    Pki::Identity identity;
    bool speaks = true;  // false: accepts, then says nothing at all, not even TLS
    Routes routes;
    QList<QByteArray> requests;  // request line and headers, as received
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override {
        ++connections;
        if (!speaks) {
            auto* mute = new QTcpSocket(this);
            mute->setSocketDescriptor(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(identity.certificate);
        socket->setPrivateKey(identity.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        struct Reading {
            QByteArray bytes;
            bool answered = false;  // one request per connection
        };
        auto reading = std::make_shared<Reading>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, reading] {
            reading->bytes += socket->readAll();
            const qsizetype end = reading->bytes.indexOf("\r\n\r\n");
            if (end < 0 || reading->answered) return;
            reading->answered = true;
            const QByteArray request = reading->bytes.left(end);
            requests << request;
            const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
            send(socket, routes.value(path, reply(404, {})), 0);
        });
        socket->startServerEncryption();
    }

private:
    static void send(QSslSocket* socket, const Response& response, qsizetype index) {
        if (index == response.steps.size()) {
            if (response.close) socket->disconnectFromHost();
            return;
        }
        const Step& step = response.steps[index];
        QTimer::singleShot(step.delay_ms, Qt::PreciseTimer, socket, [socket, response, index] {
            QByteArray bytes = response.steps[index].bytes;
            bytes.replace("%PORT%", QByteArray::number(socket->localPort()));
            socket->write(bytes);
            send(socket, response, index + 1);
        });
    }
};

// Test functions ("wan_outcome") and rows ("whole_limit:row") that ctest runs as tests of their
// own, beside this one (tests/platform/qt/CMakeLists.txt): CORVANE_TEST_APART, '|' between them.
bool run_apart() {
    const QString function = QString::fromUtf8(QTest::currentTestFunction());
    const QStringList apart = qEnvironmentVariable("CORVANE_TEST_APART").split('|', Qt::SkipEmptyParts);
    return apart.contains(function) ||
           apart.contains(function + QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag()));
}

#ifdef _WIN32
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A certificate in the current user's store of intermediate CAs while this lives.
class KnownCa {
public:
    explicit KnownCa(const QSslCertificate& certificate) {
        const QByteArray der = certificate.toDer();
        store_ = CertOpenSystemStoreW(0, L"CA");
        if (store_ == nullptr) return;
        CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_);
        // Wine writes the store to the registry, where the chain builder reads it, only then.
        if (added_ != nullptr && !CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
            CertDeleteCertificateFromStore(added_);
            added_ = nullptr;
        }
    }
    ~KnownCa() {
        if (added_ != nullptr) CertDeleteCertificateFromStore(added_);  // frees it too
        if (store_ != nullptr) CertCloseStore(store_, 0);
    }
    KnownCa(const KnownCa&) = delete;
    KnownCa& operator=(const KnownCa&) = delete;
    bool ok() const { return added_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};
#endif
#ifndef _WIN32
// A listener whose accept queue is full, so a further connect never completes.
class FullListener {
public:
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0) port_ = 0;
    }
    ~FullListener() {
        if (filler_ >= 0) ::close(filler_);
        if (listener_ >= 0) ::close(listener_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};
#endif

// UntilClose: a reply whose body ends with the connection (Serve with its own route here).
enum class Setup {
    Serve,
    UntilClose,
    OtherHostCertificate,
    SelfSignedCertificate,
    SystemStoreOnly,
    AcceptSilently,
    Refuse
};

}  // namespace

Q_DECLARE_METATYPE(Response)
Q_DECLARE_METATYPE(Routes)
Q_DECLARE_METATYPE(Setup)

class HttpsTest : public QObject {
    Q_OBJECT

    Pki pki_;
    std::unique_ptr<TlsServer> server_;
    std::atomic<bool> cancel_{false};
#ifdef _WIN32
    QHash<QString, quint16> tls_ports_;  // openssl's servers, by name
    std::unique_ptr<KnownCa> wine_ca_;
#endif

    platform::HttpsRequest request_to(const QString& host = QStringLiteral("127.0.0.1")) const {
        platform::HttpsRequest request;
        request.host = host.toStdString();
        request.port = server_->serverPort();
        request.path = "/json/";
        request.trusted_ca_pem = {pki_.ca_pem};
        return request;
    }

    std::optional<std::string> fetch(const platform::HttpsRequest& request, qint64* elapsed_ms = nullptr) {
        std::optional<std::string> body;
        QElapsedTimer clock;
        clock.start();
        const bool finished = run_on_worker([&] { body = platform::https_get(request, &cancel_); }, cancel_);
        if (elapsed_ms != nullptr) *elapsed_ms = clock.elapsed();
        if (!finished) qWarning("https_get did not return within a minute");
        return finished ? body : std::nullopt;
    }

private slots:
    void initTestCase() {
#ifdef _WIN32
        const QString dir = qEnvironmentVariable("CORVANE_TLS_DIR");
        if (dir.isEmpty()) QSKIP("needs the TLS servers of tests/platform/qt/tls-servers.sh (run it through ctest)");
        QFile ca(dir + QStringLiteral("/ca.pem"));
        QVERIFY2(ca.open(QIODevice::ReadOnly), qPrintable(ca.fileName()));
        pki_.ca_pem = ca.readAll().toStdString();
        for (const QString& entry : qEnvironmentVariable("CORVANE_TLS_PORTS").split(' ', Qt::SkipEmptyParts))
            tls_ports_.insert(entry.section('=', 0, 0), static_cast<quint16>(entry.section('=', 1).toUInt()));
        QVERIFY2(tls_ports_.value("good") && tls_ports_.value("other") && tls_ports_.value("self"),
                 qPrintable(qEnvironmentVariable("CORVANE_TLS_PORTS")));
        if (under_wine()) {
            wine_ca_ = std::make_unique<KnownCa>(QSslCertificate(QByteArray::fromStdString(pki_.ca_pem), QSsl::Pem));
            QVERIFY(wine_ca_->ok());
        }
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("schannel"));
#endif
#ifndef _WIN32
        if (!own_netns::isolated()) QSKIP(own_netns::kNotIsolated);
        // Requests by name go to "localhost", which a minimal system's /etc/hosts may lack,
        // or that system may have no /etc/hosts at all.
        if (!own_netns::own_etc_file("hosts", "127.0.0.1 localhost\n"))
            qWarning("the machine's /etc/hosts stays in use: no mount namespace of the test's own");
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
        QVERIFY2(pki_.make(), qPrintable(pki_.error));
#endif
    }
#ifdef _WIN32
    void cleanupTestCase() { wine_ca_.reset(); }
#endif

    void init() {
        if (run_apart()) QSKIP("run apart, as a test of its own");
        cancel_ = false;
        server_ = std::make_unique<TlsServer>();
        server_->identity = pki_.good;
        QVERIFY(server_->listen(QHostAddress::LocalHost));
    }

    void cleanup() { server_.reset(); }

    // Server behaviour -> what the WAN label ends up showing, through get_system_info.
    void wan_outcome_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Routes>("routes");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("min_ms");
        QTest::addColumn<int>("max_ms");  // -1: no bound

        const QString ip = QStringLiteral("127.0.0.1");
        const auto row = [&](const char* name, Setup setup, const Routes& routes, const QString& shown, int min_ms = 0,
                             int max_ms = -1, const QString& host = QStringLiteral("127.0.0.1")) {
            QTest::newRow(name) << setup << routes << host << shown << min_ms << max_ms;
        };
        // The host of the rows about the certificate check: the Windows rows always asked by name.
#ifdef _WIN32
        const QString checked = QStringLiteral("localhost");
#endif
#ifndef _WIN32
        const QString checked = ip;
#endif
        const Routes good = at_json(reply(200, kGoodBody));
        row("good reply", Setup::Serve, good, kGoodLine);
        row("good reply, host name verified", Setup::Serve, good, kGoodLine, 0, -1, QStringLiteral("localhost"));
        row("body up to the close", Setup::UntilClose, at_json({{{0, head(200, -1) + kGoodBody}}}), kGoodLine, 0, -1,
            checked);
        row("certificate for another host", Setup::OtherHostCertificate, good, kNone, 0, -1, checked);
        row("self-signed certificate", Setup::SelfSignedCertificate, good, kNone, 0, -1, checked);
        row("test CA unknown to the system store", Setup::SystemStoreOnly, good, kNone, 0, -1, checked);
        row("connection refused", Setup::Refuse, good, kNone);
        row("accepts, never answers", Setup::AcceptSilently, good, kNone, 5000, 9000);
#ifndef _WIN32
        // Replies that only the test's own server gives (openssl's serve the two above).
        row("long org cut to 25", Setup::Serve,
            at_json(reply(200, R"({"ip":"203.0.113.7","org":"AS64500 Example Networks International"})")),
            QStringLiteral("203.0.113.7 | AS64500 Example Networks "));
        row("status 500, good object", Setup::Serve, at_json(reply(500, kGoodBody)), kGoodLine);
        row("status 404, good object", Setup::Serve, at_json(reply(404, kGoodBody)), kGoodLine);
        row("status 429, error object", Setup::Serve,
            at_json(reply(429, R"({"error":{"title":"Rate limit exceeded"}})")), kNone);
        row("object without org", Setup::Serve, at_json(reply(200, R"({"ip":"203.0.113.7"})")), kNone);
        row("org array", Setup::Serve, at_json(reply(200, R"({"ip":"203.0.113.7","org":["AS1"]})")), kNone);
        row("not JSON", Setup::Serve, at_json(reply(502, "<html><body>Bad gateway</body></html>")), kNone);
        row("JSON array", Setup::Serve, at_json(reply(200, "[" + kGoodBody + "]")), kNone);
        row("JSON string", Setup::Serve, at_json(reply(200, R"("203.0.113.7")")), kNone);
        row("empty body", Setup::Serve, at_json(reply(204, {})), kNone);
        row("body cut short", Setup::Serve, at_json({{{0, head(200, 500) + kGoodBody}}}), kNone);
        row("chunked body", Setup::Serve,
            at_json({{{0, head(200, -1, "Transfer-Encoding: chunked\r\n")},
                      {50, chunk(kGoodBody.left(10))},
                      {50, chunk(kGoodBody.mid(10)) + chunk({})}}}),
            kGoodLine);
        row("redirect followed", Setup::Serve,
            Routes{{"/json/", {{{0, head(301, 0, "Location: /json/v2\r\n")}}}}, {"/json/v2", reply(200, kGoodBody)}},
            kGoodLine);
        row("redirect to an absolute https URL", Setup::Serve,
            Routes{{"/json/", {{{0, head(302, 0, "Location: https://localhost:%PORT%/v2?x=1\r\n")}}}},
                   {"/v2?x=1", reply(200, kGoodBody)}},
            kGoodLine);
        row("interim 100 before the reply", Setup::Serve,
            at_json({{{0, "HTTP/1.1 100 Continue\r\n\r\n"}, {50, head(200, kGoodBody.size()) + kGoodBody}}}),
            kGoodLine);
        row("not HTTP", Setup::Serve, at_json({{{0, "SSH-2.0-OpenSSH_9.2\r\n\r\n" + kGoodBody}}}), kNone);
        row("bad chunk framing", Setup::Serve,
            at_json({{{0, head(200, -1, "Transfer-Encoding: chunked\r\n") + "zz\r\n" + kGoodBody}}}), kNone);
        row("redirect loop", Setup::Serve, at_json({{{0, head(302, 0, "Location: /json/\r\n")}}}), kNone);
        row("trickles: headers after 3 s, body 3 s later", Setup::Serve,
            at_json({{{3000, head(200, kGoodBody.size())}, {3000, kGoodBody}}}), kGoodLine, 6000);
#endif
    }
    void wan_outcome() {
        QFETCH(Setup, setup);
        QFETCH(Routes, routes);
        QFETCH(QString, host);
        QFETCH(QString, shown);
        QFETCH(int, min_ms);
        QFETCH(int, max_ms);

        server_->routes = routes;
        platform::HttpsRequest request = request_to(host);
#ifdef _WIN32
        // openssl's servers; the silent one is the test's own (no TLS needed).
        request.port = tls_ports_.value("good");
        request.path = "/reply.json";
#endif
        switch (setup) {
        case Setup::Serve: break;
        case Setup::UntilClose:
#ifdef _WIN32
            // Wine's DecryptMessage answers the server's close_notify with no data instead of
            // SEC_I_CONTEXT_EXPIRED, so Qt never learns that the body has ended.
            if (wine_ca_) QSKIP("under Wine, Schannel does not report the server's close");
            request.path = "/until-close.json";
#endif
            break;
#ifdef _WIN32
        case Setup::OtherHostCertificate: request.port = tls_ports_.value("other"); break;
        case Setup::SelfSignedCertificate: request.port = tls_ports_.value("self"); break;
#endif
#ifndef _WIN32
        case Setup::OtherHostCertificate: server_->identity = pki_.other_host; break;
        case Setup::SelfSignedCertificate: server_->identity = pki_.self_signed; break;
#endif
        case Setup::SystemStoreOnly: request.trusted_ca_pem.clear(); break;
        case Setup::AcceptSilently:
            server_->speaks = false;
            request.port = server_->serverPort();
            break;
        case Setup::Refuse: request.port = closed_port(); break;
        }

        std::vector<QString> events;  // written by the worker only, read after it joined
        const discovery::IdentityServices services{
            [] { return std::optional<std::string>("desk-07"); },
            [] { return std::optional<std::string>("198.51.100.23"); },
            [&](const std::atomic<bool>& cancel) { return look_up_wan(request, cancel); }};
        const discovery::IdentitySink sink{
            [&](std::string line, std::string) { events.push_back("local:" + QString::fromStdString(line)); },
            [&](std::string prefix) { events.push_back("prefix:" + QString::fromStdString(prefix)); },
            [&](std::string line) { events.push_back(QString::fromStdString(line)); }, [&] { events.push_back(kNone); },
            [&] { events.push_back(QStringLiteral("start_scan")); }};

        QElapsedTimer clock;
        clock.start();
        QVERIFY(run_on_worker([&] { discovery::get_system_info(services, sink, cancel_); }, cancel_));
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(events, (std::vector<QString>{"local:desk-07 | 198.51.100.23", "prefix:198.51.100.", shown,
                                               QStringLiteral("start_scan")}));
        QVERIFY2(elapsed >= min_ms, qPrintable(QString::number(elapsed)));
        if (max_ms >= 0) QVERIFY2(elapsed <= max_ms, qPrintable(QString::number(elapsed)));
#ifndef _WIN32
        if (setup == Setup::Serve || setup == Setup::UntilClose) QVERIFY(!server_->requests.isEmpty());
#endif
    }

#ifndef _WIN32
    void request_and_verbatim_body() {
        const QByteArray body("\x00\xff{\"ip\":1}\r\n\r\nHTTP/1.1 200 OK\r\n", 32);
        server_->routes = at_json(reply(200, body));
        const auto received = fetch(request_to());
        QVERIFY(received);
        QCOMPARE(QByteArray::fromStdString(*received), body);
        QCOMPARE(server_->requests.size(), 1);
        const QByteArray request = server_->requests.first();
        QVERIFY2(request.startsWith("GET /json/ HTTP/1.1\r\n"), request.constData());
        QVERIFY2(request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server_->serverPort())),
                 request.constData());
    }

    // The limit applies to each wait, not to the exchange (limit cut to 1 s here).
    void idle_limit_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("connect_hangs");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("min_ms");
        const QByteArray half = kGoodBody.left(20), rest = kGoodBody.mid(20);
        QTest::newRow("connect never completes") << Response{} << true << false << 1000;
        QTest::newRow("silent after the handshake") << Response{{}, false} << false << false << 1000;
        QTest::newRow("gap over the limit after the headers")
            << Response{{{0, head(200, kGoodBody.size())}, {1600, kGoodBody}}} << false << false << 1000;
        QTest::newRow("gaps under the limit add up past it")
            << Response{{{600, head(200, kGoodBody.size())}, {600, half}, {600, rest}}} << false << true << 1800;
        QTest::newRow("chunks under the limit add up past it")
            << Response{{{0, head(200, -1, "Transfer-Encoding: chunked\r\n")},
                         {600, chunk(half)},
                         {600, chunk(rest)},
                         {600, chunk({})}}}
            << false << true << 1800;
    }
    void idle_limit() {
        QFETCH(Response, response);
        QFETCH(bool, connect_hangs);
        QFETCH(bool, answered);
        QFETCH(int, min_ms);
        server_->routes = at_json(response);
        platform::HttpsRequest request = request_to();
        request.idle_timeout = 1000ms;
        FullListener full;
        if (connect_hangs) {
            QVERIFY(full.port() != 0);
            request.port = full.port();
        }
        qint64 elapsed = 0;
        const auto body = fetch(request, &elapsed);
        QCOMPARE(body.has_value(), answered);
        if (answered) QCOMPARE(QByteArray::fromStdString(*body), kGoodBody);
        QVERIFY2(elapsed >= min_ms, qPrintable(QString::number(elapsed)));
        if (!answered) QVERIFY2(elapsed < min_ms + 3000, qPrintable(QString::number(elapsed)));
    }

    // A name with several addresses gets the connect limit once, not once per address.
    void several_addresses_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("max_ms");
        // These SYNs leave by a link of the test's own, toward a neighbour that is not there.
        QTest::newRow("four black-holed addresses")
            << QStringList{"203.0.113.21", "203.0.113.22", "203.0.113.23", "203.0.113.24"} << false << 2500;
        // The resolver sorts 127.0.0.1 first, where nothing listens on the port.
        QTest::newRow("refused, then the server") << QStringList{"127.0.0.1", "127.0.0.2"} << true << 2500;
    }
    void several_addresses() {
        QFETCH(QStringList, addresses);
        QFETCH(bool, answered);
        QFETCH(int, max_ms);
        if (!own_netns::private_mounts()) QSKIP("needs a mount namespace of its own for /etc/hosts");
        own_netns::VethPair link(QStringLiteral("cvid1"), QStringLiteral("192.0.2.1/24"));
        if (!link.ok()) QSKIP("cannot make a veth pair in this namespace");
        QVERIFY(own_netns::ip(
            {"neigh", "add", "192.0.2.254", "lladdr", "02:00:00:00:00:fe", "dev", "cvid1", "nud", "permanent"}));
        QVERIFY(own_netns::ip({"route", "add", "203.0.113.0/24", "via", "192.0.2.254", "dev", "cvid1"}));

        TlsServer second;
        second.identity = pki_.good;
        second.routes = at_json(reply(200, kGoodBody));
        QVERIFY(second.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
        QTemporaryFile hosts;
        QVERIFY(hosts.open());
        hosts.write("127.0.0.1 localhost\n");
        for (const QString& address : addresses) hosts.write(address.toUtf8() + " several.test\n");
        hosts.close();
        own_netns::BindMount mounted(hosts.fileName(), QStringLiteral("/etc/hosts"));
        QVERIFY(mounted.ok());
        QCOMPARE(QString::fromStdString(platform::resolve_numeric("several.test").front()), addresses.first());

        platform::HttpsRequest request = request_to(QStringLiteral("several.test"));
        request.port = second.serverPort();
        request.idle_timeout = 1000ms;
        qint64 elapsed = 0;
        const auto body = fetch(request, &elapsed);
        QCOMPARE(body.has_value(), answered);
        QCOMPARE(second.connections, answered ? 1 : 0);
        QVERIFY2(elapsed < max_ms, qPrintable(QString::number(elapsed)));
        if (!answered) QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
    }

#endif

    // A server that takes the connection and never starts TLS: the wait ends at the idle
    // limit, or as soon as `cancel` is set (the window sets it when it closes: the task must
    // not sit out the time-out).
    void silent_server_data() {
        QTest::addColumn<int>("cancel_after_ms");  // -1: never, 0: before the call
        QTest::addColumn<int>("idle_ms");
        QTest::addColumn<int>("min_ms");
        QTest::addColumn<int>("max_ms");
        QTest::newRow("idle limit") << -1 << 1000 << 1000 << 4000;
        QTest::newRow("cancelled while waiting") << 300 << 5000 << 0 << 2000;
        QTest::newRow("cancelled before the call") << 0 << 5000 << 0 << 2000;
    }
    void silent_server() {
        QFETCH(int, cancel_after_ms);
        QFETCH(int, idle_ms);
        QFETCH(int, min_ms);
        QFETCH(int, max_ms);
        server_->speaks = false;
        platform::HttpsRequest request = request_to();
        request.idle_timeout = std::chrono::milliseconds(idle_ms);
        if (cancel_after_ms == 0)
            cancel_ = true;
        else if (cancel_after_ms > 0)
            QTimer::singleShot(cancel_after_ms, this, [this] { cancel_ = true; });
        qint64 elapsed = 0;
        QVERIFY(!fetch(request, &elapsed));
        QVERIFY2(elapsed >= min_ms && elapsed < max_ms, qPrintable(QString::number(elapsed)));
        if (cancel_after_ms == 0) QCOMPARE(server_->connections, 0);
    }

#ifndef _WIN32
    void body_limit_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("kept");
        const QByteArray limit_size(64, 'x'), over(65, 'x');
        QTest::newRow("exactly the limit") << reply(200, limit_size) << true;
        QTest::newRow("one byte over") << reply(200, over) << false;
        QTest::newRow("over, without a length") << Response{{{0, head(200, -1) + over}}} << false;
        QTest::newRow("declared over, then silent") << Response{{{0, head(200, 1 << 30)}}, false} << false;
    }
    void body_limit() {
        QFETCH(Response, response);
        QFETCH(bool, kept);
        server_->routes = at_json(response);
        platform::HttpsRequest request = request_to();
        request.max_body_bytes = 64;
        qint64 elapsed = 0;
        const auto body = fetch(request, &elapsed);
        QCOMPARE(body.has_value(), kept);
        if (kept) QCOMPARE(body->size(), std::size_t(64));
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));  // gave up at once, not at the time-out
    }

    // Even if the application opts in to the system's proxy settings, nothing goes via one.
    // Qt never proxies loopback, so the server listens on an address of a veth link.
    void environment_proxy_ignored() {
        own_netns::VethPair link(QStringLiteral("cvid0"), QStringLiteral("198.51.100.10/24"));
        if (!link.ok()) QSKIP("cannot make a veth pair in this namespace");
        TlsServer direct;
        direct.identity = pki_.good;
        direct.routes = at_json(reply(200, kGoodBody));
        QVERIFY(direct.listen(QHostAddress(QStringLiteral("198.51.100.10"))));
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
        const QList<QByteArray> names = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                         "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};
        for (const QByteArray& name : names) qputenv(name.constData(), address);
        QNetworkProxyFactory::setUseSystemConfiguration(true);

        platform::HttpsRequest request = request_to(QStringLiteral("198.51.100.10"));
        request.port = direct.serverPort();
        request.idle_timeout = 1000ms;
        const auto body = fetch(request);

        QNetworkProxyFactory::setUseSystemConfiguration(false);
        for (const QByteArray& name : names) qunsetenv(name.constData());
        QVERIFY(!proxy.hasPendingConnections());
        QVERIFY(body);
        QCOMPARE(direct.connections, 1);
    }

    // Whatever bytes come back, the call returns (the sanitizer builds watch the reading).
    void garbage_replies() {
        QRandomGenerator random(20240611);
        const QList<QByteArray> openings = {
            "", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n"};
        platform::HttpsRequest request = request_to();
        request.idle_timeout = 500ms;
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes = openings[round % openings.size()];
            const int size = static_cast<int>(random.bounded(200));
            for (int i = 0; i < size; ++i) {
                static constexpr char kAlphabet[] = "\r\n:0123456789abcdefXYZ ;\x00\xff";
                bytes += kAlphabet[random.bounded(static_cast<int>(sizeof kAlphabet - 1))];
            }
            server_->routes = at_json({{{0, bytes}}});
            qint64 elapsed = 0;
            const auto body = fetch(request, &elapsed);
            QVERIFY2(elapsed < 3000, bytes.toPercentEncoding().constData());  // within a limit or two of 500 ms
            if (body) QVERIFY(body->size() <= request.max_body_bytes);
        }
    }

    // However the server keeps each wait under the idle limit, the whole request ends at its
    // own limit; closing the window still cuts it short sooner.
    void whole_limit_data() {
        QTest::addColumn<Routes>("routes");
        QTest::addColumn<bool>("connect_hangs");
        QTest::addColumn<int>("idle_ms");    // -1: the built-in limits
        QTest::addColumn<int>("whole_ms");   // -1: the built-in limit
        QTest::addColumn<int>("cancel_ms");  // -1: not cancelled
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("ends_ms");  // when the call returns, at the earliest
        const QByteArray whole_reply = head(200, kGoodBody.size()) + kGoodBody;
        QTest::newRow("trickles a byte every 300 ms")
            << at_json(trickle(whole_reply, 300)) << false << 1000 << 2000 << -1 << false << 2000;
        QTest::newRow("one interim head every 500 ms")
            << at_json(interim_heads(100, 1, 500)) << false << 1000 << 2000 << -1 << false << 2000;
        QTest::newRow("a flood of interim heads")
            << at_json(interim_heads(400, 1000, 50)) << false << 1000 << 2000 << -1 << false << 2000;
        QTest::newRow("redirects, each hop under the idle limit")
            << Routes{{"/json/", {{{800, head(302, 0, "Location: /a\r\n")}}}},
                      {"/a", {{{800, head(302, 0, "Location: /b\r\n")}}}},
                      {"/b", {{{800, head(302, 0, "Location: /c\r\n")}}}},
                      {"/c", reply(200, kGoodBody)}}
            << false << 1000 << 2000 << -1 << false << 2000;
        QTest::newRow("connect never completes, whole limit first")
            << Routes{} << true << 5000 << 1000 << -1 << false << 1000;
        QTest::newRow("trickle that ends within the limit")
            << at_json({{{300, whole_reply.left(20)}, {300, whole_reply.mid(20, 40)}, {300, whole_reply.mid(60)}}})
            << false << 1000 << 3000 << -1 << true << 900;
        QTest::newRow("closing cuts a trickle short")
            << at_json(trickle(whole_reply, 300)) << false << -1 << -1 << 500 << false << 500;
        // The built-in limits, as the window's lookup has them: under 5 s each, for ever.
        QTest::newRow("a byte every 4 s, for 20 s")
            << at_json(trickle(whole_reply, 4000)) << false << -1 << -1 << -1 << false << 20000;
    }
    void whole_limit() {
        QFETCH(Routes, routes);
        QFETCH(bool, connect_hangs);
        QFETCH(int, idle_ms);
        QFETCH(int, whole_ms);
        QFETCH(int, cancel_ms);
        QFETCH(bool, answered);
        QFETCH(int, ends_ms);
        server_->routes = routes;
        platform::HttpsRequest request = request_to();
        if (idle_ms >= 0) request.idle_timeout = std::chrono::milliseconds(idle_ms);
        if (whole_ms >= 0) request.whole_timeout = std::chrono::milliseconds(whole_ms);
        FullListener full;
        if (connect_hangs) {
            QVERIFY(full.port() != 0);
            request.port = full.port();
        }
        if (cancel_ms >= 0) QTimer::singleShot(cancel_ms, this, [this] { cancel_ = true; });
        qint64 elapsed = 0;
        const auto body = fetch(request, &elapsed);
        QCOMPARE(body.has_value(), answered);
        if (answered) QCOMPARE(QByteArray::fromStdString(*body), kGoodBody);
        QVERIFY2(elapsed >= ends_ms, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < ends_ms + 1500, qPrintable(QString::number(elapsed)));
    }

    void no_descriptors_or_threads_left_behind() {
        server_->routes = at_json(reply(200, kGoodBody));
        QVERIFY(fetch(request_to()));  // Qt sets up its TLS backend once
        const int descriptors = open_descriptors();
        const int threads = thread_count();
        platform::HttpsRequest refused = request_to();
        refused.port = closed_port();
        for (int round = 0; round < 10; ++round) {
            QVERIFY(fetch(request_to()));
            QVERIFY(fetch(request_to(QStringLiteral("localhost"))));  // a name lookup thread each
            QVERIFY(!fetch(refused));
        }
        QTRY_COMPARE(open_descriptors(), descriptors);
        QTRY_VERIFY(thread_count() <= threads);
    }
#endif
};

int main(int argc, char** argv) {
#ifndef _WIN32
    own_netns::enter_private_mounts();  // before any thread, so that all of them share it
#endif
    QCoreApplication app(argc, argv);
    HttpsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_https.moc"
