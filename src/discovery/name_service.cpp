/*
 * Finds names for LAN addresses in the background and keeps them until they are forgotten. ask()
 * gives an address an entry with a deadline and queues it for the lookups that are switched on:
 * detached resolver threads serve reverse DNS, and one LAN thread sends and receives the other
 * queries over a single UDP socket. Answers pass through take() into the entry, and then the
 * listener is told, with `mutex` released. Threads hold the shared state by shared_ptr, so a
 * resolver may outlive the service, while the destructor joins the LAN thread. forget() opens a
 * new round, and an address must be asked again before it shows names.
 */
#include "discovery/name_service.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "discovery/name_replies.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "platform/udp_socket.h"

namespace discovery {

namespace {

using Clock = std::chrono::steady_clock;

// Idle threads end after this; a hover seconds later starts one again.
constexpr auto kIdleEnd = std::chrono::seconds(5);
// The LAN thread looks for its end at least this often.
constexpr auto kLanTick = std::chrono::milliseconds(50);
// A name from the resolver is at most NI_MAXHOST bytes; more is never read.
constexpr std::size_t kMostCodePointsRead = 1025;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

// Groups of `digit`, `count` of them, `width` wide (or 1..width when not exact), split by
// one separator, the same throughout, taken from `separators`.
bool reads_as_groups(std::u32string_view text, std::size_t count, std::size_t width, bool exact,
                     std::u32string_view separators, bool (*digit)(char32_t)) {
    char32_t separator = 0;
    std::size_t groups = 0;
    std::size_t pos = 0;
    // Empty text fails in the first round, as a group of length 0.
    while (pos <= text.size()) {
        std::size_t length = 0;
        while (pos + length < text.size() && digit(text[pos + length])) ++length;
        if (length == 0 || length > width || (exact && length != width)) return false;
        ++groups;
        pos += length;
        if (pos == text.size()) break;
        const char32_t c = text[pos];
        // Zero means that no separator has been met; the first one found is then fixed, so a '-'
        // followed later by a ':' is refused by the next test.
        if (separator == 0 && separators.find(c) != std::u32string_view::npos) separator = c;
        if (c != separator) return false;
        ++pos;
        // Text that ends in a separator is refused.
        if (pos == text.size()) return false;
    }
    return groups == count;
}

bool reads_as_ipv4(std::u32string_view text) {
    if (!text.empty() && text.back() == U'.') text.remove_suffix(1);  // as a DNS name may end
    return reads_as_groups(text, 4, 3, false, U".", is_digit);
}

// Either six pairs split by dashes or colons, or three groups of four split by dots; a bare run of
// twelve digits is not matched.
bool reads_as_mac(std::u32string_view text) {
    return reads_as_groups(text, 6, 2, true, U"-:", is_hex) || reads_as_groups(text, 3, 4, true, U".", is_hex);
}

}  // namespace

// The order matters: the input is bounded first, white space goes before the address tests so that
// padding cannot hide an address, and the cut comes last so that the tests see the whole text. A
// name that only repeats an address counts as none, which lets HostNames::name() fall through to
// another source.
std::optional<std::string> shown_name(std::string_view raw) {
    std::u32string text = platform::text::to_utf32(platform::text::one_line_prefix(raw, kMostCodePointsRead));
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && platform::text::is_white_space(text[begin])) ++begin;
    while (end > begin && platform::text::is_white_space(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    if (text.empty() || reads_as_ipv4(text) || reads_as_mac(text)) return std::nullopt;
    // Cut by code points, so no UTF-8 sequence is split; with the ellipsis the result is one code
    // point longer than the limit.
    if (text.size() > kShownNameCodePoints) {
        text.resize(kShownNameCodePoints);
        text.push_back(U'\u2026');
    }
    return platform::text::to_utf8(text);
}

// DNS goes before mDNS and mDNS before NetBIOS, whatever order they came in, so a later answer can
// replace the name shown. The workgroup is not used as a name.
std::optional<HostNames::Name> HostNames::name() const {
    if (dns) return Name{NameSource::dns, *dns};
    if (mdns) return Name{NameSource::mdns, *mdns};
    if (netbios) return Name{NameSource::netbios, *netbios};
    return std::nullopt;
}

// Shared by the service and its threads. `mutex` guards the entries, queues, counters and flags.
// Where lan_start_mutex and `mutex` are both needed, lan_start_mutex is taken first; the LAN
// thread does not take it, so it can be joined while it is held. listener_mutex is taken with
// `mutex` released.
struct NameService::State {
    struct Entry {
        unsigned round = 0;          // the forget() count it was last asked in
        Clock::time_point deadline;  // what arrives later is dropped
        bool dns_busy = false;       // its reverse lookup is queued or running
        bool lan_busy = false;       // its LAN queries are queued or open
        HostNames names;
    };

    explicit State(NameLookups settings) : lookups(std::move(settings)) {}

    const NameLookups lookups;

    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    // Starts at 1 because a new entry holds 0, so the first ask() is not mistaken for a repeat.
    unsigned round = 1;
    bool stopping = false;

    std::deque<std::string> dns_queue;
    std::condition_variable dns_ready;
    std::size_t resolvers = 0;
    // Those waiting for work, also counted in `resolvers`.
    std::size_t idle_resolvers = 0;

    std::deque<std::string> lan_queue;
    std::condition_variable lan_ready;
    bool lan_running = false;
    std::mutex lan_start_mutex;  // held while the LAN thread is started or joined
    std::thread lan_thread;

    std::mutex listener_mutex;
    Listener listener;

    // Calls come one at a time. The listener must not destroy the service from inside a call,
    // since the destructor takes this same mutex.
    void notify(const std::string& address) {
        const std::lock_guard lock(listener_mutex);
        if (listener) listener(address);
    }

    // Under `mutex`. Takes an answer for `address` if it came in time; whether it did.
    template <typename Store>
    bool take(const std::string& address, Store store) {
        const auto entry = entries.find(address);
        if (entry == entries.end() || Clock::now() > entry->second.deadline) return false;
        // The store decides whether the answer was worth a notice.
        return store(entry->second.names);
    }

    void start_resolver_if_needed(const std::shared_ptr<State>& self);
    static void resolve(const std::shared_ptr<State>& self);
    static void ask_the_lan(const std::shared_ptr<State>& self);
};

// Under `mutex`.
void NameService::State::start_resolver_if_needed(const std::shared_ptr<State>& self) {
    // An idle thread already signalled still counts as idle until it wakes, so the queue is
    // compared with the idle count: two addresses waiting and one idle thread start another. One
    // thread a call is enough, as ask() comes here after each address it adds.
    if (dns_queue.size() <= idle_resolvers || resolvers >= lookups.resolver_threads) return;
    try {
        // The copy of `self` keeps the state alive for as long as the thread runs.
        const auto body = [self] { resolve(self); };
        std::thread thread = lookups.start_thread ? lookups.start_thread(body) : std::thread(body);
        thread.detach();
        // The new thread needs `mutex`, held here, before it can do anything, so its own decrement
        // comes after this.
        ++resolvers;
    } catch (...) {
        if (resolvers > 0) return;  // those running take the queue in time
        // No thread to be had: no name by DNS this time.
        for (const std::string& address : dns_queue)
            if (const auto entry = entries.find(address); entry != entries.end()) entry->second.dns_busy = false;
        dns_queue.clear();
    }
}

void NameService::State::resolve(const std::shared_ptr<State>& self) {
    State& s = *self;
    std::unique_lock lock(s.mutex);
    for (;;) {
        // Raised just for the wait; the change is seen by others because waiting releases the
        // lock.
        ++s.idle_resolvers;
        const bool work = s.dns_ready.wait_for(lock, kIdleEnd, [&s] { return s.stopping || !s.dns_queue.empty(); });
        --s.idle_resolvers;
        // From a wait that ran out to the decrement at the end the lock stays held, so ask()
        // cannot count on a thread that is leaving.
        if (!work || s.stopping) break;
        const std::string address = std::move(s.dns_queue.front());
        s.dns_queue.pop_front();
        auto entry = s.entries.find(address);
        if (entry == s.entries.end()) continue;
        if (Clock::now() > entry->second.deadline) {
            entry->second.dns_busy = false;  // given up while it waited: never asked
            continue;
        }
        // The lookup may block, so it runs unlocked. Meanwhile ask() may add entries and rehash
        // the map, which invalidates iterators; the entry is therefore looked up again below.
        lock.unlock();
        std::optional<std::string> found;
        // An exception leaving a thread's function would end the program; here it counts as no
        // name found.
        try {
            found = s.lookups.reverse_dns(address);
        } catch (...) {
        }
        const std::optional<std::string> shown = found ? shown_name(*found) : std::nullopt;
        lock.lock();
        if (s.stopping) break;
        entry = s.entries.find(address);
        // Cleared even when the answer is late or empty, or the address could not be queued for
        // DNS again.
        if (entry != s.entries.end()) entry->second.dns_busy = false;
        const bool grown = shown && s.take(address, [&shown](HostNames& names) {
            names.dns = shown;
            return true;
        });
        if (grown) {
            // The mutex is not recursive: a listener that calls names_of() would deadlock if it
            // were still held.
            lock.unlock();
            s.notify(address);
            lock.lock();
        }
    }
    --s.resolvers;
}

// One query pair in flight: the node status to the host, the PTR query to the mDNS group.
namespace {
// Lives in the LAN thread alone and so needs no lock. It is finished when both open flags are
// false or its deadline has passed.
struct LanQuery {
    std::string address;
    platform::Ipv4Address host;
    std::string reverse_name;
    Clock::time_point deadline;
    std::uint16_t netbios_id = 0;
    std::uint16_t mdns_id = 0;
    bool netbios_open = false;
    bool mdns_open = false;
};
}  // namespace

// Each turn takes the queue under the lock, sends and receives without it, then locks again to
// store the answers and close queries, and lastly tells the listener.
void NameService::State::ask_the_lan(const std::shared_ptr<State>& self) {
    State& s = *self;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<unsigned> ids(0, 0xFFFF);
    std::unique_ptr<platform::UdpSocket> socket;
    std::vector<LanQuery> open;
    const auto group = platform::resolve_ipv4(kMdnsGroup);
    auto idle_since = Clock::now();

    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.stopping) break;
        if (open.empty() && s.lan_queue.empty()) {
            // Time is measured from the last moment with nothing to do, not from one wait, so a
            // wake-up without work does not prolong the thread's life.
            if (Clock::now() - idle_since >= kIdleEnd) break;
            s.lan_ready.wait_for(lock, kIdleEnd, [&s] { return s.stopping || !s.lan_queue.empty(); });
            continue;
        }
        std::vector<LanQuery> fresh;
        while (!s.lan_queue.empty()) {
            LanQuery query;
            query.address = std::move(s.lan_queue.front());
            s.lan_queue.pop_front();
            const auto entry = s.entries.find(query.address);
            // forget() may have dropped the entry while its address was queued.
            if (entry == s.entries.end()) continue;
            query.deadline = entry->second.deadline;
            fresh.push_back(std::move(query));
        }
        lock.unlock();

        if (!socket && !fresh.empty()) socket = platform::UdpSocket::open();
        for (LanQuery& query : fresh) {
            const auto host = platform::resolve_ipv4(query.address);
            const auto reverse = reverse_pointer_name(query.address);
            if (socket && host && reverse) {
                query.host = *host;
                query.reverse_name = *reverse;
                // New ids for each asking, so that replies to an earlier question can be told
                // apart from replies to this one.
                query.netbios_id = static_cast<std::uint16_t>(ids(random));
                query.mdns_id = static_cast<std::uint16_t>(ids(random));
                // Holds the result of the send, so a query that did not go out is not waited for.
                query.netbios_open = socket->send_to(*host, kNetbiosNamePort, netbios_status_query(query.netbios_id));
                // Out through the interface that leads to the host: the group is link-local.
                const auto own = platform::udp_route_local_address(query.address, kMdnsPort);
                const auto through = own ? platform::resolve_ipv4(*own) : std::nullopt;
                query.mdns_open =
                    group && through &&
                    socket->send_to(*group, kMdnsPort, mdns_pointer_query(query.mdns_id, *reverse), *through);
            }
            std::erase_if(open, [&query](const LanQuery& earlier) { return earlier.address == query.address; });
            // Kept even if nothing was sent: with both flags false it is removed at the end of
            // this turn, which also clears lan_busy.
            open.push_back(std::move(query));
        }

        auto wait = kLanTick;
        const auto now = Clock::now();
        // The wait ends at the tick or just after the nearest deadline, whichever is first. The
        // cast rounds down, hence the extra millisecond: 7.6 ms left becomes 7 + 1 = 8, not a
        // wake-up shortly before the deadline.
        for (const LanQuery& query : open)
            if (query.deadline > now)
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(query.deadline - now) +
                                          std::chrono::milliseconds(1));
        // Answers are gathered here while unlocked and stored together once the lock is held
        // again.
        std::vector<std::string> grown;
        std::vector<std::pair<std::string, std::optional<NetbiosNames>>> netbios;
        std::vector<std::pair<std::string, std::optional<std::string>>> mdns;
        if (socket && !open.empty() && socket->wait_readable(wait)) {
            // Empties the socket before going on, so several replies are handled in one turn.
            while (const std::optional<platform::Datagram> datagram = socket->receive()) {
                for (LanQuery& query : open) {
                    // Only the host itself speaks for itself, and only to our question.
                    if (datagram->source.network_order != query.host.network_order) continue;
                    if (query.netbios_open && datagram->source_port == kNetbiosNamePort) {
                        // A reply that cannot be read leaves the query open, and a good one may
                        // still follow.
                        if (auto names = read_netbios_status(datagram->bytes, query.netbios_id)) {
                            query.netbios_open = false;
                            netbios.emplace_back(query.address, std::move(names));
                        }
                    } else if (query.mdns_open && datagram->source_port == kMdnsPort) {
                        if (auto name = read_mdns_pointer(datagram->bytes, query.mdns_id, query.reverse_name)) {
                            query.mdns_open = false;
                            mdns.emplace_back(query.address, std::move(name));
                        }
                    }
                }
            }
        }

        lock.lock();
        for (auto& [address, names] : netbios) {
            const std::optional<std::string> workstation =
                names->workstation ? shown_name(*names->workstation) : std::nullopt;
            const std::optional<std::string> workgroup =
                names->workgroup ? shown_name(*names->workgroup) : std::nullopt;
            // One reply sets both fields, and a workgroup alone is enough for a notice.
            if (s.take(address, [&](HostNames& known) {
                    known.netbios = workstation;
                    known.workgroup = workgroup;
                    return workstation || workgroup;
                }))
                grown.push_back(address);
        }
        for (auto& [address, name] : mdns) {
            const std::optional<std::string> shown = shown_name(*name);
            if (shown && s.take(address, [&](HostNames& known) {
                    known.mdns = shown;
                    return true;
                }))
                grown.push_back(address);
        }
        // Queries done or given up leave; their address may be asked again.
        const auto later = Clock::now();
        for (auto query = open.begin(); query != open.end();) {
            const auto entry = s.entries.find(query->address);
            // Asked again in a later sweep while open: the later give-up time holds.
            if (entry != s.entries.end()) query->deadline = entry->second.deadline;
            // An unanswered half keeps the query open until its deadline. forget() moves that
            // deadline to the present, so queries not asked again soon leave here.
            if ((query->netbios_open || query->mdns_open) && later <= query->deadline) {
                ++query;
                continue;
            }
            if (entry != s.entries.end()) entry->second.lan_busy = false;
            query = open.erase(query);
        }
        if (open.empty() && s.lan_queue.empty()) {
            socket.reset();  // no descriptor kept while nothing is asked
            idle_since = later;
        }
        if (!grown.empty()) {
            lock.unlock();
            // The answers are already stored, so a listener can read them with names_of(). An
            // address answered by both protocols in one turn is reported twice.
            for (const std::string& address : grown) s.notify(address);
            lock.lock();
        }
    }
    // Reached with queries left when the service is stopping.
    for (const LanQuery& query : open)
        if (const auto entry = s.entries.find(query.address); entry != s.entries.end()) entry->second.lan_busy = false;
    // Set under the same hold of the lock that saw the queue empty, so ask() either finds a thread
    // that will see its address or knows that a new one is needed.
    s.lan_running = false;
}

NameService::NameService(NameLookups lookups, Listener listener) : state_(std::make_shared<State>(std::move(lookups))) {
    // No thread exists yet, so listener_mutex is not needed.
    state_->listener = std::move(listener);
}

NameService::~NameService() {
    {
        const std::lock_guard lock(state_->mutex);
        // Set under the mutex, so a thread between testing its condition and going to sleep cannot
        // miss the wake-up that follows.
        state_->stopping = true;
    }
    state_->dns_ready.notify_all();
    state_->lan_ready.notify_all();
    {
        // `mutex` is free by now, as the LAN thread needs it to finish. Holding lan_start_mutex
        // keeps start_lan_thread() from replacing the thread meanwhile; a later call sees
        // `stopping`.
        const std::lock_guard start(state_->lan_start_mutex);
        if (state_->lan_thread.joinable()) state_->lan_thread.join();
    }
    // A listener call under way ends before this returns; none starts after.
    const std::lock_guard lock(state_->listener_mutex);
    // Resolvers are not joined; one that still comes to notify() finds no listener.
    state_->listener = nullptr;
}

void NameService::ask(const std::string& ipv4) {
    bool start_lan = false;
    {
        const std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (s.stopping) return;
        State::Entry& entry = s.entries[ipv4];
        // A repeat within the round does nothing: the answers, the deadline and the queries under
        // way stay as they are.
        if (entry.round == s.round) return;
        entry.round = s.round;
        entry.deadline = Clock::now() + s.lookups.give_up;
        entry.names = {};
        // A lookup left from an earlier round is not doubled; its answer falls under the new
        // deadline and serves this round.
        if (s.lookups.reverse_dns && !entry.dns_busy) {
            entry.dns_busy = true;
            s.dns_queue.push_back(ipv4);
            s.start_resolver_if_needed(state_);
            s.dns_ready.notify_one();
        }
        // Its queries may still be open from an earlier sweep: asked again, they start anew,
        // since what they got then was forgotten.
        if (s.lookups.ask_the_lan && std::find(s.lan_queue.begin(), s.lan_queue.end(), ipv4) == s.lan_queue.end()) {
            entry.lan_busy = true;
            s.lan_queue.push_back(ipv4);
            s.lan_ready.notify_one();
            start_lan = !s.lan_running;
        }
    }
    // Called after `mutex` is released, because it may join the old thread. Two callers can both
    // get here; start_lan_thread() tests lan_running again.
    if (start_lan) start_lan_thread();
}

void NameService::start_lan_thread() {
    const std::lock_guard start(state_->lan_start_mutex);
    {
        // Released again before the join below, since the ending thread may still hold the mutex.
        const std::lock_guard lock(state_->mutex);
        if (state_->lan_running || state_->stopping) return;
    }
    // One that has ended (or is ending: it has said so and only returns) goes first.
    if (state_->lan_thread.joinable()) state_->lan_thread.join();
    const std::lock_guard lock(state_->mutex);
    State& s = *state_;
    try {
        const auto body = [self = state_] { State::ask_the_lan(self); };
        s.lan_thread = s.lookups.start_thread ? s.lookups.start_thread(body) : std::thread(body);
        // `mutex` is held from before the thread starts, so the thread cannot clear this flag
        // before it is set.
        s.lan_running = true;
    } catch (...) {
        // No thread to be had: no names from the LAN this time.
        for (const std::string& address : s.lan_queue)
            if (const auto entry = s.entries.find(address); entry != s.entries.end()) entry->second.lan_busy = false;
        s.lan_queue.clear();
    }
}

void NameService::forget() {
    const std::lock_guard lock(state_->mutex);
    State& s = *state_;
    ++s.round;
    for (auto entry = s.entries.begin(); entry != s.entries.end();) {
        // A busy entry stays, so that the thread working on it can clear its flag. Its old round
        // hides it from names_of() until it is asked again.
        if (entry->second.dns_busy || entry->second.lan_busy) {
            entry->second.names = {};
            entry->second.deadline = Clock::now();  // what was asked before does not count now
            ++entry;
        } else {
            entry = s.entries.erase(entry);
        }
    }
}

HostNames NameService::names_of(const std::string& ipv4) const {
    const std::lock_guard lock(state_->mutex);
    const auto entry = state_->entries.find(ipv4);
    // An entry left from an earlier round reads as empty, just like an address not asked at all.
    if (entry == state_->entries.end() || entry->second.round != state_->round) return {};
    return entry->second.names;
}

std::optional<std::string> NameService::known_name(const std::string& ipv4) const {
    const std::optional<HostNames::Name> name = names_of(ipv4).name();
    return name ? std::optional<std::string>(name->text) : std::nullopt;
}

// Idle resolvers are included, the LAN thread is not.
std::size_t NameService::resolver_threads() const {
    const std::lock_guard lock(state_->mutex);
    return state_->resolvers;
}

}  // namespace discovery
