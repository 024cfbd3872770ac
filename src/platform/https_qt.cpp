// HTTPS GET on a QSslSocket driven by a local event loop in the calling thread. A
// QNetworkAccessManager would start an HTTP thread of its own for every call, and its
// transfer time-out ignores the arrival of the headers; a socket lets every phase restart
// the idle limit and leaves nothing running behind the call.
#include "platform/https.h"

#include "platform/name_lookup.h"

#include <QByteArray>
#include <QByteArrayView>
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

constexpr int kCancelPollMs = 20;
constexpr int kMaxRedirects = 5;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxLineBytes = 4 * 1024;

bool is_set(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.chop(1);
    return text;
}

// Digits of `base` only, no sign, no overflow; nullopt otherwise.
std::optional<std::uint64_t> parse_unsigned(QByteArrayView text, int base) {
    if (text.isEmpty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// One HTTP/1.1 response, fed as its bytes arrive.
class ResponseReader {
public:
    enum class State { Head, Body, Done, Failed };

    explicit ResponseReader(std::size_t max_body) : max_body_(max_body) {}

    State state() const { return state_; }
    int status() const { return status_; }
    const QByteArray& location() const { return location_; }
    std::string take_body() { return std::move(body_); }

    void feed(const QByteArray& bytes) {
        pending_ += bytes;
        while (state_ == State::Head && read_head()) {
        }
        if (state_ == State::Body) read_body();
    }

    // The peer closed: only a body that runs to the close is complete now.
    void end_of_stream() {
        if (state_ == State::Body && framing_ == Framing::UntilClose)
            state_ = State::Done;
        else if (state_ != State::Done)
            state_ = State::Failed;
    }

private:
    enum class Framing { Length, Chunked, UntilClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailers };

    void fail() { state_ = State::Failed; }

    // Returns true when a head was consumed and another may follow (after a 1xx).
    bool read_head() {
        const qsizetype end = pending_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (pending_.size() > kMaxHeadBytes) fail();
            return false;
        }
        const QByteArray head = pending_.left(end);
        pending_.remove(0, end + 4);

        const QList<QByteArray> lines = head.split('\n');
        const QByteArrayView status_line = trimmed(lines.first());
        // "HTTP/1.x NNN reason"
        if (!status_line.startsWith("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ' ||
            (status_line.size() > 12 && status_line[12] != ' ')) {
            fail();
            return false;
        }
        const auto code = parse_unsigned(status_line.sliced(9, 3), 10);
        if (!code || *code < 100) {
            fail();
            return false;
        }
        status_ = static_cast<int>(*code);
        if (status_ < 200) return true;  // interim reply: the real one follows

        std::optional<std::uint64_t> length;
        bool chunked = false;
        bool has_transfer_encoding = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArrayView line = trimmed(lines[i]);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                fail();
                return false;
            }
            const QByteArray name = line.first(colon).toByteArray().toLower();
            const QByteArrayView value = trimmed(line.sliced(colon + 1));
            if (name == "content-length") {
                const auto parsed = parse_unsigned(value, 10);
                if (!parsed || (length && *length != *parsed)) {
                    fail();
                    return false;
                }
                length = parsed;
            } else if (name == "transfer-encoding") {
                has_transfer_encoding = true;
                const QList<QByteArray> codings = value.toByteArray().toLower().split(',');
                chunked = trimmed(codings.last()) == "chunked";
            } else if (name == "location") {
                location_ = value.toByteArray();
            }
        }

        state_ = State::Body;
        if (status_ == 204 || status_ == 304) {
            state_ = State::Done;
        } else if (has_transfer_encoding) {
            framing_ = chunked ? Framing::Chunked : Framing::UntilClose;
        } else if (length) {
            if (*length > max_body_) fail();
            framing_ = Framing::Length;
            remaining_ = *length;
            if (remaining_ == 0 && state_ == State::Body) state_ = State::Done;
        } else {
            framing_ = Framing::UntilClose;
        }
        return false;
    }

    bool append(QByteArrayView bytes) {
        if (body_.size() + static_cast<std::size_t>(bytes.size()) > max_body_) {
            fail();
            return false;
        }
        body_.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
        return true;
    }

    // Moves up to `remaining_` bytes of pending input into the body.
    bool take_counted() {
        const auto count =
            static_cast<qsizetype>(std::min<std::uint64_t>(remaining_, static_cast<std::uint64_t>(pending_.size())));
        if (!append(QByteArrayView(pending_).first(count))) return false;
        pending_.remove(0, count);
        remaining_ -= static_cast<std::uint64_t>(count);
        return true;
    }

    // A CRLF-terminated line of chunk framing, or nullopt while it is still incomplete.
    std::optional<QByteArray> take_line() {
        const qsizetype end = pending_.indexOf("\r\n");
        if (end < 0) {
            if (pending_.size() > kMaxLineBytes) fail();
            return std::nullopt;
        }
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 2);
        return line;
    }

    void read_body() {
        switch (framing_) {
            case Framing::UntilClose:
                if (append(pending_)) pending_.clear();
                return;
            case Framing::Length:
                if (take_counted() && remaining_ == 0) state_ = State::Done;
                return;
            case Framing::Chunked:
                read_chunks();
                return;
        }
    }

    void read_chunks() {
        while (state_ == State::Body) {
            switch (chunk_part_) {
                case ChunkPart::Size: {
                    const auto line = take_line();
                    if (!line) return;
                    QByteArrayView size_text = *line;
                    if (const qsizetype semicolon = size_text.indexOf(';'); semicolon >= 0)
                        size_text = size_text.first(semicolon);
                    const auto size = parse_unsigned(trimmed(size_text), 16);
                    if (!size || *size > max_body_ - std::min(max_body_, body_.size())) {
                        fail();
                        return;
                    }
                    remaining_ = *size;
                    chunk_part_ = remaining_ == 0 ? ChunkPart::Trailers : ChunkPart::Data;
                    break;
                }
                case ChunkPart::Data:
                    if (!take_counted() || remaining_ > 0) return;
                    chunk_part_ = ChunkPart::DataEnd;
                    break;
                case ChunkPart::DataEnd:
                    if (pending_.size() < 2) return;
                    if (!pending_.startsWith("\r\n")) {
                        fail();
                        return;
                    }
                    pending_.remove(0, 2);
                    chunk_part_ = ChunkPart::Size;
                    break;
                case ChunkPart::Trailers: {
                    const auto line = take_line();
                    if (!line) return;
                    if (line->isEmpty()) state_ = State::Done;
                    break;
                }
            }
        }
    }

    const std::size_t max_body_;
    State state_ = State::Head;
    int status_ = 0;
    QByteArray location_;
    QByteArray pending_;
    std::string body_;
    Framing framing_ = Framing::UntilClose;
    ChunkPart chunk_part_ = ChunkPart::Size;
    std::uint64_t remaining_ = 0;
};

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
    std::optional<std::vector<std::string>> wait(std::chrono::milliseconds limit, const std::atomic<bool>* cancel) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        while (!done_) {
            const auto now = std::chrono::steady_clock::now();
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

// One connection to `address`, one request, one reply. Unreachable: no connection was
// made (refused, no route, time-out), so another address may be tried.
Attempt exchange(const QHostAddress& address, const QUrl& url, const QSslConfiguration& tls,
                 const HttpsRequest& request, const std::atomic<bool>* cancel) {
    QEventLoop loop;
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setSslConfiguration(tls);
    ResponseReader reader(request.max_body_bytes);
    bool finished = false;

    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
    idle.setInterval(static_cast<int>(std::clamp<long long>(request.idle_timeout.count(), 0, INT_MAX)));
    QTimer cancel_poll;
    cancel_poll.setInterval(kCancelPollMs);

    bool abandoned = false;
    bool connected = false;
    bool cancelled = false;
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    const auto take_input = [&] {
        if (finished) return;
        reader.feed(socket.readAll());
        if (reader.state() == ResponseReader::State::Done || reader.state() == ResponseReader::State::Failed) finish();
    };
    const auto peer_closed = [&] {
        if (finished) return;
        reader.feed(socket.readAll());
        reader.end_of_stream();
        finish();
    };
    const auto give_up = [&] {
        if (finished) return;
        abandoned = true;
        finish();
    };
    // Each phase gets the whole limit: the lookup, the connect, the handshake, every wait
    // for data.
    const auto progress = [&] { idle.start(); };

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
    QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
        if (!is_set(cancel)) return;
        cancelled = true;
        give_up();
    });

    idle.start();
    cancel_poll.start();
    // Connect by address, verify (and send as SNI) the host name.
    socket.connectToHostEncrypted(address.toString(), static_cast<quint16>(url.port(443)), url.host());
    if (!finished) loop.exec();
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();

    if (!abandoned && reader.state() == ResponseReader::State::Done)
        return {Attempt::Outcome::Replied, Reply{reader.status(), reader.location(), reader.take_body()}};
    return {!connected && !cancelled ? Attempt::Outcome::Unreachable : Attempt::Outcome::Failed, {}};
}

// Resolves the URL's host and tries its addresses in turn until one answers.
std::optional<Reply> fetch(const QUrl& url, const QSslConfiguration& tls, const HttpsRequest& request,
                           const std::atomic<bool>* cancel) {
    std::vector<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(url.host())) {
        addresses.push_back(literal);
    } else {
        const std::shared_ptr<NameLookup> lookup = NameLookup::start(url.host(QUrl::FullyEncoded).toStdString());
        const auto found = lookup ? lookup->wait(request.idle_timeout, cancel) : std::nullopt;
        if (!found) return std::nullopt;
        for (const std::string& text : *found) {
            if (QHostAddress parsed; parsed.setAddress(QString::fromStdString(text))) addresses.push_back(parsed);
        }
    }
    for (const QHostAddress& address : addresses) {
        Attempt attempt = exchange(address, url, tls, request, cancel);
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

    const QSslConfiguration tls = tls_configuration(request);
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::optional<Reply> reply = fetch(url, tls, request, cancel);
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
