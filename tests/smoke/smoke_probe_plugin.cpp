// A Qt generic plugin that the smoke test loads into the real program (QT_PLUGIN_PATH,
// QT_QPA_GENERIC_PLUGINS=corvanesmokeprobe): it waits for the first visible top-level
// window, writes the titles and sizes of all visible top-level windows and the
// application's layout direction to $CORVANE_SMOKE_REPORT, and closes them as a user would.
// With CORVANE_SMOKE_CLOSE=sweep it first waits until the program has started a `ping`,
// that is until a sweep is under way, and reports its command (the first line of
// $CORVANE_SMOKE_PINGS, which the test's stand-in ping writes) and how long after the
// window showed it saw it; with CORVANE_SMOKE_CLOSE=later it closes a second after the
// window shows and reports when (milliseconds of the monotonic clock, which the test shares).
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {

// The first ping the program has started, or nothing.
QString first_ping() {
    QFile log(qEnvironmentVariable("CORVANE_SMOKE_PINGS"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readLine()).trimmed();
}

class SmokeProbe : public QObject {
public:
    SmokeProbe() {
        m_waitForSweep = qgetenv("CORVANE_SMOKE_CLOSE") == "sweep";
        m_closeLater = qgetenv("CORVANE_SMOKE_CLOSE") == "later";
        m_timer.setInterval(m_waitForSweep ? 5 : 50);
        connect(&m_timer, &QTimer::timeout, this, &SmokeProbe::poll);
        m_timer.start();
    }

private:
    void poll() {
        QList<QWindow*> shown;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible()) shown.append(window);
        if (shown.isEmpty()) return;
        if (!m_reported) {
            m_reported = true;
            QStringList lines;
            for (QWindow* window : shown) {
                lines << QStringLiteral("title ") + window->title();
                lines << QStringLiteral("size %1x%2").arg(window->width()).arg(window->height());
            }
            lines << QStringLiteral("direction ") +
                         (QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr"));
            report(lines);
            m_sinceShown.start();
        }
        if (m_waitForSweep) {
            const QString ping = first_ping();
            if (!ping.isEmpty()) {
                report({QStringLiteral("sweep ") + ping,
                        QStringLiteral("sweep-seen-after %1").arg(m_sinceShown.elapsed())});
            } else if (m_sinceShown.elapsed() < 60000) {
                return;
            }
        }
        if (m_closeLater && m_sinceShown.elapsed() < 1000) return;
        m_timer.stop();
        if (m_closeLater) {
            QElapsedTimer now;
            now.start();
            report({QStringLiteral("closed %1").arg(now.msecsSinceReference())});
        }
        for (QWindow* window : shown) window->close();
    }

    static void report(const QStringList& lines) {
        QFile file(qEnvironmentVariable("CORVANE_SMOKE_REPORT"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    QTimer m_timer;
    QElapsedTimer m_sinceShown;
    bool m_waitForSweep = false;
    bool m_closeLater = false;
    bool m_reported = false;
};

}  // namespace

class CorvaneSmokeProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "corvanesmokeprobe.json")

public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("corvanesmokeprobe"), Qt::CaseInsensitive) != 0) return nullptr;
        return new SmokeProbe;
    }
};

#include "smoke_probe_plugin.moc"
