#include <QtTest>

#include "discovery/mac_vendor.h"
#include "support/mac_vendor_version.h"

using discovery::MacKind;

// Lets MacKind travel through a test column, which stores its values by meta type. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(MacKind)

class MacVendorTest : public QObject {
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void data_version_is_built_in();
};

void MacVendorTest::lookup_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<MacKind>("kind");
    QTest::addColumn<QString>("name");

    // Registry entries that never change once assigned.
    QTest::newRow("MA-L, dashes") << "00-00-0C-12-34-56" << MacKind::known_vendor << "Cisco Systems, Inc";
    QTest::newRow("MA-L, colons, lower case") << "00:1a:11:ab:cd:ef" << MacKind::known_vendor << "Google, Inc.";
    QTest::newRow("MA-L, mixed case") << "00:1A:11:aB:Cd:eF" << MacKind::known_vendor << "Google, Inc.";
    // 20-85-93 is the registry's own MA-L block; its MA-M block B is IOG's.
    QTest::newRow("MA-M refines MA-L") << "20:85:93:B0:00:01" << MacKind::known_vendor << "IOG Products LLC";
    // An MA-M block fixes the first seven hex digits, here 208593B, so it runs from B0-00-00 to
    // BF-FF-FF. This row and the next test both ends.
    QTest::newRow("MA-M block's first address") << "20-85-93-B0-00-00" << MacKind::known_vendor << "IOG Products LLC";
    QTest::newRow("MA-M block's last address") << "20-85-93-BF-FF-FF" << MacKind::known_vendor << "IOG Products LLC";
    QTest::newRow("next MA-M block") << "20:85:93:C0:00:00" << MacKind::known_vendor << "Regloplas AG";
    // 70-B3-D5 likewise; its MA-S block F2F is TELEPLATFORMS'.
    QTest::newRow("MA-S refines MA-L") << "70-b3-d5-f2-f1-23" << MacKind::known_vendor << "TELEPLATFORMS";
    // An MA-S block fixes nine hex digits, here 70B3D5F2F. One address further the prefix is
    // 70B3D5F30, another owner's.
    QTest::newRow("MA-S block's last address") << "70:B3:D5:F2:FF:FF" << MacKind::known_vendor << "TELEPLATFORMS";
    QTest::newRow("next MA-S block") << "70:B3:D5:F3:00:00" << MacKind::known_vendor << "ADE Technology Inc.";

    // The locally administered bit, whatever the rest says (02:... is no vendor's).
    QTest::newRow("private, 02") << "02:AA:BB:CC:DD:07" << MacKind::private_address << "";
    QTest::newRow("private, randomised phone MAC") << "da-a1-19-5e-00-01" << MacKind::private_address << "";
    // This is the Cisco prefix 00:00:0C with bit 0x02 set in the first byte; the bit is decisive,
    // so no vendor is named.
    QTest::newRow("private bit over an assigned OUI") << "02:00:0C:12:34:56" << MacKind::private_address << "";
    // 0xFF includes bit 0x02, so broadcast counts as private. 01:00:5E below has only bit 0x01 set
    // and ends as unknown_vendor.
    QTest::newRow("broadcast") << "FF-FF-FF-FF-FF-FF" << MacKind::private_address << "";
    // A multicast MAC's first 24 bits are never an assignment.
    QTest::newRow("unknown OUI") << "01:00:5E:7F:FF:FA" << MacKind::unknown_vendor << "";

    // "Unknown" is what get_mac_address answers when it finds nothing, so its result can be passed
    // on without a check.
    QTest::newRow("Unknown") << "Unknown" << MacKind::not_a_mac << "";
    QTest::newRow("empty") << "" << MacKind::not_a_mac << "";
    QTest::newRow("five groups") << "00-00-0C-12-34" << MacKind::not_a_mac << "";
    QTest::newRow("seven groups") << "00-00-0C-12-34-56-78" << MacKind::not_a_mac << "";
    QTest::newRow("mixed separators") << "00-00-0C:12:34:56" << MacKind::not_a_mac << "";
    QTest::newRow("other separator") << "00.00.0C.12.34.56" << MacKind::not_a_mac << "";
    QTest::newRow("non-hex digit") << "00-00-0C-12-34-5G" << MacKind::not_a_mac << "";
    QTest::newRow("surrounding space") << " 00-00-0C-12-34-56" << MacKind::not_a_mac << "";
    QTest::newRow("no separators") << "00000C123456" << MacKind::not_a_mac << "";
}

void MacVendorTest::lookup() {
    QFETCH(QString, mac);
    QFETCH(MacKind, kind);
    QFETCH(QString, name);
    const discovery::MacVendor vendor = discovery::lookup_mac_vendor(mac.toStdString());
    QCOMPARE(vendor.kind, kind);
    // The length is passed explicitly, so the name need not end in a zero byte.
    QCOMPARE(QString::fromUtf8(vendor.name.data(), static_cast<qsizetype>(vendor.name.size())), name);
}

void MacVendorTest::data_version_is_built_in() {
    const std::string_view version = mac_vendor_data_version();
    QVERIFY(!version.empty());
    QVERIFY(version != "unknown");
}

QTEST_GUILESS_MAIN(MacVendorTest)
#include "tst_mac_vendor.moc"
