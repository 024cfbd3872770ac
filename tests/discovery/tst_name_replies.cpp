// The NetBIOS and mDNS questions and the strict readers of their replies, hostile ones too.
#include <QtTest>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/name_replies.h"

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint16_t kId = 0x4A2F;

struct Packet {
    Bytes bytes;
    Packet& u8(unsigned value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Packet& u16(unsigned value) { return u8(value >> 8).u8(value & 0xFF); }
    Packet& u32(unsigned value) { return u16(value >> 16).u16(value & 0xFFFF); }
    Packet& raw(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Packet& header(unsigned id, unsigned flags, unsigned questions, unsigned answers) {
        return u16(id).u16(flags).u16(questions).u16(answers).u16(0).u16(0);
    }
    // A dotted name as labels, ended by the root label.
    Packet& name(const std::string& dotted) {
        std::size_t start = 0;
        while (start < dotted.size()) {
            std::size_t end = dotted.find('.', start);
            if (end == std::string::npos) end = dotted.size();
            u8(static_cast<unsigned>(end - start)).raw(dotted.substr(start, end - start));
            start = end + 1;
        }
        return u8(0);
    }
    Packet& pointer(unsigned offset) { return u16(0xC000 | offset); }
};

// The encoded wildcard name of a node status question, as a node status reply repeats it.
Packet& wildcard(Packet& p) {
    p.u8(32).raw("CK");
    for (int i = 0; i < 15; ++i) p.raw("AA");
    return p.u8(0);
}

struct NameEntry {
    std::string name;  // padded with spaces to 15
    unsigned suffix;
    unsigned flags;
};
constexpr unsigned kUnique = 0x0400;  // active
constexpr unsigned kGroup = 0x8400;   // group, active

// A node status response as Samba and Windows send it: the wildcard name, NBSTAT, IN, a
// TTL of 0, the names and six bytes of statistics that stand for the rest.
Bytes status_reply(const std::vector<NameEntry>& names, unsigned id = kId, unsigned flags = 0x8400) {
    Packet p;
    p.header(id, flags, 0, 1);
    wildcard(p).u16(0x0021).u16(0x0001).u32(0);
    p.u16(static_cast<unsigned>(1 + names.size() * 18 + 6)).u8(static_cast<unsigned>(names.size()));
    for (const NameEntry& entry : names) {
        std::string field = entry.name;
        field.resize(15, ' ');
        p.raw(field).u8(entry.suffix).u16(entry.flags);
    }
    return p.raw(std::string(6, '\x02')).bytes;
}

const std::vector<NameEntry> kDesktop{{"DESKTOP-7Q2K9LM", 0x00, kUnique},
                                      {"WORKGROUP", 0x00, kGroup},
                                      {"DESKTOP-7Q2K9LM", 0x20, kUnique},
                                      {"WORKGROUP", 0x1E, kGroup}};

constexpr auto kReverse = "7.2.0.192.in-addr.arpa";

// A legacy unicast reply as RFC 6762, 6.7 asks: the question repeated, the answer's owner
// a pointer to it, the cache-flush bit set in the class.
Bytes pointer_reply(const std::string& target, unsigned id = kId, const std::string& owner = kReverse) {
    Packet p;
    p.header(id, 0x8400, 1, 1).name(owner).u16(12).u16(1);
    Packet rdata;
    rdata.name(target);
    return p.pointer(12)
        .u16(12)
        .u16(0x8001)
        .u32(10)
        .u16(static_cast<unsigned>(rdata.bytes.size()))
        .raw(std::string(rdata.bytes.begin(), rdata.bytes.end()))
        .bytes;
}

}  // namespace

class NameRepliesTest : public QObject {
    Q_OBJECT
private slots:
    void questions();
    void reverse_pointer_name_data();
    void reverse_pointer_name();
    void node_status_data();
    void node_status();
    void pointer_data();
    void pointer();
};

void NameRepliesTest::questions() {
    // RFC 1002, 4.2.17: the wildcard name "*", NBSTAT, IN; no broadcast, no recursion.
    Packet status;
    status.header(kId, 0, 1, 0);
    wildcard(status).u16(0x0021).u16(0x0001);
    QCOMPARE(discovery::netbios_status_query(kId), status.bytes);
    QCOMPARE(discovery::netbios_status_query(kId).size(), std::size_t{50});

    Packet query;
    query.header(kId, 0, 1, 0).name(kReverse).u16(12).u16(1);
    QCOMPARE(discovery::mdns_pointer_query(kId, kReverse), query.bytes);
    // A reply to it is read back.
    QCOMPARE(discovery::read_mdns_pointer(pointer_reply("MacBook-Air.local"), kId, kReverse),
             std::optional<std::string>("MacBook-Air.local"));
}

void NameRepliesTest::reverse_pointer_name_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");  // empty: none
    QTest::newRow("documentation address") << "192.0.2.7" << kReverse;
    QTest::newRow("extremes") << "0.0.0.255"
                              << "255.0.0.0.in-addr.arpa";
    QTest::newRow("three parts") << "192.0.2"
                                 << "";
    QTest::newRow("five parts") << "192.0.2.7.1"
                                << "";
    QTest::newRow("part over 255") << "192.0.2.256"
                                   << "";
    QTest::newRow("empty part") << "192..2.7"
                                << "";
    QTest::newRow("trailing dot") << "192.0.2.7."
                                  << "";
    QTest::newRow("four digits") << "192.0.2.0007"
                                 << "";
    QTest::newRow("a name") << "nas.lan"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void NameRepliesTest::reverse_pointer_name() {
    QFETCH(QString, address);
    QFETCH(QString, name);
    const std::optional<std::string> got = discovery::reverse_pointer_name(address.toStdString());
    QCOMPARE(got.has_value(), !name.isEmpty());
    if (got) QCOMPARE(QString::fromStdString(*got), name);
}

void NameRepliesTest::node_status_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("reply");
    QTest::addColumn<bool>("read");  // false: no reply to this question at all
    QTest::addColumn<QString>("workstation");
    QTest::addColumn<QString>("workgroup");
    const auto row = [](const char* name, const Bytes& reply, bool read, const char* workstation = "",
                        const char* workgroup = "") {
        QTest::newRow(name) << reply << read << workstation << workgroup;
    };
    row("Windows PC", status_reply(kDesktop), true, "DESKTOP-7Q2K9LM", "WORKGROUP");
    row("group first", status_reply({kDesktop[1], kDesktop[0]}), true, "DESKTOP-7Q2K9LM", "WORKGROUP");
    row("no workgroup", status_reply({kDesktop[0]}), true, "DESKTOP-7Q2K9LM", "");
    row("only a server name <20>", status_reply({kDesktop[2]}), true, "", "");
    row("no names", status_reply({}), true, "", "");
    row("first of two unique names", status_reply({{"FIRST", 0, kUnique}, {"SECOND", 0, kUnique}}), true, "FIRST", "");
    row("padded with NULs", status_reply({{std::string("NAS\0\0\0\0\0\0\0\0\0\0\0\0", 15), 0, kUnique}}), true, "NAS",
        "");
    row("space inside", status_reply({{"MY PC", 0, kUnique}}), true, "MY PC", "");
    row("control byte: left out", status_reply({{"EVIL\x1b[2J", 0, kUnique}, kDesktop[1]}), true, "", "WORKGROUP");
    row("byte above ASCII: left out", status_reply({{"\xD7\xA9\xD7\x9D", 0, kUnique}}), true, "", "");
    row("all spaces: left out", status_reply({{"", 0, kUnique}}), true, "", "");
    row("in conflict: left out", status_reply({{"TAKEN", 0, kUnique | 0x0800}, {"MINE", 0, kUnique}}), true, "MINE",
        "");
    row("being released: left out", status_reply({{"GOING", 0, kUnique | 0x1000}}), true, "", "");

    row("wrong transaction id", status_reply(kDesktop, kId + 1), false);
    row("a query, not a response", status_reply(kDesktop, kId, 0x0000), false);
    row("error code", status_reply(kDesktop, kId, 0x8403), false);
    row("other opcode", status_reply(kDesktop, kId, 0x8400 | (5 << 11)), false);
    row("empty", {}, false);
    const Bytes whole = status_reply(kDesktop);
    row("header only", Bytes(whole.begin(), whole.begin() + 12), false);
    row("cut in the name", Bytes(whole.begin(), whole.begin() + 30), false);
    row("cut before the count", Bytes(whole.begin(), whole.begin() + 56), false);
    // The statistics are six bytes here: cutting them and half of the last name leaves the
    // count of names larger than the data holds.
    row("cut in the names", Bytes(whole.begin(), whole.end() - 15), false);
    Bytes too_many = whole;
    too_many[56] = 200;  // 200 names claimed, 4 there
    row("more names claimed than sent", too_many, false);
    Bytes long_data = whole;
    long_data[55] = 0xFF;  // RDLENGTH past the end
    row("data length past the end", long_data, false);
    Bytes no_answer = whole;
    no_answer[7] = 0;
    row("no answer", no_answer, false);
    Bytes question = whole;
    question[5] = 1;
    row("a question in a response", question, false);
    Bytes other_type = whole;
    other_type[47] = 0x20;  // NB instead of NBSTAT
    row("other record type", other_type, false);

    // The owner name compressed, as a pointer to itself: a loop.
    Packet loop;
    loop.header(kId, 0x8400, 0, 1).pointer(12).u16(0x21).u16(1).u32(0).u16(1).u8(0);
    row("owner name pointing at itself", loop.bytes, false);
}

void NameRepliesTest::node_status() {
    QFETCH(std::vector<std::uint8_t>, reply);
    QFETCH(bool, read);
    QFETCH(QString, workstation);
    QFETCH(QString, workgroup);
    const std::optional<discovery::NetbiosNames> names = discovery::read_netbios_status(reply, kId);
    QCOMPARE(names.has_value(), read);
    if (!names) return;
    QCOMPARE(QString::fromStdString(names->workstation.value_or("")), workstation);
    QCOMPARE(QString::fromStdString(names->workgroup.value_or("")), workgroup);
    QCOMPARE(names->workstation.has_value(), !workstation.isEmpty());
}

void NameRepliesTest::pointer_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("reply");
    QTest::addColumn<std::optional<std::string>>("name");
    const auto row = [](const char* title, const Bytes& reply, std::optional<std::string> name) {
        QTest::newRow(title) << reply << name;
    };
    row("avahi's answer", pointer_reply("MacBook-Air.local"), "MacBook-Air.local");
    row("owner in capitals", pointer_reply("nas.local", kId, "7.2.0.192.IN-ADDR.ARPA"), "nas.local");
    row("label with a dot and a break",
        pointer_reply(std::string("a\xE2\x80\xA8"
                                  "b.local")),
        std::string("a\xE2\x80\xA8"
                    "b.local"));  // read as it is; cleaned for the tooltip later
    row("wrong transaction id", pointer_reply("MacBook-Air.local", kId ^ 1), std::nullopt);
    row("the record of another address", pointer_reply("other.local", kId, "8.2.0.192.in-addr.arpa"), std::nullopt);

    // Without the question, an address record before the pointer record.
    Packet two;
    two.header(kId, 0x8400, 0, 2).name("nas.local").u16(1).u16(0x8001).u32(10).u16(4).u32(0xC0000207);
    two.name(kReverse).u16(12).u16(1).u32(10).u16(2).pointer(12);
    row("pointer to an earlier name", two.bytes, "nas.local");

    Packet not_response;
    not_response.header(kId, 0x0000, 1, 0).name(kReverse).u16(12).u16(1);
    row("a query, not a response", not_response.bytes, std::nullopt);
    const Bytes good = pointer_reply("MacBook-Air.local");
    for (const std::size_t cut : {std::size_t{5}, std::size_t{20}, std::size_t{40}, good.size() - 1})
        row(qPrintable(QString("cut to %1 bytes").arg(cut)), Bytes(good.begin(), good.begin() + cut), std::nullopt);
    Bytes short_data = good;
    short_data[good.size() - 20] = 4;  // RDLENGTH: the name runs on past its data
    row("name longer than its data", short_data, std::nullopt);

    Packet forward;
    forward.header(kId, 0x8400, 0, 1).pointer(40).u16(12).u16(1).u32(10).u16(2).pointer(12);
    forward.name(kReverse);
    row("pointer forward", forward.bytes, std::nullopt);
    Packet loop;
    loop.header(kId, 0x8400, 0, 1).name(kReverse).u16(12).u16(1).u32(10).u16(2);
    loop.pointer(static_cast<unsigned>(loop.bytes.size()));
    row("target pointing at itself", loop.bytes, std::nullopt);
    Packet reserved;
    reserved.header(kId, 0x8400, 0, 1).name(kReverse).u16(12).u16(1).u32(10).u16(2).u16(0x4000);
    row("reserved label kind", reserved.bytes, std::nullopt);
    // 5 labels of 63 bytes: 321 bytes, over the 255 a name may have.
    std::string long_name;
    for (int i = 0; i < 5; ++i) long_name += std::string(63, 'a' + i) + (i < 4 ? "." : "");
    row("name over 255 bytes", pointer_reply(long_name), std::nullopt);
    row("empty target", pointer_reply(""), std::nullopt);
    Packet claims_more;
    claims_more.header(kId, 0x8400, 0, 40).name(kReverse).u16(1).u16(1).u32(10).u16(4).u32(0);
    row("more answers claimed than sent", claims_more.bytes, std::nullopt);
}

void NameRepliesTest::pointer() {
    QFETCH(std::vector<std::uint8_t>, reply);
    QFETCH(std::optional<std::string>, name);
    QCOMPARE(discovery::read_mdns_pointer(reply, kId, kReverse), name);
}

QTEST_APPLESS_MAIN(NameRepliesTest)
#include "tst_name_replies.moc"
