// The name service: names cleaned for showing, and a resolver that hangs never costs more
// than the pool's threads, never asks an address twice at once, and never holds up the end.
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "discovery/name_service.h"
#include "support/gate.h"

Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

using namespace std::chrono_literals;

// A reverse lookup that answers from a table once the test lets it, or never. The
// service's threads outlive a service, so they hold this by a shared pointer.
struct FakeResolver {
    std::mutex mutex;
    std::map<std::string, std::string> names;
    std::map<std::string, int> asked;
    int running = 0;
    int most_running = 0;
    Gate release;
    std::atomic<int> finished{0};

    void set_name(const std::string& address, const std::string& name) {
        const std::lock_guard lock(mutex);
        names[address] = name;
    }
    int times_asked(const std::string& address) {
        const std::lock_guard lock(mutex);
        return asked[address];
    }
    int total_asked() {
        const std::lock_guard lock(mutex);
        int total = 0;
        for (const auto& [address, count] : asked) total += count;
        return total;
    }
    static std::function<std::optional<std::string>(const std::string&)> lookup(std::shared_ptr<FakeResolver> self) {
        return [self](const std::string& address) -> std::optional<std::string> {
            std::optional<std::string> name;
            {
                const std::lock_guard lock(self->mutex);
                ++self->asked[address];
                self->most_running = std::max(self->most_running, ++self->running);
                if (const auto found = self->names.find(address); found != self->names.end()) name = found->second;
            }
            self->release.wait();
            {
                const std::lock_guard lock(self->mutex);
                --self->running;
            }
            ++self->finished;
            return name;
        };
    }
};

struct Heard {
    std::mutex mutex;
    std::multiset<std::string> addresses;
    std::size_t count(const std::string& address) {
        const std::lock_guard lock(mutex);
        return addresses.count(address);
    }
};

struct Fixture {
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::unique_ptr<discovery::NameService> service;

    explicit Fixture(std::chrono::milliseconds give_up = 2s, discovery::ThreadStarter start = {}) {
        discovery::NameLookups lookups;
        lookups.reverse_dns = FakeResolver::lookup(resolver);
        lookups.give_up = give_up;
        lookups.start_thread = std::move(start);
        service = std::make_unique<discovery::NameService>(std::move(lookups), [heard = heard](const std::string& a) {
            const std::lock_guard lock(heard->mutex);
            heard->addresses.insert(a);
        });
    }
    ~Fixture() {
        resolver->release.open();
        service.reset();
    }
};

std::string host(int number) { return "192.0.2." + std::to_string(number); }

}  // namespace

class NameServiceTest : public QObject {
    Q_OBJECT
private slots:
    void shown_name_data();
    void shown_name();
    void name_in_time_is_known();
    void hung_resolver_costs_the_pool_only();
    void one_lookup_per_address_across_sweeps();
    void forget_drops_what_was_known();
    void no_thread_to_be_had();
    void end_does_not_wait_for_a_hung_resolver();
};

void NameServiceTest::shown_name_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");  // empty: not shown
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("plain") << "nas.home.lan"
                           << "nas.home.lan";
    QTest::newRow("markup stays text") << "<b>x</b>"
                                       << "<b>x</b>";
    // A line or paragraph break would start a row of its own.
    QTest::newRow("line separator faking the router's row")
        << QString::fromUtf8("pc\u2028נתב (שער ברירת מחדל)") << QString::fromUtf8("pc נתב (שער ברירת מחדל)");
    QTest::newRow("paragraph separator first")
        << QString::fromUtf8("\u2029המחשב הזה") << QString::fromUtf8("המחשב הזה");
    QTest::newRow("newline") << "a\nb"
                             << "a b";
    QTest::newRow("right-to-left override") << QString::fromUtf8("evil\u202egnp.exe") << "evil gnp.exe";
    QTest::newRow("isolates") << QString::fromUtf8("a\u2066b\u2067c\u2068d\u2069e") << "a b c d e";
    QTest::newRow("embeddings") << QString::fromUtf8("a\u202ab\u202bc\u202cd\u202de") << "a b c d e";
    QTest::newRow("escape and backspace") << "a\x1b[31mb\bc"
                                          << "a [31mb c";
    QTest::newRow("C1 control") << QString::fromUtf8("a\u0085b") << "a b";
    QTest::newRow("delete") << "a\x7f"
                            << "a";
    QTest::newRow("white space around") << "  nas \t"
                                        << "nas";
    QTest::newRow("only controls") << "\n\r\x1b"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("63 characters") << QString(63, 'a') << QString(63, 'a');
    QTest::newRow("64 characters") << QString(64, 'a') << QString(63, 'a') + ellipsis;
    QTest::newRow("253 characters") << QString(253, 'a') << QString(63, 'a') + ellipsis;
    QTest::newRow("Hebrew counts characters, not bytes")
        << QString(70, QChar(0x05D0)) << QString(63, QChar(0x05D0)) + ellipsis;
    QTest::newRow("cut after the white space went") << "  " + QString(63, 'a') + "  " << QString(63, 'a');
    QTest::newRow("IPv4 address") << "192.168.77.1"
                                  << "";
    QTest::newRow("IPv4 address, root dot") << "192.168.77.1."
                                            << "";
    QTest::newRow("IPv4 address behind a break") << "\n192.168.77.1"
                                                 << "";
    QTest::newRow("dotted digits beyond 255") << "999.1.1.1"
                                              << "";
    QTest::newRow("MAC with dashes") << "02-77-00-00-00-01"
                                     << "";
    QTest::newRow("MAC with colons, lower case") << "02:77:0a:bc:00:01"
                                                 << "";
    QTest::newRow("MAC in dotted groups") << "0277.0000.0001"
                                          << "";
    QTest::newRow("address inside a name") << "192.168.77.1.nip.io"
                                           << "192.168.77.1.nip.io";
    QTest::newRow("three parts") << "10.1.2"
                                 << "10.1.2";
    QTest::newRow("five MAC groups") << "02-77-00-00-00"
                                     << "02-77-00-00-00";
    QTest::newRow("mixed MAC separators") << "02-77:00-00:00-01"
                                          << "02-77:00-00:00-01";
    QTest::newRow("Windows name") << "DESKTOP-7Q2K9LM"
                                  << "DESKTOP-7Q2K9LM";
}

void NameServiceTest::shown_name() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    const std::optional<std::string> got = discovery::shown_name(raw.toStdString());
    QCOMPARE(got.has_value(), !shown.isEmpty());
    if (got) QCOMPARE(QString::fromStdString(*got), shown);
    // Bytes that are not UTF-8 show as U+FFFD.
    QCOMPARE(discovery::shown_name("a\xff"), std::optional<std::string>("a\xEF\xBF\xBD"));
}

void NameServiceTest::name_in_time_is_known() {
    Fixture f;
    f.resolver->set_name(host(7), "nas\u2028.lan");
    f.resolver->release.open();
    QCOMPARE(f.service->known_name(host(7)), std::nullopt);
    f.service->ask(host(7));
    QTRY_COMPARE(f.heard->count(host(7)), std::size_t{1});
    QCOMPARE(f.service->known_name(host(7)), std::optional<std::string>("nas .lan"));
    const discovery::HostNames names = f.service->names_of(host(7));
    QCOMPARE(names.dns, std::optional<std::string>("nas .lan"));
    QVERIFY(!names.mdns && !names.netbios && !names.workgroup);
    QCOMPARE(names.name()->source, discovery::NameSource::dns);
    // Asked once per sweep, however often the line is hovered.
    f.service->ask(host(7));
    f.service->ask(host(7));
    QTest::qWait(50);
    QCOMPARE(f.resolver->times_asked(host(7)), 1);
    // A name that reads as an address is none.
    f.resolver->set_name(host(8), "192.168.77.1");
    f.service->ask(host(8));
    QTRY_COMPARE(f.resolver->finished.load(), 2);
    QTest::qWait(50);
    QCOMPARE(f.service->known_name(host(8)), std::nullopt);
    QCOMPARE(f.heard->count(host(8)), std::size_t{0});
}

void NameServiceTest::hung_resolver_costs_the_pool_only() {
    Fixture f(200ms);
    for (int i = 1; i <= 60; ++i) f.service->ask(host(i));
    QTRY_COMPARE(f.resolver->total_asked(), 4);
    QCOMPARE(f.service->resolver_threads(), std::size_t{4});
    QTest::qWait(400);  // past the give-up time: the 56 still queued are dropped unasked
    for (int i = 61; i <= 80; ++i) f.service->ask(host(i));
    QTest::qWait(100);
    QCOMPARE(f.service->resolver_threads(), std::size_t{4});
    QCOMPARE(f.resolver->total_asked(), 4);
    f.resolver->release.open();
    // The four hung ones come back too late to count; the pool then takes the new asks
    // still in time, if any, and nothing of the dropped ones.
    QTRY_COMPARE(f.resolver->finished.load(), f.resolver->total_asked());
    QTest::qWait(300);
    QVERIFY(f.resolver->total_asked() <= 4 + 20);
    for (int i = 1; i <= 60; ++i) QCOMPARE(f.resolver->times_asked(host(i)), i <= 4 ? 1 : 0);
    const std::lock_guard lock(f.resolver->mutex);
    QCOMPARE(f.resolver->most_running, 4);
}

void NameServiceTest::one_lookup_per_address_across_sweeps() {
    Fixture f;
    f.resolver->set_name(host(7), "late.lan");
    f.service->ask(host(7));
    QTRY_COMPARE(f.resolver->times_asked(host(7)), 1);
    for (int sweep = 0; sweep < 3; ++sweep) {
        f.service->forget();
        f.service->ask(host(7));
    }
    QTest::qWait(100);
    QCOMPARE(f.resolver->times_asked(host(7)), 1);  // still the first one, hanging
    // It comes back within the last sweep's time: that sweep has the name.
    f.resolver->release.open();
    QTRY_COMPARE(f.service->known_name(host(7)), std::optional<std::string>("late.lan"));
    QCOMPARE(f.resolver->times_asked(host(7)), 1);
    // Done, so the next sweep asks again.
    f.service->forget();
    f.service->ask(host(7));
    QTRY_COMPARE(f.resolver->times_asked(host(7)), 2);
}

void NameServiceTest::forget_drops_what_was_known() {
    Fixture f;
    f.resolver->set_name(host(7), "nas.lan");
    f.resolver->release.open();
    f.service->ask(host(7));
    QTRY_COMPARE(f.service->known_name(host(7)), std::optional<std::string>("nas.lan"));
    f.service->forget();
    QCOMPARE(f.service->known_name(host(7)), std::nullopt);
    QVERIFY(!f.service->names_of(host(7)).name());
}

void NameServiceTest::no_thread_to_be_had() {
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    Fixture f(2s, [refuse](std::function<void()> body) {
        if (*refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    f.resolver->set_name(host(7), "nas.lan");
    f.resolver->release.open();
    f.service->ask(host(7));  // returns at once, with no name this sweep
    QCOMPARE(f.service->resolver_threads(), std::size_t{0});
    QCOMPARE(f.service->known_name(host(7)), std::nullopt);
    *refuse = false;
    f.service->forget();
    f.service->ask(host(7));  // not left marked as under way
    QTRY_COMPARE(f.service->known_name(host(7)), std::optional<std::string>("nas.lan"));
}

void NameServiceTest::end_does_not_wait_for_a_hung_resolver() {
    auto resolver = std::make_shared<FakeResolver>();
    {
        discovery::NameLookups lookups;
        lookups.reverse_dns = FakeResolver::lookup(resolver);
        discovery::NameService service(std::move(lookups), [](const std::string&) {});
        service.ask(host(7));
        QTRY_COMPARE(resolver->times_asked(host(7)), 1);
    }  // returns while the lookup still hangs
    QCOMPARE(resolver->finished.load(), 0);
    resolver->release.open();  // its answer now finds no service, and the thread ends
    QTRY_COMPARE(resolver->finished.load(), 1);
}

QTEST_GUILESS_MAIN(NameServiceTest)
#include "tst_name_service.moc"
