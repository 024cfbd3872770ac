#pragma once
// The one window: header, information row, tool row, result box, footer.
//
// Threads, and what each may touch:
// - The UI thread runs the event loop and owns every widget and `all_results`; only it
//   touches them. Every method below runs on it, except the two task bodies named next
//   and the static probes, which hold no state (in a sweep the probe workers run them).
// - The identity task: one thread, started by init_app as the constructor's last act. It
//   runs get_system_info, which posts at most four actions (local line, prefix, WAN line
//   or the no-connection text, start_scan) and ends. The closing flag cuts its WAN lookup
//   short.
// - The scan tasks: one thread per sweep, started by start_scan and held in scan_tasks_.
//   Each runs run_network_scan, which starts a pool of 50 probe workers; once the jobs of
//   all host numbers are done it reads the PC's neighbour table (again while entries are
//   still resolving, up to 300 ms after the last ping) and hands the hosts that only the
//   table shows to the same workers; then it joins them and posts the scan button's
//   return; the sweep engine makes that post on every path.
// - The probe workers: each runs the probes of one host number (or one host of the
//   neighbour table) at a time and posts the line it finds (add_result). Workers and tasks
//   read only what they were handed.
// - The name service's threads (discovery/name_service.h), owned by the tooltip: up to 4
//   resolver threads fed from a queue, started when a hovered line's name is asked for and
//   ended after a while without work, never joined (one may hang in the resolver), holding
//   only the service's shared state; and one thread for the NetBIOS and mDNS queries, joined
//   when the service goes. Neither touches a widget: the service tells the tooltip of a new
//   name on them, and the tooltip posts; the service goes first in the tooltip's
//   destructor and waits for a telling under way, so no post targets a destroyed tooltip.
// Posting is the only road from a background thread to the UI thread: post() puts the
// action in Qt's event queue, so actions run in posting order. From the moment the window
// closes none runs any more and no sweep starts; sweeps under way still run to their end.
// The destructor (UI thread) joins the identity task and every scan task before the
// window's QObject goes, so no post targets a destroyed window, and Qt drops what is still
// queued for it.

#include <QWidget>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "services/corvane_services.h"
#include "discovery/task_group.h"
#include "platform/process.h"

class EditHistory;
class LineActions;
class LineTooltip;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
namespace layout {
class SpareSharingRow;
}

class TarnwickCorvane : public QWidget {
    Q_OBJECT
public:
    explicit TarnwickCorvane(CorvaneServices services = production_services());
    ~TarnwickCorvane() override;

    void open_speed_test();
    static std::string identify_device(const std::string& ip);
    void start_scan();
    static std::string get_mac_address(const std::string& ip, const platform::LaunchOptions& startupinfo);
    void filter_results(QKeyEvent* event);

    // The result list.
    void clear_results();
    void add_result(const std::string& res_line);
    void render_results(const std::vector<std::string>& lines);

    std::vector<std::string> all_results;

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

    // The result box's tooltip and actions on a line, and its undo history, which holds
    // only the user's own edits.
    LineTooltip* line_tooltip = nullptr;
    LineActions* line_actions = nullptr;
    EditHistory* edit_history = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void init_app();
    void get_system_info();                          // the identity task
    void run_network_scan(const std::string& base);  // a scan task

    // The regions, top to bottom, each created and placed in `column`.
    void build_header(QVBoxLayout* column);
    void build_information_row(QVBoxLayout* column);
    QFrame* build_identity_box(layout::SpareSharingRow* row, const char* name, const char* title);
    QLabel* build_identity_details(QFrame* box, const char* name, int pixel_size, const char* initial);
    void build_tool_row(QVBoxLayout* column);
    void build_result_box(QVBoxLayout* column);
    void build_footer(QVBoxLayout* column);

    void warm_up_sweep_fonts();
    void open_website();
    void sweep_finished();

    // Any thread: runs `action` on the UI thread after what was posted before it, unless
    // the window has closed by then.
    template <typename Action>
    void post(Action action);

    QString swept_prefix_;              // the prefix of the last sweep started
    std::atomic<bool> closing_{false};  // set on the UI thread when the window closes
    CorvaneServices services_;
    discovery::TaskGroup scan_tasks_;
    std::thread identity_task_;
};
