// The WAN lookup on Windows: HTTPS through Schannel, which checks the server against the
// test's own CA handed in as trusted_ca_pem. Wine's Schannel has no server side, so the
// TLS servers are openssl s_server processes that tests/identity/tls-servers.sh starts in
// this namespace before the test, with a CA and certificates made for the run; the replies
// and the HTTP framing are tst_https's business, on Linux.
//
// Qt's Schannel backend hands trusted_ca_pem to Windows' chain builder as a PKCS#12 blob,
// which Wine's PFXImportCertStore (GnuTLS) cannot read, so under Wine the chain would end
// at the server's certificate. There the test puts its CA into the current user's store
// of intermediate CAs for its lifetime, where Wine's chain builder looks too; that the CA
// is trusted is still up to trusted_ca_pem (Qt's check of the chain's root).
//   CORVANE_TLS_DIR     the folder with ca.pem (and the servers' keys and certificates)
//   CORVANE_TLS_PORTS   "good=PORT other=PORT self=PORT": a certificate from the CA for
//                       localhost and 127.0.0.1, one from the CA for another host, a
//                       self-signed one for localhost; each answers GET /reply.json (with a
//                       Content-Length) and GET /until-close.json (body up to the close)
#include <QtNetwork>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/identity.h"
#include "ip_scanner_tarnwick/wan_lookup.h"
#include "platform/https.h"
#include "support/https_worker.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincrypt.h>

using namespace std::chrono_literals;

namespace {

const QString kGoodLine = QStringLiteral("203.0.113.7 | AS64500 Example");
const QString kNone = QString::fromUtf8("אין חיבור אינטרנט");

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

enum class Setup { Good, UntilClose, OtherHostCertificate, SelfSignedCertificate, SystemStoreOnly, Refuse };

}  // namespace

Q_DECLARE_METATYPE(Setup)

class TestHttpsWindows : public QObject {
    Q_OBJECT

    std::string ca_pem_;
    std::unique_ptr<KnownCa> wine_ca_;
    QHash<QString, quint16> ports_;
    std::atomic<bool> cancel_{false};

    platform::HttpsRequest request_to(const QString& server, const QString& host = QStringLiteral("127.0.0.1")) const {
        platform::HttpsRequest request;
        request.host = host.toStdString();
        request.port = ports_.value(server);
        request.path = "/reply.json";
        request.trusted_ca_pem = {ca_pem_};
        return request;
    }

private slots:
    void initTestCase() {
        const QString dir = qEnvironmentVariable("CORVANE_TLS_DIR");
        if (dir.isEmpty()) QSKIP("needs the TLS servers of tests/identity/tls-servers.sh (run it through ctest)");
        QFile ca(dir + QStringLiteral("/ca.pem"));
        QVERIFY2(ca.open(QIODevice::ReadOnly), qPrintable(ca.fileName()));
        ca_pem_ = ca.readAll().toStdString();
        for (const QString& entry : qEnvironmentVariable("CORVANE_TLS_PORTS").split(' ', Qt::SkipEmptyParts))
            ports_.insert(entry.section('=', 0, 0), static_cast<quint16>(entry.section('=', 1).toUInt()));
        QVERIFY2(ports_.value("good") && ports_.value("other") && ports_.value("self"),
                 qPrintable(qEnvironmentVariable("CORVANE_TLS_PORTS")));
        if (under_wine()) {
            wine_ca_ = std::make_unique<KnownCa>(QSslCertificate(QByteArray::fromStdString(ca_pem_), QSsl::Pem));
            QVERIFY(wine_ca_->ok());
        }
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("schannel"));
    }
    void cleanupTestCase() { wine_ca_.reset(); }

    void init() { cancel_ = false; }

    // Server and trust -> what the WAN label shows, through get_system_info.
    void wan_outcome_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("shown");
        QTest::newRow("good reply") << Setup::Good << "127.0.0.1" << kGoodLine;
        QTest::newRow("good reply, host name verified") << Setup::Good << "localhost" << kGoodLine;
        QTest::newRow("body up to the close") << Setup::UntilClose << "localhost" << kGoodLine;
        QTest::newRow("certificate for another host") << Setup::OtherHostCertificate << "localhost" << kNone;
        QTest::newRow("self-signed certificate") << Setup::SelfSignedCertificate << "localhost" << kNone;
        QTest::newRow("test CA unknown to the system store") << Setup::SystemStoreOnly << "localhost" << kNone;
        QTest::newRow("connection refused") << Setup::Refuse << "127.0.0.1" << kNone;
    }
    void wan_outcome() {
        QFETCH(Setup, setup);
        QFETCH(QString, host);
        QFETCH(QString, shown);
        platform::HttpsRequest request = request_to(QStringLiteral("good"), host);
        switch (setup) {
        case Setup::Good: break;
        case Setup::UntilClose:
            // Wine's DecryptMessage answers the server's close_notify with no data instead of
            // SEC_I_CONTEXT_EXPIRED, so Qt never learns that the body has ended.
            if (wine_ca_) QSKIP("under Wine, Schannel does not report the server's close");
            request.path = "/until-close.json";
            break;
        case Setup::OtherHostCertificate: request.port = ports_.value("other"); break;
        case Setup::SelfSignedCertificate: request.port = ports_.value("self"); break;
        case Setup::SystemStoreOnly: request.trusted_ca_pem.clear(); break;
        case Setup::Refuse: request.port = closed_port(); break;
        }

        std::vector<QString> events;  // written by the worker only, read after it joined
        const discovery::IdentityServices services{
            [] { return std::optional<std::string>("desk-07"); },
            [] { return std::optional<std::string>("198.51.100.23"); },
            [&](const std::atomic<bool>& cancel) { return look_up_wan(request, cancel); }};
        const discovery::IdentitySink sink{
            [&](std::string line) { events.push_back("local:" + QString::fromStdString(line)); },
            [&](std::string prefix) { events.push_back("prefix:" + QString::fromStdString(prefix)); },
            [&](std::string line) { events.push_back(QString::fromStdString(line)); }, [&] { events.push_back(kNone); },
            [&] { events.push_back(QStringLiteral("start_scan")); }};
        QVERIFY(run_on_worker([&] { discovery::get_system_info(services, sink, cancel_); }, cancel_));
        QCOMPARE(events, (std::vector<QString>{"local:desk-07 | 198.51.100.23", "prefix:198.51.100.", shown,
                                               QStringLiteral("start_scan")}));
    }

    // A server that takes the connection and never starts TLS: the handshake's wait ends
    // at the idle limit, or as soon as the window's closing flag is set.
    void silent_server_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("idle limit") << false;
        QTest::newRow("cancelled while waiting") << true;
    }
    void silent_server() {
        QFETCH(bool, cancelled);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        platform::HttpsRequest request = request_to(QStringLiteral("good"));
        request.port = silent.serverPort();
        request.idle_timeout = 1000ms;
        if (cancelled) QTimer::singleShot(300, this, [this] { cancel_ = true; });
        std::optional<std::string> body;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run_on_worker([&] { body = platform::https_get(request, &cancel_); }, cancel_));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!body);
        if (cancelled) {
            QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        } else {
            QVERIFY2(elapsed >= 1000 && elapsed < 4000, qPrintable(QString::number(elapsed)));
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpsWindows)
#include "tst_https_windows.moc"
