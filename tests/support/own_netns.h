#pragma once
// For tests that use or change the network: they run only in a namespace of their own
// (ctest starts them through tests/lab/netns-run), never in the machine's.

#include <QFile>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"

namespace own_netns {

// Links these tests make start with this, so the guard still holds while they exist.
inline constexpr std::string_view kLinkPrefix = "cvid";

// True when the namespace holds nothing but loopback and links of these tests.
inline bool isolated() {
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr) return false;
    bool own = true;
    for (const struct if_nameindex* entry = names; entry->if_index != 0; ++entry) {
        const std::string_view name(entry->if_name);
        if (name != "lo" && !name.starts_with(kLinkPrefix)) own = false;
    }
    ::if_freenameindex(names);
    return own;
}

inline constexpr const char* kNotIsolated =
    "needs a network namespace of its own; run it through ctest (tests/lab/netns-run)";

// `ip` with these arguments; true when it succeeded.
inline bool ip(const QStringList& args) { return run_program(QStringList{QStringLiteral("ip")} + args).succeeded(); }

inline bool write_proc(const QString& path, const QByteArray& value) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

// Packets sent by a link, from /proc (sysfs may show another namespace's links).
inline std::optional<qulonglong> tx_packets(const QString& link) {
    QFile file(QStringLiteral("/proc/net/dev"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != link.toUtf8()) continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() < 10) return std::nullopt;
        return fields[9].toULongLong();  // receive has 8 fields, then transmit bytes, packets
    }
    return std::nullopt;
}

namespace detail {
inline bool& private_mounts_entered() {
    static bool entered = false;
    return entered;
}
}  // namespace detail

// Gives the process a mount namespace of its own, with nothing propagated back, so that a
// test may lay its own files over /etc. Call it before any thread starts: threads take
// their creator's namespace.
inline bool enter_private_mounts() {
    detail::private_mounts_entered() =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return detail::private_mounts_entered();
}
inline bool private_mounts() { return detail::private_mounts_entered(); }

// Gives the process its own /etc/NAME holding `content`, whether or not the machine has that
// file (a minimal Debian without netbase has no /etc/hosts, for one). Only inside the private
// mount namespace: /etc becomes a tmpfs that shows every other entry of the real /etc, each
// bound back in from it, and the machine's own files are never touched. On failure /etc is
// left as it was.
inline bool own_etc_file(const char* name, const QByteArray& content) {
    if (!private_mounts()) return false;
    const int real = ::open("/etc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (real < 0) return false;
    std::vector<std::string> entries;
    if (DIR* dir = ::opendir("/etc")) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view entry_name(entry->d_name);
            if (entry_name != "." && entry_name != ".." && entry_name != name) entries.emplace_back(entry_name);
        }
        ::closedir(dir);
    }
    const bool mounted = !entries.empty() && ::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") == 0;
    bool ok = mounted;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        const std::string source = "/proc/self/fd/" + std::to_string(real) + "/" + entry;
        const std::string target = "/etc/" + entry;
        struct stat info {};
        if (::fstatat(real, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (S_ISLNK(info.st_mode)) {
            char link[4096];
            const ssize_t length = ::readlinkat(real, entry.c_str(), link, sizeof link - 1);
            ok = length >= 0 &&
                 ::symlink(std::string(link, static_cast<std::size_t>(length)).c_str(), target.c_str()) == 0;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            ok = ::mkdir(target.c_str(), 0755) == 0;
        } else {
            const int placeholder = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ok = placeholder >= 0 && ::close(placeholder) == 0;
        }
        ok = ok && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    ::close(real);
    if (ok) {
        QFile file(QStringLiteral("/etc/") + QString::fromUtf8(name));
        ok = file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    if (mounted && !ok) ::umount2("/etc", MNT_DETACH);  // takes the binds on the tmpfs with it
    return ok;
}

// `file` laid over `target` while this lives; only inside the private mount namespace, never
// over the machine's own files.
class BindMount {
public:
    BindMount(const QString& file, const QString& target) : target_(target.toStdString()) {
        ok_ = private_mounts() && ::mount(file.toStdString().c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool ok() const { return ok_; }

private:
    std::string target_;
    bool ok_ = false;
};

// A veth pair whose both ends stay in this namespace; the first end holds `cidr`.
// Nothing it carries can leave the namespace.
class VethPair {
public:
    VethPair(const QString& name, const QString& cidr) : name_(name) {
        const QString peer = name + QStringLiteral("p");
        ok_ = ip({"link", "add", name_, "type", "veth", "peer", "name", peer});
        if (!ok_) return;
        // No IPv6 chatter, so the packet counters only move for what a test sends.
        write_proc("/proc/sys/net/ipv6/conf/" + name_ + "/disable_ipv6", "1");
        write_proc("/proc/sys/net/ipv6/conf/" + peer + "/disable_ipv6", "1");
        ok_ = ip({"addr", "add", cidr, "dev", name_}) && ip({"link", "set", name_, "up"}) &&
              ip({"link", "set", peer, "up"});
    }
    ~VethPair() {
        if (!name_.isEmpty()) ip({"link", "del", name_});
    }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    bool ok() const { return ok_; }
    const QString& name() const { return name_; }

private:
    QString name_;
    bool ok_ = false;
};

}  // namespace own_netns
