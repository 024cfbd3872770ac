// A Qt generic plugin that the Windows smoke run loads into corvane.exe (QT_PLUGIN_PATH,
// QT_QPA_GENERIC_PLUGINS=corvanewinprobe, handed in by Wine as WINEQT_*). It reports to
// $CORVANE_SMOKE_REPORT, one "key value" line each, what a user would see: the titles of the
// program's windows that the window system shows, the local line and the WAN line once the
// identity task has filled them, and the range and the ping children of the sweep that
// follows; then it closes the window during that sweep, as its close button does (WM_CLOSE).
// With $CORVANE_SMOKE_GRAB set it waits for the sweep to end instead, scrolls the result box
// to its top, grabs the window from the screen into that PNG file and then closes it.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

namespace {

const QString kIdentifying = QString::fromUtf8("מזהה...");
const QString kChecking = QString::fromUtf8("בודק...");

// How many ping.exe processes this process has started and still runs.
int ping_children() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int found = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == self && _wcsicmp(entry.szExeFile, L"ping.exe") == 0) ++found;
    }
    CloseHandle(snapshot);
    return found;
}

class WindowsProbe : public QObject {
public:
    WindowsProbe() {
        grab_path_ = qEnvironmentVariable("CORVANE_SMOKE_GRAB");
        connect(&timer_, &QTimer::timeout, this, &WindowsProbe::poll);
        timer_.start(20);
        since_start_.start();
    }

private:
    enum class Stage { Shown, Identity, Sweep, SweepEnd, Done };

    template <typename T>
    T* find(const char* name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (T* widget = top->findChild<T*>(QString::fromLatin1(name))) return widget;
        return nullptr;
    }

    void poll() {
        // Whatever happens, the program is closed after three minutes, so a hang shows as
        // missing lines and not as a stuck test.
        if (since_start_.elapsed() > 180000) {
            report(QStringLiteral("gave-up ") + QString::number(int(stage_)));
            finish();
            return;
        }
        auto* local = find<QLabel>("local_details");
        auto* wan = find<QLabel>("wan_details");
        auto* range = find<QLineEdit>("ip_entry");
        auto* scan = find<QPushButton>("scan_btn");
        auto* results = find<QPlainTextEdit>("result_box");
        if (!local || !wan || !range || !scan || !results) return;

        switch (stage_) {
        case Stage::Shown: {
            // The titles as the window system shows them: only a window it really made counts.
            const QList<HWND> native = shown_windows();
            if (native.isEmpty()) return;
            for (HWND hwnd : native) report(QStringLiteral("title ") + title_of(hwnd));
            stage_ = Stage::Identity;
            break;
        }
        case Stage::Identity:
            if (local->text() == kIdentifying || wan->text() == kChecking) return;
            report(QStringLiteral("local ") + local->text());
            report(QStringLiteral("wan ") + wan->text());
            report(QStringLiteral("wan-colour ") + wan->palette().color(QPalette::WindowText).name());
            stage_ = Stage::Sweep;
            break;
        case Stage::Sweep: {
            const int pings = ping_children();
            if (scan->isEnabled() || pings == 0) return;
            report(QStringLiteral("sweep ") + range->text());
            report(QStringLiteral("ping-children ") + QString::number(pings));
            stage_ = grab_path_.isEmpty() ? Stage::Done : Stage::SweepEnd;
            if (stage_ == Stage::Done) finish();
            break;
        }
        case Stage::SweepEnd:
            if (!scan->isEnabled()) return;
            report(QStringLiteral("lines ") + QString::number(results->document()->blockCount()));
            results->verticalScrollBar()->setValue(0);  // the header and the first lines
            grab();
            finish();
            break;
        case Stage::Done: break;
        }
    }

    // The program's own visible top-level windows, as the window system knows them.
    static QList<HWND> shown_windows() {
        QList<HWND> found;
        EnumWindows(
            [](HWND hwnd, LPARAM list) -> BOOL {
                DWORD process = 0;
                GetWindowThreadProcessId(hwnd, &process);
                if (process == GetCurrentProcessId() && IsWindowVisible(hwnd))
                    reinterpret_cast<QList<HWND>*>(list)->append(hwnd);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    static QString title_of(HWND hwnd) {
        wchar_t title[256] = {};
        GetWindowTextW(hwnd, title, 256);
        return QString::fromWCharArray(title);
    }

    // What the window system shows of the window's client area, not what Qt would paint.
    void grab() {
        for (HWND hwnd : shown_windows()) {
            RECT client{};
            POINT origin{0, 0};
            if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin)) continue;
            QApplication::processEvents();
            const QPixmap shot =
                QGuiApplication::primaryScreen()->grabWindow(0, origin.x, origin.y, client.right, client.bottom);
            report(QStringLiteral("grab ") +
                   (shot.save(grab_path_, "PNG") ? QStringLiteral("saved") : QStringLiteral("failed")));
            return;
        }
        report(QStringLiteral("grab failed"));
    }

    // As the window's close button does: WM_CLOSE to each window, through its message queue.
    void finish() {
        stage_ = Stage::Done;
        timer_.stop();
        for (HWND hwnd : shown_windows()) {
            report(QStringLiteral("closing ") + title_of(hwnd));
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
    }

    static void report(const QString& line) {
        QFile file(qEnvironmentVariable("CORVANE_SMOKE_REPORT"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write((line + QLatin1Char('\n')).toUtf8());
    }

    QTimer timer_;
    QElapsedTimer since_start_;
    QString grab_path_;
    Stage stage_ = Stage::Shown;
};

}  // namespace

class CorvaneWindowsProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "corvanewinprobe.json")

public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("corvanewinprobe"), Qt::CaseInsensitive) != 0) return nullptr;
        return new WindowsProbe;
    }
};

#include "windows_probe_plugin.moc"
