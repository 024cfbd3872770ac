#pragma once
// The tooltip of a result line: what the sweep's line does not say about its host.
//
// Rows, each only when known: the MAC's vendor (or that the MAC is a private one), whether
// the host is this PC or the default gateway, that only the PC's neighbour table showed it,
// and its name by reverse lookup. The name is
// asked for the first time a line is hovered, on a thread of its own, at most once per
// address per sweep; an answer later than the give-up time is dropped. That thread is never
// waited for, so closing the window does not wait for a slow resolver: it holds only its own
// copies, and it reaches the window through a mailbox that the window closes when it goes.

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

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

    // The name found for `address` in this sweep so far; empty while none is.
    QString known_name(const QString& address) const;
    // The rows known now for a result line; empty for a line that is none.
    QStringList rows_for(const QString& line);
    // The tooltip's text for `rows`: plain text (never markup), right to left.
    static QString tooltip_text(const QStringList& rows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Mailbox;
    enum class NameState { asked, found, none };
    struct Name {
        NameState state = NameState::asked;
        QString text;
    };

    void show_for(const QPoint& viewport_pos);
    void ask_name(const QString& address);
    void name_arrived(unsigned generation, const QString& address, std::optional<QString> name);
    void give_up_name(unsigned generation, const QString& address);
    void refresh_if_shown(const QString& address);

    QPlainTextEdit* box_;
    // Copies: the window's own services go before its children do.
    std::function<std::optional<std::string>()> default_gateway_;
    std::function<std::optional<std::string>(const std::string&)> reverse_name_;
    std::chrono::milliseconds give_up_;
    std::shared_ptr<Mailbox> mailbox_;
    QString local_address_;
    std::optional<std::optional<QString>> gateway_;  // read on the first hover of a sweep
    QHash<QString, Name> names_;
    unsigned generation_ = 0;  // counts sweeps, so that a late answer of an earlier one is dropped

    // The tooltip on screen: its line's address and where it was asked for.
    QString shown_address_;
    QPoint shown_at_;
    QRect shown_rect_;
};
