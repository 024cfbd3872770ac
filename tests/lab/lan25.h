#pragma once
// The 25 live hosts of a technician's test LAN (lan25.nodes, one lab.sh node word a line):
// the PC, the gateway, 18 hosts that answer ping, two that drop it as a host firewall does,
// three that answer it only after 100, 250 and 700 ms, as phones in power save do, and one
// that has left while the PC's neighbour table still holds it. What a sweep of it lists.
#include <QString>
#include <QStringList>

namespace lan25 {

inline QString line(const QString& address, const QString& mac, const QString& device) {
    return address.leftJustified(18) + " | " + mac.leftJustified(20) + " | " + device;
}

inline QString mac_of(int host) { return QStringLiteral("02:00:C6:33:64:%1").arg(host, 2, 16, QChar('0')).toUpper(); }

// The gateway lives on the lab's bridge; its MAC is the bridge's, whatever that is.
inline QString gateway_masked(QString entry) {
    if (entry.startsWith(QStringLiteral("198.51.100.1 ")))
        entry = entry.left(21) + "*" + QString(19, ' ') + entry.mid(41);
    return entry;
}

// `arp_mac(host)`: the MAC text arp gives a host that answered ping.
template <typename ArpMac>
QStringList expected_lines(ArpMac arp_mac) {
    const QString no_ping = QStringLiteral(" (no ping)");
    QStringList lines{
        line("198.51.100.1", "*", "Network Device"),
        line("198.51.100.2", mac_of(2), "Network Device"),  // the PC: its interface's MAC
        line("198.51.100.10", arp_mac(10), "Router/Admin"),
        line("198.51.100.11", arp_mac(11), QString::fromUtf8("\U0001F4F7 Camera")),
        line("198.51.100.12", arp_mac(12), QString::fromUtf8("\U0001F4F7 Hikvision")),
        line("198.51.100.13", arp_mac(13), QString::fromUtf8("\U0001F4F7 Dahua")),
        line("198.51.100.14", arp_mac(14), QString::fromUtf8("\U0001F5A8\uFE0F Printer")),
        line("198.51.100.15", arp_mac(15), QString::fromUtf8("\U0001F4BB PC")),
        line("198.51.100.16", arp_mac(16), QString::fromUtf8("\U0001F4BB Remote")),
    };
    for (int host = 17; host <= 27; ++host)
        lines << line("198.51.100." + QString::number(host), arp_mac(host), "Network Device");
    // Only the neighbour table shows these; their MACs come from it.
    lines << line("198.51.100.30", mac_of(30), QString::fromUtf8("\U0001F4BB PC") + no_ping)
          << line("198.51.100.31", mac_of(31), QString::fromUtf8("\U0001F4F7 Camera") + no_ping)
          << line("198.51.100.40", mac_of(40), "Network Device" + no_ping)
          << line("198.51.100.41", mac_of(41), "Network Device" + no_ping)
          << line("198.51.100.42", mac_of(42), "Network Device" + no_ping);
    return lines;
}

}  // namespace lan25
