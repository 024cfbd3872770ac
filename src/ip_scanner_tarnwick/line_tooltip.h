#pragma once
// The tooltip of a result line: what the sweep's line does not say about its host.
//
// Rows, each only when known: the MAC's vendor (or that the MAC is a private one), whether
// the host is this PC or the default gateway, that only the PC's neighbour table showed it,
// and its name with the workgroup. The names
// come from a name service of its own (discovery/name_service.h), asked the first time a
// line is hovered in a sweep; the service tells when one arrives, on a thread of its own,
// and this posts to the UI thread. The tooltip hides as soon as another line comes under
// the pointer (the box scrolls, or lines are added or cleared).

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "discovery/name_service.h"
#include "services/corvane_services.h"

class QPlainTextEdit;

class LineTooltip : public QObject {
    Q_OBJECT
public:
    // Watches `box`'s tooltip requests; lives as a child of the box.
    LineTooltip(QPlainTextEdit* box, const CorvaneServices& services);
    ~LineTooltip() override;

    // The PC's own address, from the local line.
    void set_local_address(const QString& address);
    // A sweep starts: names are asked again, and the gateway is read again.
    void forget_hosts();

    // The rows known now for a result line; empty for a line that is none.
    QStringList rows_for(const QString& line);
    // The name known now for an address, as its tooltip shows it; empty when none is.
    QString known_name(const QString& address) const;
    // The rows of a host's names: the first name by DNS, mDNS or NetBIOS, and the workgroup.
    static QStringList name_rows(const discovery::HostNames& names);
    // The tooltip's text for `rows`: plain text (never markup), right to left.
    static QString tooltip_text(const QStringList& rows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_for(const QPoint& viewport_pos);
    void hide_if_line_changed();
    void refresh_if_shown(const QString& address);

    QPlainTextEdit* box_;
    // A copy: the window's own services go before its children do.
    std::function<std::optional<std::string>()> default_gateway_;
    QString local_address_;
    std::optional<std::optional<QString>> gateway_;  // read on the first hover of a sweep
    std::unique_ptr<discovery::NameService> names_;  // goes first, in the destructor

    // The tooltip on screen: its line's address and where it was asked for.
    QString shown_address_;
    QPoint shown_at_;
    QRect shown_rect_;
};
