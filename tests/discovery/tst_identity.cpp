// The identity task's logic with fake system calls, and reply bodies turned into WAN lines.
#include <QtTest>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "discovery/identity.h"
#include "platform/qt/wan_lookup.h"

using discovery::WanReply;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(std::optional<WanReply>)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

const std::string kNone = "אין חיבור אינטרנט";

// What the full lookup shows for a reply body: the WAN line, or the no-connection text.
std::string shown_for_body(const std::string& body) {
    const std::optional<WanReply> reply = wan_reply_of(body);
    if (!reply) return kNone;
    return discovery::wan_line_of(*reply).value_or(kNone);
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

WanReply reply_with(std::optional<std::string> ip, std::optional<std::string> org) {
    return WanReply{std::move(ip), std::move(org)};
}
std::optional<std::string> text(std::string value) { return value; }

// Records every service call and sink action in the order they happen.
struct Journal {
    std::vector<std::string> events;

    discovery::IdentityServices services(std::optional<std::string> host, std::optional<std::string> route,
                                         std::optional<WanReply> wan) {
        return {[this, host] {
                    events.push_back("host_name");
                    return host;
                },
                [this, route] {
                    events.push_back("route_probe");
                    return route;
                },
                [this, wan](const std::atomic<bool>&) {
                    events.push_back("wan_lookup");
                    return wan;
                }};
    }

    discovery::IdentitySink sink() {
        return {[this](std::string line, std::string address) {
                    events.push_back("local:" + line);
                    events.push_back("address:" + address);
                },
                [this](std::string prefix) { events.push_back("prefix:" + prefix); },
                [this](std::string line) { events.push_back("wan:" + line); },
                [this] { events.push_back("no_connection"); }, [this] { events.push_back("start_scan"); }};
    }
};

}  // namespace

class IdentityTest : public QObject {
    Q_OBJECT

private slots:
    void scan_prefix_data() {
        QTest::addColumn<QString>("local_ip");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("address") << "198.51.100.23"
                                 << "198.51.100.";
        QTest::newRow("wider than /24 still /24") << "10.1.2.3"
                                                  << "10.1.2.";
        QTest::newRow("fallback") << "127.0.0.1"
                                  << "127.0.0.";
        QTest::newRow("no dot") << "localhost"
                                << ".";
        QTest::newRow("empty") << ""
                               << ".";
        QTest::newRow("only a dot") << "."
                                    << ".";
        QTest::newRow("trailing dot drops the empty field") << "1.2.3.4."
                                                            << "1.2.3.4.";
        QTest::newRow("two fields") << "a.b"
                                    << "a.";
    }
    void scan_prefix() {
        QFETCH(QString, local_ip);
        QFETCH(QString, prefix);
        QCOMPARE(QString::fromStdString(discovery::scan_prefix_of(local_ip.toStdString())), prefix);
    }

    // From the raw body, through the JSON parser, to what the WAN label shows.
    void wan_line_from_body_data() {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<std::string>("shown");
        const std::string ip = "\"ip\":\"203.0.113.7\"";
        const std::string org25 = "AS64500 Example Networks!";  // exactly 25
        QTest::newRow("good reply") << "{" + ip + ",\"org\":\"AS64500 Example\",\"city\":\"X\"}"
                                    << std::string("203.0.113.7 | AS64500 Example");
        QTest::newRow("white space around the object")
            << " \n{" + ip + ",\"org\":\"AS1\"}\n " << std::string("203.0.113.7 | AS1");
        QTest::newRow("org of exactly 25 kept") << "{" + ip + ",\"org\":\"" + org25 + "\"}"
                                                << "203.0.113.7 | " + org25;
        QTest::newRow("org of 26 cut, nothing appended") << "{" + ip + ",\"org\":\"" + org25 + "Z\"}"
                                                         << "203.0.113.7 | " + org25;
        QTest::newRow("long Hebrew org cut by characters, not bytes")
            << "{" + ip + ",\"org\":\"" + repeat("ש", 40) + "\"}"
            << "203.0.113.7 | " + repeat("ש", 25);
        QTest::newRow("non-BMP character as 25th kept whole")
            << "{" + ip + ",\"org\":\"" + repeat("a", 24) + "\\ud83d\\ude00tail\"}"
            << "203.0.113.7 | " + repeat("a", 24) + "\U0001F600";
        QTest::newRow("non-BMP character as 26th dropped whole")
            << "{" + ip + ",\"org\":\"" + repeat("a", 25) + "\U0001F600\"}"
            << "203.0.113.7 | " + repeat("a", 25);
        QTest::newRow("non-BMP characters count one each")
            << "{" + ip + ",\"org\":\"" + repeat("\U0001F600", 30) + "\"}"
            << "203.0.113.7 | " + repeat("\U0001F600", 25);
        QTest::newRow("code points, not graphemes") << "{" + ip + ",\"org\":\"" + repeat("e", 24) + "e\u0301x\"}"
                                                    << "203.0.113.7 | " + repeat("e", 25);
        QTest::newRow("IPv6 ip shown whole")
            << std::string("{\"ip\":\"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\",\"org\":\"AS1\"}")
            << std::string("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff | AS1");
        QTest::newRow("escaped controls become spaces")
            << std::string(R"({"ip":"203.0.113.7\n\u0000","org":"A\r\nB\u2028C\u202eD\u0085"})")
            << std::string("203.0.113.7   | A  B C D ");
        QTest::newRow("900 KB ip cut to 45")
            << "{\"ip\":\"" + repeat("\\n", 300000) + repeat("7", 300000) + "\",\"org\":\"AS1\"}"
            << std::string(45, ' ') + " | AS1";
        QTest::newRow("empty org text") << "{" + ip + ",\"org\":\"\"}" << std::string("203.0.113.7 | ");
        QTest::newRow("escapes decoded") << "{" + ip + ",\"org\":\"A\\\"B\\\\C\\u05e9\"}"
                                         << std::string("203.0.113.7 | A\"B\\Cש");
        // A reply came, so the line is shown; the address is just left blank.
        QTest::newRow("ip missing") << std::string("{\"org\":\"AS1\"}") << std::string(" | AS1");
        QTest::newRow("ip null") << std::string("{\"ip\":null,\"org\":\"AS1\"}") << std::string(" | AS1");
        QTest::newRow("ip number") << std::string("{\"ip\":3405803783,\"org\":\"AS1\"}") << std::string(" | AS1");
        QTest::newRow("ip array") << std::string("{\"ip\":[\"203.0.113.7\"],\"org\":\"AS1\"}") << std::string(" | AS1");

        QTest::newRow("org missing (error object)") << std::string("{\"error\":{\"title\":\"Rate limit\"}}") << kNone;
        QTest::newRow("org missing, ip present") << "{" + ip + "}" << kNone;
        QTest::newRow("org null") << "{" + ip + ",\"org\":null}" << kNone;
        QTest::newRow("org number") << "{" + ip + ",\"org\":64500}" << kNone;
        QTest::newRow("org true") << "{" + ip + ",\"org\":true}" << kNone;
        QTest::newRow("org false") << "{" + ip + ",\"org\":false}" << kNone;
        QTest::newRow("org object") << "{" + ip + ",\"org\":{\"name\":\"AS1\"}}" << kNone;
        QTest::newRow("org array") << "{" + ip + ",\"org\":[\"AS1\"]}" << kNone;
        QTest::newRow("org only nested deeper") << "{" + ip + ",\"asn\":{\"org\":\"AS1\"}}" << kNone;
        QTest::newRow("org key differs in case") << "{" + ip + ",\"Org\":\"AS1\"}" << kNone;

        QTest::newRow("empty body") << std::string() << kNone;
        QTest::newRow("HTML") << std::string("<html><body>Bad gateway</body></html>") << kNone;
        QTest::newRow("JSON array") << "[{" + ip + ",\"org\":\"AS1\"}]" << kNone;
        QTest::newRow("JSON string") << std::string("\"203.0.113.7 | AS1\"") << kNone;
        QTest::newRow("JSON number") << std::string("42") << kNone;
        QTest::newRow("JSON null") << std::string("null") << kNone;
        QTest::newRow("object cut short") << "{" + ip + ",\"org\":\"AS1" << kNone;
        QTest::newRow("garbage after the object") << "{" + ip + ",\"org\":\"AS1\"} trailing" << kNone;
        QTest::newRow("invalid UTF-8") << "{" + ip + ",\"org\":\"AS\xff\xfe\"}" << kNone;
        QTest::newRow("nested very deeply") << repeat("[", 100000) << kNone;
    }
    void wan_line_from_body() {
        QFETCH(std::string, body);
        QFETCH(std::string, shown);
        QCOMPARE(QString::fromStdString(shown_for_body(body)), QString::fromStdString(shown));
    }

    // Whatever "ip" and "org" hold, the line stays one line and short: the same rule for
    // both, with ip cut at 45 code points (the longest textual IPv6 address), org at 25.
    void wan_line_is_one_short_line_data() {
        QTest::addColumn<std::string>("value");
        QTest::addColumn<std::string>("as_ip");
        QTest::addColumn<std::string>("as_org");
        const auto same = [](const char* name, const std::string& text, const std::string& shown) {
            QTest::newRow(name) << text << shown << shown;
        };
        same("line feed", "a\nb", "a b");
        same("CR LF: one space each", "a\r\nb", "a  b");
        same("tab, vertical tab, form feed", "a\tb\vc\fd", "a b c d");
        same("NUL", std::string("a\0b", 3), "a b");
        same("C0 and DEL bounds; space and tilde kept", "\x01\x1f \x7e\x7f", "   ~ ");
        same("C1 controls; no-break space kept", "a\u0080\u0085\u009f\u00a0b", "a   \u00a0b");
        same("line and paragraph separators", "a\u2028b\u2029c", "a b c");
        same("bidi embeddings, pop and overrides", "\u202a\u202b\u202c\u202d\u202ex", "     x");
        same("bidi isolates", "\u2066\u2067\u2068\u2069x", "    x");
        same("neighbours and direction marks kept", "\u2027\u202f\u2065\u206a\u200e\u200f\u061c",
             "\u2027\u202f\u2065\u206a\u200e\u200f\u061c");
        same("Hebrew kept", "ארגון", "ארגון");
        same("empty", "", "");
        same("malformed UTF-8 as U+FFFD",
             "a\xff"
             "b",
             "a\ufffdb");
        QTest::newRow("20,000 line feeds") << repeat("\n", 20000) << std::string(45, ' ') << std::string(25, ' ');
        QTest::newRow("a control counts as one code point")
            << repeat("\n", 1) + repeat("y", 50) << repeat(" ", 1) + repeat("y", 44)
            << repeat(" ", 1) + repeat("y", 24);
        QTest::newRow("longest IPv6 text, 45, kept whole as ip")
            << std::string("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255")
            << std::string("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255") << std::string("ffff:ffff:ffff:ffff:ffff:");
        QTest::newRow("46 cut to 45") << repeat("x", 46) << repeat("x", 45) << repeat("x", 25);
        QTest::newRow("non-BMP characters count one each")
            << repeat("\U0001F600", 50) << repeat("\U0001F600", 45) << repeat("\U0001F600", 25);
        QTest::newRow("900 KB") << repeat("9", 900 * 1024) << repeat("9", 45) << repeat("9", 25);
    }
    void wan_line_is_one_short_line() {
        QFETCH(std::string, value);
        QFETCH(std::string, as_ip);
        QFETCH(std::string, as_org);
        const auto shown = [](const WanReply& reply) {
            return QString::fromStdString(discovery::wan_line_of(reply).value_or(kNone));
        };
        QCOMPARE(shown(reply_with(value, text("AS1"))), QString::fromStdString(as_ip + " | AS1"));
        QCOMPARE(shown(reply_with(text("203.0.113.7"), value)), QString::fromStdString("203.0.113.7 | " + as_org));
    }

    // Each JSON kind of a member: only text is taken, as it is; every other kind is none.
    void reply_members_data() {
        QTest::addColumn<std::string>("value");  // the member's JSON text; empty: no member
        QTest::addColumn<std::optional<std::string>>("taken");
        QTest::newRow("text") << std::string(R"("text")") << std::optional<std::string>("text");
        QTest::newRow("empty text") << std::string(R"("")") << std::optional<std::string>("");
        QTest::newRow("number") << std::string("1.5") << std::optional<std::string>();
        QTest::newRow("true") << std::string("true") << std::optional<std::string>();
        QTest::newRow("false") << std::string("false") << std::optional<std::string>();
        QTest::newRow("null") << std::string("null") << std::optional<std::string>();
        QTest::newRow("array") << std::string(R"(["text"])") << std::optional<std::string>();
        QTest::newRow("object, not flattened")
            << std::string(R"({"ip":"inner","org":"inner"})") << std::optional<std::string>();
        QTest::newRow("missing") << std::string() << std::optional<std::string>();
    }
    void reply_members() {
        QFETCH(std::string, value);
        QFETCH(std::optional<std::string>, taken);
        for (const std::string name : {"ip", "org"}) {
            const std::string member = value.empty() ? std::string() : "\"" + name + "\":" + value + ",";
            const auto reply = wan_reply_of("{" + member + R"("other":"x","s":"text"})");
            QVERIFY(reply);
            QCOMPARE(name == "ip" ? reply->ip : reply->org, taken);
            QCOMPARE(name == "ip" ? reply->org : reply->ip, std::optional<std::string>());  // others ignored
        }
    }

    void reply_of_members() {
        auto reply = wan_reply_of(R"({"org":"AS1","other":"x"})");
        QVERIFY(reply);
        QCOMPARE(reply->ip, std::optional<std::string>());
        QCOMPARE(reply->org, std::optional<std::string>("AS1"));

        reply = wan_reply_of(R"({"ip":null,"org":"AS1","other":"x"})");
        QVERIFY(reply);
        QCOMPARE(reply->ip, std::optional<std::string>());
        QVERIFY(!wan_reply_of(R"(["org"])"));
    }

    void system_info_sequence_data() {
        QTest::addColumn<std::optional<std::string>>("host");
        QTest::addColumn<std::optional<std::string>>("route");
        QTest::addColumn<std::optional<WanReply>>("wan");
        QTest::addColumn<std::vector<std::string>>("events");
        const auto good = reply_with(text("203.0.113.7"), text("AS64500 Example"));
        const std::optional<std::string> host = "desk-07";

        QTest::newRow("all steps succeed")
            << host << std::optional<std::string>("198.51.100.23") << std::optional<WanReply>(good)
            << std::vector<std::string>{
                   "host_name",          "route_probe", "local:desk-07 | 198.51.100.23",     "address:198.51.100.23",
                   "prefix:198.51.100.", "wan_lookup",  "wan:203.0.113.7 | AS64500 Example", "start_scan"};
        QTest::newRow("no route falls back to loopback")
            << host << std::optional<std::string>() << std::optional<WanReply>(good)
            << std::vector<std::string>{
                   "host_name",       "route_probe", "local:desk-07 | 127.0.0.1",         "address:127.0.0.1",
                   "prefix:127.0.0.", "wan_lookup",  "wan:203.0.113.7 | AS64500 Example", "start_scan"};
        QTest::newRow("no WAN reply") << host << std::optional<std::string>("198.51.100.23")
                                      << std::optional<WanReply>()
                                      << std::vector<std::string>{"host_name",
                                                                  "route_probe",
                                                                  "local:desk-07 | 198.51.100.23",
                                                                  "address:198.51.100.23",
                                                                  "prefix:198.51.100.",
                                                                  "wan_lookup",
                                                                  "no_connection",
                                                                  "start_scan"};
        QTest::newRow("reply without text org")
            << host << std::optional<std::string>() << std::optional<WanReply>(reply_with(text("203.0.113.7"), {}))
            << std::vector<std::string>{"host_name",         "route_probe",     "local:desk-07 | 127.0.0.1",
                                        "address:127.0.0.1", "prefix:127.0.0.", "wan_lookup",
                                        "no_connection",     "start_scan"};
        QTest::newRow("host name as reported, even odd")
            << std::optional<std::string>("Desk 07.corp") << std::optional<std::string>("nodots")
            << std::optional<WanReply>()
            << std::vector<std::string>{"host_name",      "route_probe", "local:Desk 07.corp | nodots",
                                        "address:nodots", "prefix:.",    "wan_lookup",
                                        "no_connection",  "start_scan"};
        QTest::newRow("host name fails: nothing else")
            << std::optional<std::string>() << std::optional<std::string>("198.51.100.23")
            << std::optional<WanReply>(good) << std::vector<std::string>{"host_name"};
    }
    void system_info_sequence() {
        QFETCH(std::optional<std::string>, host);
        QFETCH(std::optional<std::string>, route);
        QFETCH(std::optional<WanReply>, wan);
        QFETCH(std::vector<std::string>, events);
        Journal journal;
        const std::atomic<bool> cancel{false};
        discovery::get_system_info(journal.services(host, route, wan), journal.sink(), cancel);
        QCOMPARE(journal.events, events);
    }

    // The window's closing flag reaches the WAN lookup, the very flag and not a copy.
    void system_info_hands_the_cancel_flag_to_the_wan_lookup() {
        Journal journal;
        discovery::IdentityServices services = journal.services("desk-07", std::nullopt, std::nullopt);
        std::atomic<bool> closing{false};
        const std::atomic<bool>* handed = nullptr;
        services.wan_lookup = [&](const std::atomic<bool>& cancel) {
            handed = &cancel;
            return std::optional<WanReply>();
        };
        discovery::get_system_info(services, journal.sink(), closing);
        QCOMPARE(handed, &closing);
    }

    // Unset services and actions are skipped rather than thrown on.
    void system_info_with_missing_callbacks() {
        Journal journal;
        discovery::IdentityServices services = journal.services("desk-07", std::nullopt, std::nullopt);
        services.route_probe = nullptr;
        services.wan_lookup = nullptr;
        discovery::IdentitySink sink = journal.sink();
        sink.set_prefix = nullptr;
        const std::atomic<bool> cancel{false};
        discovery::get_system_info(services, sink, cancel);
        QCOMPARE(journal.events, (std::vector<std::string>{"host_name", "local:desk-07 | 127.0.0.1",
                                                           "address:127.0.0.1", "no_connection", "start_scan"}));

        const std::size_t events_before = journal.events.size();
        discovery::get_system_info({}, journal.sink(), cancel);
        QCOMPARE(journal.events.size(), events_before);
    }
};

QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_identity.moc"
