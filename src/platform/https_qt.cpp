// HTTPS GET on a QSslSocket driven by a local event loop in the calling thread. Not
// QNetworkAccessManager: its name lookups run on Qt's lookup pool, which the application
// object waits for when it goes, so a resolver that hangs would hold the process at exit;
// and its transfer time-out is not restarted by the arrival of the headers.
#include "platform/https.h"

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

struct Attempt {
    enum class Outcome { Replied, Unreachable, Failed };
    Outcome outcome = Outcome::Failed;
    Reply reply;
};

int milliseconds(std::chrono::steady_clock::duration span) {
    const auto count = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    return static_cast<int>(std::clamp<long long>(count, 0, INT_MAX));
}

// One connection to `address`, one request, one reply; the connection must be made by
// `connect_by`, the reply be in by `deadline`. Unreachable: no connection was made
// (refused, no route, time-out), so another address may be tried.
Attempt exchange(const QHostAddress& address, const QUrl& url, const QSslConfiguration& tls,
                 const HttpsRequest& request, Clock::time_point connect_by, Clock::time_point deadline,
                 const std::atomic<bool>* cancel) {
    QEventLoop loop;
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setSslConfiguration(tls);
    HttpResponseReader reader(request.max_body_bytes);
    bool finished = false;

    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
    const int idle_ms = milliseconds(request.idle_timeout);
    QTimer whole;
    whole.setSingleShot(true);
    whole.setTimerType(Qt::PreciseTimer);
    QTimer cancel_poll;
    cancel_poll.setInterval(kCancelPollMs);

    bool abandoned = false;
    bool connected = false;
    bool cancelled = false;
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    const auto read_available = [&] {
        const QByteArray bytes = socket.readAll();
        reader.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    };
    const auto take_input = [&] {
        if (finished) return;
        read_available();
        if (reader.state() == HttpResponseReader::State::Done || reader.state() == HttpResponseReader::State::Failed)
            finish();
    };
    const auto peer_closed = [&] {
        if (finished) return;
        read_available();
        reader.end_of_stream();
        finish();
    };
    const auto give_up = [&] {
        if (finished) return;
        abandoned = true;
        finish();
    };
    // After the connect, each phase gets the whole limit: the handshake, every wait for data.
    const auto progress = [&] { idle.start(idle_ms); };

    QObject::connect(&socket, &QAbstractSocket::connected, &loop, [&] {
        connected = true;
        progress();
    });
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        progress();
        socket.write(request_bytes(url));
    });
    QObject::connect(&socket, &QIODevice::readyRead, &loop, [&] {
        progress();
        take_input();
    });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, peer_closed);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && socket.isEncrypted())
            peer_closed();
        else
            give_up();
    });
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, give_up);
    QObject::connect(&idle, &QTimer::timeout, &loop, give_up);
    QObject::connect(&whole, &QTimer::timeout, &loop, give_up);
    QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
        if (!is_set(cancel)) return;
        cancelled = true;
        give_up();
    });

    idle.start(milliseconds(connect_by - Clock::now()));
    whole.start(milliseconds(deadline - Clock::now()));
    cancel_poll.start();
    // Connect by address, verify (and send as SNI) the host name.
    socket.connectToHostEncrypted(address.toString(), static_cast<quint16>(url.port(443)), url.host());
    if (!finished) loop.exec();
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();

    if (!abandoned && reader.state() == HttpResponseReader::State::Done)
        return {Attempt::Outcome::Replied,
                Reply{reader.status(), QByteArray::fromStdString(reader.location()), reader.take_body()}};
    return {!connected && !cancelled ? Attempt::Outcome::Unreachable : Attempt::Outcome::Failed, {}};
}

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
        Attempt attempt = exchange(address, url, tls, request, connect_by, deadline, cancel);
        if (attempt.outcome == Attempt::Outcome::Replied) return std::move(attempt.reply);
        if (attempt.outcome == Attempt::Outcome::Failed) return std::nullopt;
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
