// HTTPS GET on a QSslSocket driven by a local event loop in the calling thread. Not
// QNetworkAccessManager: its name lookups run on Qt's lookup pool, which the application
// object waits for when it goes, so a resolver that hangs would hold the process at exit;
// and its transfer time-out is not restarted by the arrival of the headers.
#include "platform/qt/https.h"

#include "platform/http_response_reader.h"
#include "platform/name_lookup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCancelPollMs = 20;
constexpr int kMaxRedirects = 5;

bool is_set(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

QSslConfiguration tls_configuration(const HttpsRequest& request) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!request.trusted_ca_pem.empty()) {
        QList<QSslCertificate> authorities;
        for (const std::string& pem : request.trusted_ca_pem) {
            authorities +=
                QSslCertificate::fromData(QByteArray(pem.data(), static_cast<qsizetype>(pem.size())), QSsl::Pem);
        }
        // Replaces the system's store entirely, and stops Qt loading roots on demand.
        tls.setCaCertificates(authorities);
    }
    return tls;
}

// The system's resolver cannot be interrupted, so each lookup runs on a thread that nobody
// joins: neither a cancelled request nor the process's exit waits for it (Qt's own lookup
// pool is waited for when the application object goes).
class NameLookup {
public:
    static std::shared_ptr<NameLookup> start(const std::string& host) {
        auto lookup = std::make_shared<NameLookup>();
        try {
            std::thread([lookup, host] {
                std::vector<std::string> found = resolve_numeric(host);
                const std::lock_guard lock(lookup->mutex_);
                lookup->addresses_ = std::move(found);
                lookup->done_ = true;
                lookup->ready_.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return lookup;
    }

    // The addresses once the lookup is done; nullopt when `limit` runs out or `cancel` is set.
    std::optional<std::vector<std::string>> wait(Clock::duration limit, const std::atomic<bool>* cancel) {
        const auto deadline = Clock::now() + limit;
        std::unique_lock lock(mutex_);
        while (!done_) {
            const auto now = Clock::now();
            if (is_set(cancel) || now >= deadline) return std::nullopt;
            ready_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(kCancelPollMs)));
        }
        return addresses_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
    std::vector<std::string> addresses_;
};

QByteArray request_bytes(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port(443) != 443) host += ':' + QByteArray::number(url.port());
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

struct Reply {
    int status = 0;
    QByteArray location;
    std::string body;
};

// A timer interval for `span`: whole milliseconds rounded up, none below 0, none past int.
int timer_milliseconds(Clock::duration span) {
    const auto count = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    return static_cast<int>(std::clamp<long long>(count, 0, INT_MAX));
}

// One connection to one address, one request, one reply, on a local event loop: a slot for
// each signal of the socket and its timers, and one state for how far it got. Unreachable:
// no connection was made (refused, no route, time-out), so another address may be tried.
class Exchange : public QObject {
public:
    enum class State { Connecting, Connected, Replied, Unreachable, Failed };

    Exchange(const QUrl& url, const QSslConfiguration& tls, const HttpsRequest& request,
             const std::atomic<bool>* cancel)
        : url_(url),
          idle_ms_(timer_milliseconds(request.idle_timeout)),
          reader_(request.max_body_bytes),
          cancel_(cancel) {
        socket_.setProxy(QNetworkProxy::NoProxy);
        socket_.setSslConfiguration(tls);
        for (QTimer* limit : {&idle_, &whole_}) {
            limit->setSingleShot(true);
            limit->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
            connect(limit, &QTimer::timeout, this, &Exchange::give_up);
        }
        cancel_poll_.setInterval(kCancelPollMs);
        connect(&cancel_poll_, &QTimer::timeout, this, &Exchange::poll_cancel);
        connect(&socket_, &QAbstractSocket::connected, this, &Exchange::on_connected);
        connect(&socket_, &QSslSocket::encrypted, this, &Exchange::on_encrypted);
        connect(&socket_, &QIODevice::readyRead, this, &Exchange::on_ready_read);
        connect(&socket_, &QAbstractSocket::disconnected, this, &Exchange::on_peer_closed);
        connect(&socket_, &QAbstractSocket::errorOccurred, this, &Exchange::on_error);
        connect(&socket_, &QSslSocket::sslErrors, this, &Exchange::give_up);
    }

    // The connection must be made by `connect_by`, the reply be in by `deadline`.
    State run(const QHostAddress& address, Clock::time_point connect_by, Clock::time_point deadline) {
        idle_.start(timer_milliseconds(connect_by - Clock::now()));
        whole_.start(timer_milliseconds(deadline - Clock::now()));
        cancel_poll_.start();
        // Connect by address, verify (and send as SNI) the host name.
        socket_.connectToHostEncrypted(address.toString(), static_cast<quint16>(url_.port(443)), url_.host());
        if (!finished()) loop_.exec();
        QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
        socket_.abort();
        return state_;
    }

    // Once run() gave Replied.
    Reply take_reply() {
        return Reply{reader_.status(), QByteArray::fromStdString(reader_.location()), reader_.take_body()};
    }

private:
    bool finished() const { return state_ != State::Connecting && state_ != State::Connected; }
    void finish(State outcome) {
        if (finished()) return;
        state_ = outcome;
        loop_.quit();
    }
    // After the connect, each phase gets the whole idle limit: the handshake, every wait for data.
    void progress() { idle_.start(idle_ms_); }
    void read_available() {
        const QByteArray bytes = socket_.readAll();
        reader_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    void on_connected() {
        if (state_ == State::Connecting) state_ = State::Connected;
        progress();
    }
    void on_encrypted() {
        progress();
        socket_.write(request_bytes(url_));
    }
    void on_ready_read() {
        progress();
        if (finished()) return;
        read_available();
        if (reader_.state() == HttpResponseReader::State::Done) finish(State::Replied);
        if (reader_.state() == HttpResponseReader::State::Failed) finish(State::Failed);
    }
    void on_peer_closed() {
        if (finished()) return;
        read_available();
        reader_.end_of_stream();
        if (reader_.state() == HttpResponseReader::State::Done)
            finish(State::Replied);
        else
            give_up();
    }
    void on_error(QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && socket_.isEncrypted())
            on_peer_closed();
        else
            give_up();
    }
    void give_up() { finish(state_ == State::Connecting ? State::Unreachable : State::Failed); }
    void poll_cancel() {
        if (is_set(cancel_)) finish(State::Failed);
    }

    const QUrl url_;
    const int idle_ms_;
    HttpResponseReader reader_;
    const std::atomic<bool>* const cancel_;
    State state_ = State::Connecting;
    QEventLoop loop_;
    QSslSocket socket_;
    QTimer idle_;
    QTimer whole_;
    QTimer cancel_poll_;
};

// Resolves the URL's host and tries its addresses in turn until one answers. The lookup
// gets the idle limit, and so does connecting, however many addresses that takes; all of
// it ends by `deadline`.
std::optional<Reply> fetch(const QUrl& url, const QSslConfiguration& tls, const HttpsRequest& request,
                           Clock::time_point deadline, const std::atomic<bool>* cancel) {
    std::vector<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(url.host())) {
        addresses.push_back(literal);
    } else {
        const std::shared_ptr<NameLookup> lookup = NameLookup::start(url.host(QUrl::FullyEncoded).toStdString());
        const auto limit = std::min<Clock::duration>(request.idle_timeout, deadline - Clock::now());
        const auto found = lookup ? lookup->wait(limit, cancel) : std::nullopt;
        if (!found) return std::nullopt;
        for (const std::string& text : *found) {
            if (QHostAddress parsed; parsed.setAddress(QString::fromStdString(text))) addresses.push_back(parsed);
        }
    }
    const auto connect_by = std::min(Clock::now() + request.idle_timeout, deadline);
    for (const QHostAddress& address : addresses) {
        if (Clock::now() >= connect_by) return std::nullopt;
        Exchange exchange(url, tls, request, cancel);
        const Exchange::State outcome = exchange.run(address, connect_by, deadline);
        if (outcome == Exchange::State::Replied) return exchange.take_reply();
        if (outcome != Exchange::State::Unreachable) return std::nullopt;
    }
    return std::nullopt;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<std::string> https_get(const HttpsRequest& request, const std::atomic<bool>* cancel) {
    if (QCoreApplication::instance() == nullptr || is_set(cancel) || request.host.empty()) return std::nullopt;

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromStdString(request.host), QUrl::StrictMode);
    url.setPort(request.port);
    url.setPath(QString::fromStdString(request.path), QUrl::DecodedMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;

    const auto deadline = Clock::now() + request.whole_timeout;
    const QSslConfiguration tls = tls_configuration(request);
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::optional<Reply> reply = fetch(url, tls, request, deadline, cancel);
        if (!reply) return std::nullopt;
        if (!is_redirect(reply->status) || reply->location.isEmpty()) return std::move(reply->body);
        // Follow within https only; the next server is verified like the first.
        const QUrl next = url.resolved(QUrl::fromEncoded(reply->location));
        if (!next.isValid() || next.scheme() != QStringLiteral("https") || next.host().isEmpty()) return std::nullopt;
        url = next;
        if (is_set(cancel)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform
