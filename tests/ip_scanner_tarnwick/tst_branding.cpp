// The vendor's labels in the header and footer, and the two web actions.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "build_config.h"
#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "platform/qt/browser.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"
#include "support/window_helpers.h"

namespace {

const char* const kSpeedTestPath = "/%d7%91%d7%93%d7%99%d7%a7%d7%aa-%d7%9e%d7%94%d7%99%d7%a8%d7%95%d7%aa/";

std::string website() { return std::string("https://") + build_config::website_host; }
std::string speed_test() { return std::string("https://") + build_config::speedtest_host + kSpeedTestPath; }

QString contact_line() {
    return QString::fromUtf8("\U0001F4DE מוקד: ") + QString::fromUtf8(build_config::service_desk) +
           QString::fromUtf8(" |  \U0001F4F1 וואטסאפ: ") + QString::fromUtf8(build_config::whatsapp) +
           QString::fromUtf8("  |  \U0001F4E7 ") + QString::fromUtf8(build_config::email);
}

using Requests = std::vector<std::string>;

QLabel* label_named(TarnwickCorvane& window, const QString& name) { return window.findChild<QLabel*>(name); }
QPushButton* speed_test_button(TarnwickCorvane& window) { return window.findChild<QPushButton*>("speed_test_btn"); }

// Through the window, as the window system delivers it (double clicks are detected there).
QPoint centre_in_window(QWidget* widget) { return widget->mapTo(widget->window(), widget->rect().center()); }

struct Fixture {
    FakeNet net;
    SilentIdentity identity;
    RecordingBrowser browser;
    TarnwickCorvane window{CorvaneServices{identity.services(), &browser}};

    Fixture() { window.show(); }
    QWindow* handle() { return window.windowHandle(); }
};

#ifdef _WIN32
// The handler for https addresses, set to `command` for the test's lifetime and then put
// back. Wine's shell reads it from HKEY_CLASSES_ROOT (its own default: winebrowser).
class HttpsHandler {
public:
    explicit HttpsHandler(const QString& command) {
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        wchar_t previous[2048];
        DWORD size = sizeof previous;
        DWORD type = 0;
        if (RegQueryValueExW(key_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(previous), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            previous_.assign(previous, size / sizeof(wchar_t));
            previous_type_ = type;
        }
        ok_ = set(command.toStdWString() + L'\0', REG_SZ);
    }
    ~HttpsHandler() {
        if (key_ == nullptr) return;
        if (previous_type_ != 0)
            set(previous_, previous_type_);
        else
            RegDeleteValueW(key_, nullptr);
        RegCloseKey(key_);
    }
    HttpsHandler(const HttpsHandler&) = delete;
    HttpsHandler& operator=(const HttpsHandler&) = delete;
    bool ok() const { return ok_; }

private:
    bool set(const std::wstring& value, DWORD type) {
        return RegSetValueExW(key_, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                              static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
    std::wstring previous_;  // with its terminating NUL
    DWORD previous_type_ = 0;
    bool ok_ = false;
};
#else
// pid's parent process, or 0 when it is gone.
pid_t parent_of(pid_t pid, char* state = nullptr) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2) return 0;
    if (state) *state = fields[0].isEmpty() ? '?' : fields[0][0];
    return static_cast<pid_t>(fields[1].toLong());
}

QStringList zombie_children() {
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toLong(&number));
        char state = 0;
        if (number && parent_of(pid, &state) == ::getpid() && state == 'Z') found << entry;
    }
    return found;
}

// PATH for a test: `folder` first, then what a shell script needs.
class PathGuard {
public:
    explicit PathGuard(const QByteArray& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path); }
    ~PathGuard() { qputenv("PATH", saved_); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    QByteArray saved_;
};
#endif

}  // namespace

class BrandingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void labels_data();
    void labels();
    void contact_line_spacing();
    void placement();
    void speed_test_path_is_the_button_label();
    void presses_data();
    void presses();
    void repeated_presses();
    void speed_test_button_always_works();
    void real_browser_gets_the_exact_address();
    void no_browser_available();
};

void BrandingTest::labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixel_size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("hand");
    QTest::newRow("vendor name") << "vendor_name"
                                 << "header"
                                 << "TARNWICK TECHNOLOGY"
                                 << "Segoe UI" << 32 << true << false << "#3b82f6" << false;
    QTest::newRow("tagline") << "tagline"
                             << "header" << QString::fromUtf8(build_config::tagline) << "Segoe UI" << 14 << false
                             << false << "#94a3b8" << false;
    QTest::newRow("contact line") << "contact_info"
                                  << "footer_frame" << contact_line() << "Arial" << 13 << true << false << "#94a3b8"
                                  << false;
    QTest::newRow("website link") << "web_link"
                                  << "footer_frame" << QString::fromUtf8(build_config::website_host) << "Arial" << 13
                                  << false << true << "#3b82f6" << true;
}

void BrandingTest::labels() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(int, pixel_size);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QString, colour);
    QFETCH(bool, hand);
    Fixture f;
    QLabel* label = label_named(f.window, name);
    QVERIFY(label);
    QCOMPARE(label->parentWidget()->objectName(), parent);
    QCOMPARE(label->text(), text);
    QVERIFY(!text.isEmpty());

    const QFont font = label->font();
    QVERIFY(font.families().size() > 1);  // fallbacks where the face is missing
    QCOMPARE(font.families().first(), family);
    QCOMPARE(font.pixelSize(), pixel_size);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.underline(), underline);
    label->ensurePolished();
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(colour));

    QCOMPARE(label->testAttribute(Qt::WA_SetCursor), hand);
    QCOMPARE(label->cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BrandingTest::contact_line_spacing() {
    for (const char* piece : {build_config::service_desk, build_config::whatsapp, build_config::email})
        QVERIFY(*piece != '\0');
    Fixture f;
    const QString shown = label_named(f.window, "contact_info")->text();
    QCOMPARE(shown, contact_line());
    QVERIFY(!shown.contains(QChar(0xFE0F)));  // emoji without a variation selector
    const QString desk = QString::fromUtf8(build_config::service_desk);
    QVERIFY(shown.contains(desk + " |  "));
    QVERIFY(!shown.contains(desk + "  |"));
    QVERIFY(shown.contains(QString::fromUtf8(build_config::whatsapp) + "  |  "));
}

// Stacked and centred: the header's two labels without spacing, the footer's with 5 above
// and below the contact line and 0 above, 5 below the link.
void BrandingTest::placement() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const auto rect_of = [&f](const char* name) { return label_named(f.window, name)->geometry(); };
    const auto centred_in = [](const QRect& r, const QWidget* parent) {
        return std::abs(r.center().x() - parent->rect().center().x()) <= 1;
    };

    const QRect name = rect_of("vendor_name");
    const QRect line = rect_of("tagline");
    QCOMPARE(name.top(), 0);
    QCOMPARE(line.top(), name.bottom() + 1);
    QCOMPARE(f.window.header->height(), name.height() + line.height());
    QVERIFY(centred_in(name, f.window.header));
    QVERIFY(centred_in(line, f.window.header));

    const QRect contact = rect_of("contact_info");
    const QRect link = rect_of("web_link");
    QCOMPARE(contact.top(), 5);
    QCOMPARE(link.top(), contact.bottom() + 1 + 5);
    QCOMPARE(f.window.footer_frame->height(), link.bottom() + 1 + 5);
    QVERIFY(centred_in(contact, f.window.footer_frame));
    QVERIFY(centred_in(link, f.window.footer_frame));
}

void BrandingTest::speed_test_path_is_the_button_label() {
    // The UTF-8 bytes of the label's words, escaped with lower-case digits.
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(kSpeedTestPath)), QString::fromUtf8("/בדיקת-מהירות/"));
    QCOMPARE(QString(kSpeedTestPath), QString(kSpeedTestPath).toLower());
    Fixture f;
    QCOMPARE(speed_test_button(f.window)->text(), QString::fromUtf8("\U0001F680 בדיקת מהירות"));
}

void BrandingTest::presses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left on the link") << "web_link" << int(Qt::LeftButton) << true;
    QTest::newRow("right on the link") << "web_link" << int(Qt::RightButton) << false;
    QTest::newRow("middle on the link") << "web_link" << int(Qt::MiddleButton) << false;
    QTest::newRow("left on the vendor name") << "vendor_name" << int(Qt::LeftButton) << false;
    QTest::newRow("left on the tagline") << "tagline" << int(Qt::LeftButton) << false;
    QTest::newRow("left on the contact line") << "contact_info" << int(Qt::LeftButton) << false;
}

void BrandingTest::presses() {
    QFETCH(QString, name);
    QFETCH(int, button);
    QFETCH(bool, opens);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QLabel* label = label_named(f.window, name);
    const QPoint at = centre_in_window(label);
    QCOMPARE(f.window.childAt(at), label);

    QTest::mousePress(f.handle(), Qt::MouseButton(button), {}, at);
    const Requests expected = opens ? Requests{website()} : Requests{};
    QCOMPARE(f.browser.opened(), expected);  // on the press, before any release
    QTest::mouseRelease(f.handle(), Qt::MouseButton(button), {}, at);
    QCOMPARE(f.browser.opened(), expected);
}

void BrandingTest::repeated_presses() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QPoint link = centre_in_window(label_named(f.window, "web_link"));
    QTest::mouseClick(f.handle(), Qt::LeftButton, {}, link);
    QTest::mouseClick(f.handle(), Qt::LeftButton, {}, link);
    QCOMPARE(f.browser.opened(), (Requests{website(), website()}));
    // A double click is two presses.
    QTest::mouseDClick(f.handle(), Qt::LeftButton, {}, link);
    QCOMPARE(f.browser.opened(), Requests(4, website()));

    QPushButton* speed = speed_test_button(f.window);
    QTest::mouseClick(speed, Qt::LeftButton);
    QTest::mouseClick(speed, Qt::LeftButton);
    QCOMPARE(f.browser.opened(), (Requests{website(), website(), website(), website(), speed_test(), speed_test()}));
}

// The identity task is held at its first call until the test ends, so it never reports;
// a sweep started from the button runs meanwhile.
void BrandingTest::speed_test_button_always_works() {
    FakeNet net;
    net.add_host("198.51.100.9", 3000);
    RecordingBrowser browser;
    Gate host_name;
    FakeIdentity identity;
    identity.host = std::nullopt;
    identity.before_host_name = &host_name;
    TarnwickCorvane window(CorvaneServices{identity.services(), &browser});
    const auto let_go = qScopeGuard([&host_name] { host_name.open(); });  // before the window joins the task
    window.show();
    QPushButton* speed = speed_test_button(window);

    QCoreApplication::processEvents();
    QVERIFY(speed->isEnabled());
    QTest::mouseClick(speed, Qt::LeftButton);
    QCOMPARE(browser.opened(), Requests{speed_test()});

    window.ip_entry->setText("198.51.100.");
    QTest::mouseClick(window.scan_btn, Qt::LeftButton);
    QVERIFY(sweep_running(window));
    QVERIFY(speed->isEnabled());
    QTest::mouseClick(speed, Qt::LeftButton);
    QCOMPARE(browser.opened(), (Requests{speed_test(), speed_test()}));
    QVERIFY(sweep_running(window));

    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(30000));
    QVERIFY(speed->isEnabled());
    QCOMPARE(window.local_details->text(), QString::fromUtf8("מזהה..."));  // still not reported
}

// The real service with a stand-in browser that records the address it was given and then
// waits until the test lets it go: open() must return while it still runs. On Windows the
// stand-in is registered as the https handler; elsewhere it is an xdg-open first on PATH.
void BrandingTest::real_browser_gets_the_exact_address() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
#ifdef _WIN32
    const QString stand_in = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/browser_stand_in.exe");
    QVERIFY(QFile::exists(stand_in));
    HttpsHandler installed(QString("\"%1\" \"%2\" \"%3\"").arg(stand_in, QDir::toNativeSeparators(dir.path()), "%1"));
    QVERIFY(installed.ok());
#else
    QFile script(dir.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\n"
                         "d='%1'\n"
                         "echo $$ > \"$d/pid.tmp\"; mv \"$d/pid.tmp\" \"$d/pid\"\n"
                         "printf '%s\\n' \"$#\" \"$@\" > \"$d/args.tmp\"; mv \"$d/args.tmp\" \"$d/args\"\n"
                         "n=0\n"
                         "while [ ! -e \"$d/release\" ] && [ -d \"$d\" ] && [ $n -lt 1500 ]; do\n"
                         "  sleep 0.02; n=$((n + 1))\n"
                         "done\n")
                     .arg(dir.path())
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    PathGuard installed(dir.path().toUtf8() + ":/usr/bin:/bin");
#endif
    // Let the stand-in go however the test ends.
    const auto let_go = qScopeGuard([&dir] { (void)QFile(dir.filePath("release")).open(QIODevice::WriteOnly); });

    QVERIFY(platform::system_browser().open(speed_test()));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("args")), 20000);
    QFile args(dir.filePath("args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()), "1\n" + QString::fromStdString(speed_test()) + "\n");
    QFile pid_file(dir.filePath("pid"));
    QVERIFY(pid_file.open(QIODevice::ReadOnly));
    const qint64 pid = pid_file.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    // Still waiting for the release: open() did not wait.
#ifdef _WIN32
    const HANDLE browser = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    QVERIFY(browser != nullptr);
    const auto close = qScopeGuard([browser] { CloseHandle(browser); });
    QCOMPARE(WaitForSingleObject(browser, 0), DWORD(WAIT_TIMEOUT));
#else
    char state = 0;
    QVERIFY(parent_of(static_cast<pid_t>(pid), &state) != 0);
    QVERIFY(state != 'Z');
    QVERIFY(parent_of(static_cast<pid_t>(pid)) != ::getpid());  // not our child, so never our zombie
#endif

    QVERIFY(QFile(dir.filePath("release")).open(QIODevice::WriteOnly));
#ifdef _WIN32
    QCOMPARE(WaitForSingleObject(browser, 20000), DWORD(WAIT_OBJECT_0));
#else
    QTRY_VERIFY_WITH_TIMEOUT(parent_of(static_cast<pid_t>(pid), &state) == 0 || state == 'Z', 20000);
    QCOMPARE(zombie_children(), QStringList());
#endif
}

void BrandingTest::no_browser_available() {
#ifdef _WIN32
    // The https handler names a program that does not exist.
    HttpsHandler handler(QStringLiteral("\"C:\\corvane-no-such-folder\\browser.exe\" \"%1\""));
    QVERIFY(handler.ok());
#else
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    PathGuard path(empty.path().toUtf8());
#endif
    QVERIFY(!platform::system_browser().open(website()));

    SilentIdentity identity;
    CorvaneServices services{identity.services(), &platform::system_browser()};
    TarnwickCorvane window(std::move(services));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto top_levels = QApplication::topLevelWidgets().size();

    const QPoint link = centre_in_window(label_named(window, "web_link"));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, link);
    QTest::mouseClick(speed_test_button(window), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::topLevelWidgets().size(), top_levels);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window.isVisible());

    // The window goes on working.
    QTest::keyClick(window.search_entry, Qt::Key_Shift);
    QCOMPARE(window.result_box->toPlainText(), QString::fromStdString(discovery::result_header()));
#ifndef _WIN32
    QCOMPARE(zombie_children(), QStringList());
#endif
}

QTEST_MAIN(BrandingTest)
#include "tst_branding.moc"
