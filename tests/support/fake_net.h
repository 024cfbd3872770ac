#pragma once
// Drives the fake ping and arp (fake_net.cpp): puts them first on PATH and writes what
// they answer into a temporary folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <string>
#include <vector>

class FakeNet {
public:
    struct Run {
        QString tool;
        qint64 start_ns = 0;
        qint64 end_ns = 0;
        QStringList args;
    };

    FakeNet() : saved_path_(qgetenv("PATH")) {
        qputenv("PATH", QByteArray(CORVANE_FAKE_BIN) + ":" + saved_path_);
        qputenv("FAKE_NET_DIR", dir_.path().toUtf8());
    }
    ~FakeNet() {
        qputenv("PATH", saved_path_);
        qunsetenv("FAKE_NET_DIR");
    }
    FakeNet(const FakeNet&) = delete;
    FakeNet& operator=(const FakeNet&) = delete;

    // Without ping and arp at all: PATH holds only an empty folder.
    void hide_tools() { qputenv("PATH", dir_.path().toUtf8() + "/empty"); }

    void add_host(const QString& address, int delay_ms = 0) {
        hosts_ += address.toUtf8() + ' ' + QByteArray::number(delay_ms) + '\n';
        write("hosts", hosts_);
    }
    void set_dead_delay(int ms) { write("dead_delay_ms", QByteArray::number(ms)); }
    void hang_ping(const QString& address) {
        hanging_ += address.toUtf8() + '\n';
        write("ping_hangs", hanging_);
    }
    // arp leaves a process behind that holds its output open; holder_pid() names it.
    void leave_arp_holder() { write("arp_leaves_holder", {}); }
    qint64 holder_pid() const {
        QFile file(dir_.path() + "/holder_pid");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    void set_arp_output(const QByteArray& output) { write("arp_output", output); }
    void set_arp_output(const QString& address, const QByteArray& output) { write("arp_output." + address, output); }
    void set_arp_exit(int status) { write("arp_exit", QByteArray::number(status)); }

    std::vector<Run> runs(const QString& tool) const {
        std::vector<Run> found;
        QFile log(dir_.path() + "/log");
        if (!log.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 4 || QString::fromUtf8(fields[0]) != tool) continue;
            Run run{QString::fromUtf8(fields[0]), fields[1].toLongLong(), fields[2].toLongLong(), {}};
            const QByteArray args = line.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3);
            for (const QByteArray& arg : args.split('\x1f')) run.args << QString::fromUtf8(arg);
            found.push_back(run);
        }
        return found;
    }

    QString path() const { return dir_.path(); }

private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.path() + "/" + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }

    QTemporaryDir dir_;
    QByteArray saved_path_;
    QByteArray hosts_;
    QByteArray hanging_;
};
