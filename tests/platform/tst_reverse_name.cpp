#include <QtTest>

#include "platform/name_lookup.h"

#ifndef _WIN32
#include <QFile>

#include "support/own_netns.h"

namespace {

QString name_of(const char* address) {
    const std::optional<std::string> name = platform::reverse_name(address);
    return name ? QString::fromStdString(*name) : QString();
}

}  // namespace
#endif

class ReverseNameTest : public QObject {
    Q_OBJECT
private slots:
#ifndef _WIN32
    void initTestCase();
    void names_data();
    void names();
#else
    void whatever_wine_gives();
#endif
    void not_an_ipv4_address_data();
    void not_an_ipv4_address();
};

#ifndef _WIN32

void ReverseNameTest::initTestCase() {
    if (!own_netns::isolated()) QSKIP(own_netns::kNotIsolated);
    // An address without a name in the hosts file goes on to DNS: with no route in this
    // namespace, that query cannot leave it.
    QFile routes(QStringLiteral("/proc/net/route"));
    QVERIFY(routes.open(QIODevice::ReadOnly));
    QCOMPARE(routes.readAll().count('\n'), 1);  // the heading alone
    QVERIFY2(own_netns::own_etc_file("hosts", "127.0.0.1 localhost\n127.0.0.2 printer.lab printer\n"),
             "needs a mount namespace of its own for its /etc/hosts");
}

void ReverseNameTest::names_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("loopback") << "127.0.0.1"
                              << "localhost";
    QTest::newRow("first name of a hosts line") << "127.0.0.2"
                                                << "printer.lab";
    // NI_NAMEREQD: no name is none, not the address given back as text.
    QTest::newRow("no name") << "127.0.0.3"
                             << "";
    QTest::newRow("no name, beyond loopback") << "198.51.100.77"
                                              << "";
}

void ReverseNameTest::names() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(name_of(address.toUtf8().constData()), expected);
}

#else

// Wine hands the lookup to the Linux resolver of the loopback-only namespace it runs in:
// loopback may be named, from its hosts file or as the machine, or not.
void ReverseNameTest::whatever_wine_gives() {
    const std::optional<std::string> name = platform::reverse_name("127.0.0.1");
    qInfo("127.0.0.1 is named %s", name ? name->c_str() : "nothing");
    if (name) QVERIFY(!name->empty());
}

#endif

void ReverseNameTest::not_an_ipv4_address_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a name") << QByteArray("localhost");
    QTest::newRow("IPv6") << QByteArray("::1");
    QTest::newRow("three parts") << QByteArray("127.0.1");
    QTest::newRow("part too large") << QByteArray("127.0.0.256");
    QTest::newRow("NUL inside") << QByteArray("127.0.0.1\0x", 11);
}

void ReverseNameTest::not_an_ipv4_address() {
    QFETCH(QByteArray, address);
    QCOMPARE(platform::reverse_name(address.toStdString()), std::nullopt);
}

int main(int argc, char** argv) {
#ifndef _WIN32
    own_netns::enter_private_mounts();  // before any thread, so that all of them share it
#endif
    QCoreApplication app(argc, argv);
    ReverseNameTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_reverse_name.moc"
