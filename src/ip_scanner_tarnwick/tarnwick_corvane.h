#pragma once
// The one window: identity row, tool row, result box, vendor branding.

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/identity.h"
#include "discovery/task_group.h"
#include "discovery/ui_queue.h"
#include "platform/process.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace platform {
class Browser;
}

// What the window reaches outside the process through; tests hand in their own.
struct CorvaneServices {
    discovery::IdentityServices identity;
    platform::Browser* browser = nullptr;
};

// The real services.
CorvaneServices production_services();

// Builds the services once the window's closing flag exists.
using ServicesFactory = std::function<CorvaneServices(const std::atomic<bool>* closing)>;

class TarnwickCorvane : public QWidget {
    Q_OBJECT
public:
    TarnwickCorvane();
    explicit TarnwickCorvane(CorvaneServices services);
    explicit TarnwickCorvane(const ServicesFactory& make_services);
    ~TarnwickCorvane() override;

    void init_app();
    void get_system_info();
    void open_speed_test();
    static std::string identify_device(const std::string& ip);
    void start_scan();
    void run_network_scan(const std::string& base);
    static std::string get_mac_address(const std::string& ip, const platform::LaunchOptions& startupinfo);
    void filter_results(QKeyEvent* event);

    // The result list; UI thread only.
    void clear_results();
    void add_result(const std::string& res_line);
    void render_results(const std::vector<std::string>& lines);

    std::vector<std::string> all_results;

    // How long each action posted by background code ran on the UI thread (benchmarks).
    void time_posted_actions(discovery::UiQueue::ActionTimer timer) { ui_queue_->time_actions(std::move(timer)); }

    QFrame* header = nullptr;
    QFrame* info_frame = nullptr;
    QFrame* local_box = nullptr;
    QLabel* local_details = nullptr;
    QFrame* wan_box = nullptr;
    QLabel* wan_details = nullptr;
    QFrame* tool_frame = nullptr;
    QLineEdit* ip_entry = nullptr;
    QPushButton* scan_btn = nullptr;
    QLineEdit* search_entry = nullptr;
    QPlainTextEdit* result_box = nullptr;
    QFrame* footer_frame = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void build_window();
    void sweep_finished();
    void stop_posted_work();
    discovery::PostToUi post() const { return ui_queue_->poster(); }

    std::atomic<bool> closing_{false};
    CorvaneServices services_;
    std::shared_ptr<discovery::UiQueue> ui_queue_;
    discovery::TaskGroup scan_tasks_;
    std::thread identity_task_;
};
