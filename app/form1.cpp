/*
 * Builds the main window, has the subsystems connect their controls, and carries the activity log
 * and the hiding and showing of the form. Other threads reach the widgets by queued calls: log
 * entries wait in logPending_, other actions go through onWindow. The close event, the exit button
 * and, unless a response has begun, the start-up timer end in Button16Click, which hides the form;
 * Button17Click brings it back.
 */
#include "app/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <cstdio>

#include "app/error_barrier.h"
#include "app/log_copy.h"
#include "app/response_mail.h"
#include "app/vcl_timer.h"
#include "mail/direct_delivery.h"
#include "net/icmp_echo.h"
#include "platform/instance_lock.h"
#include "store/registry.h"
#include "tcp/client_connection.h"
#include "tcp/log_hand_over.h"
#include "tcp/read_thread.h"
#include "tcp/server_console.h"
#include "tools/http_client.h"
#include "watch/metrics_report.h"
#include "watch/shutdown_repeater.h"
#include "watch/watch_cycle.h"

namespace app {

TForm1::TForm1(QStringList launchArguments, QWidget* parent)
    : QWidget(parent), launchArguments_(std::move(launchArguments))
{
    setObjectName(QStringLiteral("Form1"));
    buildLayout();
    // Emptied by any means, the log holds no line any more.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (Memo1->document()->isEmpty()) logHoldsLines_ = false;
    });
    Timer2 = new VclTimer(1, true, this);
    Timer3 = new VclTimer(30000, false, this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer3->setObjectName(QStringLiteral("Timer3"));
    connect(Timer2, &VclTimer::fired, this, catchingErrors(&TForm1::Timer2Timer));
    wireShell();
    wireSlots();
    wireMetrics();
    wireWatchCycle();
    wireGuardService();
    wireMail();
    wireTray();
    wireDirectDelivery();
    wireTcpConsole();
    wireTools();
    wireShutdown();
}

TForm1::~TForm1()
{
    // Members are destroyed in reverse order of declaration, so without this Timer1 would outlive
    // metrics_ and the mail objects, which are declared after it.
    Timer1.reset();
}

void TForm1::onClick(QPushButton* button, void (TForm1::*handler)())
{
    connect(button, &QPushButton::clicked, this, catchingErrors(handler));
}

void TForm1::wireShell()
{
    onClick(ButtonExit, &TForm1::ButtonExitClick);
    onClick(Button16, &TForm1::Button16Click);
    onClick(Button17, &TForm1::Button17Click);
}

void TForm1::appendLog(const QString& entry)
{
    {
        // One lock spans the write and the push, so entries from two threads keep the same order
        // on standard output and in the window.
        std::lock_guard lock(logLock_);
        const QByteArray line = standardOutputLine(entry);
        std::fwrite(line.constData(), 1, line.size(), stdout);
        std::fflush(stdout);
        logPending_.push_back(entry);
    }
    if (QThread::currentThread() == thread()) takePendingLog();
    else QMetaObject::invokeMethod(this, [this] { takePendingLog(); }, Qt::QueuedConnection);
}

void TForm1::takePendingLog()
{
    std::deque<QString> entries;
    {
        std::lock_guard lock(logLock_);
        // The swap keeps the lock short; a queued call that finds the entries already taken does
        // nothing.
        entries.swap(logPending_);
    }
    for (const QString& entry : entries) {
        // Appending to an empty document adds no line break: after the entry "", "a" would take
        // over the empty line, so it goes in as "\na".
        const bool onlyAnEmptyLine = logHoldsLines_ && Memo1->document()->isEmpty();
        Memo1->appendPlainText(onlyAnEmptyLine ? QLatin1Char('\n') + entry : entry);
        // Set after the append, since a textChanged from an empty entry would clear it.
        logHoldsLines_ = true;
    }
}

void TForm1::clearLog()
{
    takePendingLog();  // what was logged before the clear goes with it
    Memo1->clear();
    logHoldsLines_ = false;
}

// From another thread the part runs after this returns, so anything it captures by reference must
// still exist then.
void TForm1::onWindow(std::function<void()> part)
{
    if (QThread::currentThread() == thread()) return runCatchingErrors(this, part);
    QMetaObject::invokeMethod(this, [this, part = std::move(part)] { runCatchingErrors(this, part); }, Qt::QueuedConnection);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window; the program goes on in the background.
    event->ignore();
    runCatchingErrors(this, [this] { FormClose(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ButtonExit && event->type() == QEvent::Enter) runCatchingErrors(this, [this] { ButtonExitMouseEnter(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormShow() { move(0, 0); }

void TForm1::FormClose() { Button16Click(); }

void TForm1::Timer2Timer()
{
    Timer2->setEnabled(false);
    // A response that came before the window's loop did shows the window:
    // it stays shown.
    if (responding_) return;
    Button16Click();
}

void TForm1::ButtonExitClick() { Button16Click(); }

void TForm1::ButtonExitMouseEnter()
{
    const int left = ButtonExit->x();
    // From 300 the button steps to 301, and the next entry sends it back to 8.
    ButtonExit->move(left > 300 ? 8 : left + 1, ButtonExit->y());
}

// On Linux a shown window has its taskbar entry and a hidden one has none,
// so hiding and showing the form is the whole of the taskbar handling.
void TForm1::Button16Click() { hide(); }

void TForm1::Button17Click()
{
    show();
    if (isMinimized()) showNormal();
    else raise();
    activateWindow();
    // An already visible form gets no show event from show(), so the move to the corner is
    // repeated here.
    FormShow();
}

}  // namespace app
