#pragma once
// The main window. Handlers keep their control names and stay thin: they
// move text between the controls and the plain code of the subsystem
// folders. The controls hold the live state; there is no second copy.
// Each subsystem's handlers live in their own form1_<subsystem>.cpp.

#include <QStringList>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/error_barrier.h"
#include "app/held_culprits.h"
#include "app/tray_window.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;

namespace mail { class DirectDelivery; class MailMessage; class SmtpClient; }
namespace platform { class InstanceLock; class FileEventWatcher; }
namespace net { class IcmpEchoClient; }
namespace store { class Registry; }
namespace guardlink { class ServiceClient; struct Culprit; }
namespace settings { struct SettingsFields; }
namespace tcp {
class ClientConnection;
class LogHandOver;
class ServerConsole;
class TReadThread;
}
namespace tools { class HttpClient; }
namespace watch { class WatchCycle; class MetricsReport; class WatchListModel; class ShutdownRepeater; }
namespace content { struct Loss; }

namespace app {

struct ResponseMail;
class VclTimer;

// A note that is not an activity-log entry: one line on standard error.
void note(const QString& text);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QStringList launchArguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up: runs once after construction (see form1_startup.cpp).
    void FormCreate();
    // True when start-up found another instance: the program ends at once.
    bool endsAtStartup() const { return endsAtStartup_; }
    const QStringList& launchArguments() const { return launchArguments_; }

    // The activity log: appended to the window and copied to standard output.
    // Any thread may append: the copy is written at once, and the window
    // takes the entries in the same order as soon as it can.
    void appendLog(const QString& entry);
    // Empties the log; writes nothing to standard output.
    void clearLog();

    // --- Application shell
    void FormShow();
    void FormClose();
    void Timer2Timer();
    void ButtonExitClick();
    void ButtonExitMouseEnter();
    void Button16Click();  // hide
    void Button17Click();  // show

    // --- Watch slots and watch list
    void Button28Click() { chooseFileSlot(0); }
    void Button29Click() { chooseFileSlot(1); }
    void Button30Click() { chooseFileSlot(2); }
    void Button31Click() { chooseFileSlot(3); }
    void Button32Click() { chooseFileSlot(4); }
    void Button33Click() { chooseFileSlot(5); }
    void Button34Click() { chooseFileSlot(6); }
    void Button35Click() { chooseFileSlot(7); }
    void Button8Click() { clearFileSlot(0); }
    void Button57Click() { clearFileSlot(1); }
    void Button58Click() { clearFileSlot(2); }
    void Button59Click() { clearFileSlot(3); }
    void Button60Click() { clearFileSlot(4); }
    void Button61Click() { clearFileSlot(5); }
    void Button62Click() { clearFileSlot(6); }
    void Button63Click() { clearFileSlot(7); }
    void Button41Click() { chooseFolderSlot(0); }
    void Button42Click() { chooseFolderSlot(1); }
    void Button43Click() { chooseFolderSlot(2); }
    void Button44Click() { chooseFolderSlot(3); }
    void Button45Click() { chooseFolderSlot(4); }
    void Button46Click() { chooseFolderSlot(5); }
    void Button47Click() { chooseFolderSlot(6); }
    void Button48Click() { chooseFolderSlot(7); }
    void Button49Click() { chooseFolderSlot(8); }
    void Button50Click() { chooseFolderSlot(9); }
    void Button10Click() { clearFolderSlot(0); }
    void Button11Click() { clearFolderSlot(1); }
    void Button12Click() { clearFolderSlot(2); }
    void Button13Click() { clearFolderSlot(3); }
    void Button14Click() { clearFolderSlot(4); }
    void Button51Click() { clearFolderSlot(5); }
    void Button52Click() { clearFolderSlot(6); }
    void Button53Click() { clearFolderSlot(7); }
    void Button54Click() { clearFolderSlot(8); }
    void Button55Click() { clearFolderSlot(9); }
    void Button56Click();  // build the watch list

    // --- Settings store
    void Button38Click();  // save
    void Button39Click();  // restore

    // --- Watch cycle and forced shutdown (form1_watch_cycle.cpp)
    void Timer1Timer();  // one cycle at once, on the watch's thread
    void Button27Click();  // start monitoring
    void Button40Click();  // stop monitoring
    void Timer3Timer();
    void Button65Click();  // test the forced shutdown
    void ForceShutdown();

    // --- Alert mail (form1_mail.cpp)
    void Button2Click();   // send the alert mail
    void Button68Click();  // open the mail tab
    // The bound of the whole mail action; tests make it shorter.
    void setMailTimeLimit(std::chrono::milliseconds limit) { mailTimeLimit_ = limit; }

    // --- Tray icon and notification menu (form1_tray.cpp)
    void N3Click();
    void PM11Click();
    void Button25Click();
    void Button18Click();
    void Button19Click();
    void TrayMessage(int lParam);

    // --- Direct delivery and MX lookup (form1_direct_delivery.cpp)
    void Button9Click();
    void Button6Click();
    // How long each DNS query waits for its reply; tests shorten it.
    void setDnsWaitingTime(std::chrono::milliseconds wait) { dnsWaitingTime_ = wait; }

    // --- TCP console (form1_tcp.cpp)
    void Button22Click();  // start the server
    void Button23Click();  // stop the server
    void Button20Click();  // client: connect
    void Button21Click();  // client: disconnect
    void Button24Click();  // client: send
    void IdTCPClient1Connected();
    void IdTCPClient1Disconnected();
    // The server's connection events run on connection threads and live in
    // tcp/server_console.cpp. The port the server listens on (what "0" picked).
    quint16 tcpServerPort() const;

    // --- Network and host tools (form1_tools.cpp)
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button15Click();
    void Button7Click();
    void Button36Click();
    void Button26Click();

    // The pause after each ping attempt (500 ms); tests shorten it.
    void setPingPause(std::chrono::milliseconds pause) { pingPause_ = pause; }

    // --- Controls, named as the window's controls are named
    // Frame
    QPushButton* ButtonExit = nullptr;
    QLabel* Label9 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet4 = nullptr;

    // Monitoring tab
    std::array<QPushButton*, 8> fileChooseButtons{};   // Button28 … Button35
    std::array<QLineEdit*, 8> fileSlotEdits{};         // Edit14 … Edit21
    std::array<QPushButton*, 8> fileClearButtons{};    // Button8, Button57 … Button63
    std::array<QPushButton*, 10> folderChooseButtons{};  // Button41 … Button50
    std::array<QLineEdit*, 10> folderSlotEdits{};        // Edit25 … Edit34
    std::array<QPushButton*, 10> folderClearButtons{};   // Button10 … Button14, Button51 … Button55
    QTableView* StringGrid1 = nullptr;
    watch::WatchListModel* watchList = nullptr;  // the grid's rows
    QLineEdit* Edit23 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit22 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button27 = nullptr;
    QPushButton* Button40 = nullptr;
    QPushButton* Button37 = nullptr;
    QPushButton* Button68 = nullptr;
    QPushButton* Button65 = nullptr;
    QPlainTextEdit* Memo4 = nullptr;

    // Mail tab
    QLabel* Label12 = nullptr;
    QLineEdit* Edit2 = nullptr;   // server
    QLineEdit* Edit3 = nullptr;   // account
    QLineEdit* Edit4 = nullptr;   // password
    QLabel* Label7 = nullptr;
    QLineEdit* Edit6 = nullptr;   // sender
    QLabel* Label8 = nullptr;
    QLineEdit* Edit1 = nullptr;   // recipients
    QLabel* Label5 = nullptr;
    QLineEdit* Edit24 = nullptr;  // subject
    QLabel* Label6 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;  // body
    QPushButton* Button2 = nullptr;
    QPushButton* Button38 = nullptr;
    QLabel* Label1 = nullptr;

    // Network tools tab
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button15 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QPushButton* Button7 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* Button36 = nullptr;
    QPushButton* Button26 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button18 = nullptr;
    QPushButton* Button19 = nullptr;
    QPushButton* Button25 = nullptr;
    QPushButton* Button16 = nullptr;
    QPushButton* Button17 = nullptr;
    QPushButton* Button39 = nullptr;
    QPushButton* Button56 = nullptr;
    QPushButton* Button22 = nullptr;
    QPushButton* Button23 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QPushButton* Button20 = nullptr;
    QPushButton* Button21 = nullptr;
    QPushButton* Button24 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel0 = nullptr;

    // Timers
    // The watch cycle, 3000 ms, on a thread of its own with the timer's
    // semantics (monitoring is on exactly while it is enabled). Reset first
    // in the destructor: a response under way finishes while everything it
    // uses still exists.
    std::unique_ptr<watch::WatchCycle> Timer1;
    VclTimer* Timer2 = nullptr;  // hides the window after start-up, 1 ms
    VclTimer* Timer3 = nullptr;  // delayed shutdown after an infected start, 30000 ms

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();  // form1_layout.cpp
    void buildFrame();
    void buildMonitoringTab();
    void buildMailTab();
    void buildToolsTab();
    // Each subsystem connects its own controls (in its form1_<subsystem>.cpp).
    void wireShell();
    void wireSlots();
    void wireWatchCycle();
    void wireMetrics();
    void wireMail();
    void wireTray();
    void wireDirectDelivery();
    void wireTcpConsole();
    void wireTools();
    void wireShutdown();

    // The slot that runs handler, with the signal's arguments, through the
    // error barrier: errors must not cross the event loop.
    template <typename... Args>
    auto catchingErrors(void (TForm1::*handler)(Args...))
    {
        return [this, handler](Args... args) { runCatchingErrors(this, [&] { (this->*handler)(args...); }); };
    }
    // Connects a control's click to a handler, run through the error barrier.
    void onClick(QPushButton* button, void (TForm1::*handler)());

    void chooseFileSlot(int index);
    void clearFileSlot(int index);
    void chooseFolderSlot(int index);
    void clearFolderSlot(int index);

    settings::SettingsFields readSettingsFields() const;
    void applySettingsFields(const settings::SettingsFields& fields);

    void registerAutostart();
    // The store connection of the infected flag, opened at start-up and kept,
    // so the response writes the flag without opening the store first. Only
    // the watch's thread uses it once monitoring runs.
    store::Registry& flagStore();
    std::unique_ptr<store::Registry> flagStore_;

    // --- State of the subsystems, each in its own block
    // watch cycle (its response runs on the watch's thread); culprit: the
    // process the guard service holds for the file, as it names it; loss:
    // what destroyed its content, null when its name is gone.
    void respondToMissingFile(const QString& path, const QString& culprit, const content::Loss* loss);
    void writeInfectedFlag(const QString& path);
    void watchListChanged();  // the watch follows every rebuild of the list
    // Runs a part of the response in the window: at once on its own thread,
    // else handed over in order and not waited for.
    void onWindow(std::function<void()> part);
    std::atomic<bool> responding_{false};  // set once a response has begun
    // The fleet's view of this monitor (quenvard.prom); it outlives the
    // watch cycle, whose checks report to it.
    std::unique_ptr<watch::MetricsReport> metrics_;

    // guard service (form1_guard_service.cpp): quenvard-guardd, where it runs,
    // holds the process that takes a bait away and names it
    void wireGuardService();
    void handBaitsToGuardService();
    void switchMonitoring(bool on);
    void respondToCulprit(const guardlink::Culprit& culprit);
    guardlink::ServiceClient* guardService_ = nullptr;
    HeldCulprits heldCulprits_;
    bool protectionLogged_ = false;
    bool pausedByUser_ = false;  // the service then holds nobody for us

    // alert mail (the objects are made by wireMail):
    std::unique_ptr<mail::SmtpClient> IdSMTP1;
    std::unique_ptr<mail::MailMessage> IdMessage1;  // also the direct delivery's
    std::chrono::milliseconds mailTimeLimit_{};
    std::unique_ptr<ResponseMail> responseMail_;  // the response's own mail
    void publishMailFields();
    // below: lines put under the mail tab's body (what was found, the culprit)
    void sendAlertMail(ResponseMail& sender, const QStringList& below);

    // tray:
    QSystemTrayIcon* CTrayIcon1 = nullptr;  // the icon; its hint is the caption (start-up)
    QMenu* PopupMenu1 = nullptr;            // the icon's menu, also opened by TrayMessage
    QAction* PM13 = nullptr;                // "顯示視窗"
    QAction* PM12 = nullptr;                // "隱藏視窗"
    QAction* N3 = nullptr;                  // "隱藏圖示"
    QAction* PM11 = nullptr;                // "結束"
    TrayMessageWindow* TrayWindow = nullptr;  // owns the form's own entry, built before FormCreate
    TrayEntryRecord TrayIconData;             // what that entry shows; asks for callbacks
    void noteMissingNotificationArea();
    void noteWithheldStore();
    void bringApplicationToFront();

    // direct delivery (made by wireDirectDelivery):
    std::unique_ptr<mail::DirectDelivery> IdSMTPRelay1;
    std::chrono::milliseconds dnsWaitingTime_{};

    // TCP console (declared in this order so the threads end before the
    // hand-over their lines go to):
    std::unique_ptr<tcp::LogHandOver> tcpLog_;
    std::unique_ptr<tcp::ServerConsole> IdTCPServer1;
    std::unique_ptr<tcp::ClientConnection> IdTCPClient1;
    // The current connection's reader. The form keeps it so a disconnect can
    // wait for it to end (at once) before the descriptor it reads is freed.
    std::unique_ptr<tcp::TReadThread> ReadThread;

    // tools (made by wireTools):
    std::unique_ptr<tools::HttpClient> IdHTTP1;  // keeps its cookies for the run
    std::unique_ptr<net::IcmpEchoClient> IdIcmpClient1;
    std::chrono::milliseconds pingPause_{500};

    QStringList launchArguments_;
    bool endsAtStartup_ = false;
    // An empty text box cannot tell "no line" from "one empty line".
    bool logHoldsLines_ = false;
    // What the last rebuild of the watch list said of slots giving no file;
    // a rebuild that follows with the same news (start-up rebuilds twice)
    // does not repeat it.
    QStringList lastRebuildNotes_;
    // Entries written to standard output and not yet in the window.
    std::mutex logLock_;
    std::deque<QString> logPending_;
    void takePendingLog();
    std::unique_ptr<platform::InstanceLock> instanceLock_;

    // forced shutdown (form1_shutdown.cpp): a refused request is reported and
    // repeated. Declared last: its thread ends before anything it reports to.
    void reportRefusedShutdown(const QString& reason);
    std::unique_ptr<watch::ShutdownRepeater> shutdownRepeater_;
};

}  // namespace app
