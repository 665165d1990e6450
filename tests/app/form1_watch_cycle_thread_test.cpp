// The watch cycle on its own thread, in-process on the offscreen platform, against
// real files, real sockets on loopback and the test's own hive and shutdown
// record: it answers while the window is held by a tool, a flood or a box,
// it lets ordinary saves be, and it answers an encryptor's pattern at once.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "app/form1.h"
#include "app/message_boxes.h"
#include "mail/support/scripted_smtp_server.h"
#include "mail/support/smtp_sink.h"
#include "net/socket.h"
#include "settings/registry_layout.h"
#include "settings/settings_store.h"
#include "support/activity_log.h"
#include "support/event_wait.h"
#include "support/infected_flag.h"
#include "support/scoped_env.h"
#include "support/temp_world.h"
#include "tools/loopback_http_server.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list_model.h"

namespace {

using testing_support::processEventsFor;

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::SmtpSink;
using testing_support::TempFolder;

QStringList shutdownRequests() { return testing_support::recordLines("QUENVARD_SHUTDOWN"); }
bool answered() { return shutdownRequests().size() >= 2; }

using testing_support::infectedFlag;

// Waits without running the window's event loop, as a held window does.
bool waitWithoutEvents(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(5ms);
    return true;
}


class WatchThread : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own";
        QFile::remove(testing_support::recordFile("QUENVARD_SHUTDOWN"));
        testing_support::clearInfectedFlag();
        ASSERT_TRUE(sink.started());
        QDir(bait.file("bait")).removeRecursively();
        baitFolder = bait.mkdir("bait");
        for (const char* name : {"a.docx", "b.xlsx", "c.pdf"}) bait.write(QStringLiteral("bait/") + name);
    }

    // Monitoring with a timer of the given interval (an hour: only events
    // can answer within the test).
    void startMonitor(int intervalMs = 3600 * 1000)
    {
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        form->Edit2->setText("127.0.0.1");
        form->folderSlotEdits[0]->setText(baitFolder);
        form->Button56Click();
        form->Timer1->setInterval(intervalMs);
        form->Button27Click();
    }
    QString baitFile(const char* name) const { return baitFolder + "/" + name; }
    void encrypt(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) ASSERT_TRUE(QFile::rename(baitFile(name), baitFile(name) + ".locked"));
    }
    QStringList log() const { return testing_support::activityLogLines(form->Memo1->toPlainText()); }
    // Of the given bait files, the one in the first row of the list: the one
    // a response to them names.
    QString firstRowOf(const QStringList& names) const
    {
        for (const auto& entry : form->watchList->entries())
            for (const QString& name : names)
                if (entry.path == baitFolder + "/" + name) return entry.path;
        return {};
    }
    // The flag and the missing-file line both name path.
    void expectAnsweredFor(const QString& path) const
    {
        EXPECT_TRUE(infectedFlag().startsWith(path + QStringLiteral(" 中毒 Not Found! "))) << infectedFlag().toStdString();
        EXPECT_TRUE(log().contains("  " + path + QStringLiteral(" ==> 不存在！"))) << path.toStdString();
    }

    // Holds the window with hold (which returns once release is called),
    // while another thread renames two bait files and waits for both
    // shutdown requests. True when they came while the window was held.
    bool answeredWhileHeld(const std::function<void()>& hold, const std::function<void()>& release)
    {
        std::atomic<bool> inTime{false};
        std::thread encryptor([&] {
            std::this_thread::sleep_for(300ms);  // the window is held by now
            QFile::rename(baitFile("a.docx"), baitFile("a.docx") + ".locked");
            QFile::rename(baitFile("b.xlsx"), baitFile("b.xlsx") + ".locked");
            inTime = waitWithoutEvents(answered);
            release();
        });
        hold();
        encryptor.join();
        return inTime;
    }

    SmtpSink sink;
    ScopedEnv smtpPort{"QUENVARD_SMTP_PORT", QByteArray::number(sink.port())};
    TempFolder bait;
    QString baitFolder;
    std::unique_ptr<app::TForm1> form;
};

// What holds the window: returns the hold and its release; whatever they
// need lives in keep.
struct HeldWindowCase {
    const char* name;
    std::function<std::pair<std::function<void()>, std::function<void()>>(WatchThread&, std::shared_ptr<void>& keep)> arrange;
};

void PrintTo(const HeldWindowCase& c, std::ostream* out) { *out << c.name; }

class WatchThreadWhileHeld : public WatchThread, public ::testing::WithParamInterface<HeldWindowCase> {};

TEST_P(WatchThreadWhileHeld, AnswersWhileTheWindowIsHeld)
{
    startMonitor();
    app::setMessageBoxObserver([](const QString&, const QString&) {});
    std::shared_ptr<void> keep;
    auto [hold, release] = GetParam().arrange(*this, keep);
    EXPECT_TRUE(answeredWhileHeld(hold, release));
    processEventsFor(200);
    expectAnsweredFor(firstRowOf({"a.docx", "b.xlsx"}));
    EXPECT_TRUE(form->isVisible());
    app::setMessageBoxObserver({});
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Window, WatchThreadWhileHeld,
    ::testing::Values(
        HeldWindowCase{"NotBackToItsLoop",
                       [](WatchThread&, std::shared_ptr<void>& keep) {
                           auto released = std::make_shared<std::atomic<bool>>(false);
                           keep = released;
                           return std::pair{
                               std::function<void()>([released] { waitWithoutEvents([&] { return released->load(); }, 30s); }),
                               std::function<void()>([released] { *released = true; })};
                       }},
        // The address page fetched from a server that never answers.
        HeldWindowCase{"FetchingFromASilentServer",
                       [](WatchThread& t, std::shared_ptr<void>& keep) {
                           auto server = std::make_shared<std::unique_ptr<testing_support::LoopbackHttpServer>>(
                               std::make_unique<testing_support::LoopbackHttpServer>(
                                   QList{testing_support::LoopbackHttpServer::Reply{QByteArray(), true}}));
                           auto url = std::make_shared<ScopedEnv>("QUENVARD_IP_PAGE_URL", (*server)->url());
                           keep = std::make_shared<std::pair<decltype(server), decltype(url)>>(server, url);
                           app::TForm1* form = t.form.get();
                           return std::pair{std::function<void()>([form] {
                                                try {
                                                    form->Button1Click();
                                                } catch (const std::exception&) {  // the failure box's error: not what is tested
                                                }
                                            }),
                                            std::function<void()>([server] { server->reset(); })};
                       }},
        // The TCP client connecting to a peer that never answers.
        HeldWindowCase{"ConnectingToASilentPeer",
                       [](WatchThread& t, std::shared_ptr<void>& keep) {
                           // A listener whose one-place queue is full drops further SYNs.
                           auto silent = std::make_shared<net::TcpListener>(
                               net::TcpListener::listen(net::AddressFamily::IPv4, 0, 0));
                           auto queued = std::make_shared<net::TcpConnection>(
                               net::TcpConnection::connect("127.0.0.1", silent->port(), net::Deadline::after(5s)));
                           keep = std::make_shared<std::pair<decltype(silent), decltype(queued)>>(silent, queued);
                           t.form->Edit9->setText("127.0.0.1");
                           t.form->Edit10->setText(QString::number(silent->port()));
                           app::TForm1* form = t.form.get();
                           return std::pair{std::function<void()>([form] { form->Button20Click(); }),
                                            std::function<void()>([] {})};  // the connect gives up within 10 s
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchThread, AnswersWhileTheConsoleServerIsFullAndFlooded)
{
    startMonitor();
    form->Edit10->setText("0");
    form->Button22Click();
    const quint16 port = form->tcpServerPort();
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 2; ++i)
        flooders.emplace_back([&] {
            try {
                auto flood = net::TcpConnection::connect("127.0.0.1", port, net::Deadline::after(5s));
                const std::string lines(64 * 1024, 'x');
                while (!stop) flood.sendAll(lines + "\r\n", net::Deadline::after(1s));
            } catch (const std::exception&) {  // refused or closed: the flood ends
            }
        });
    processEventsFor(200);
    // The rest of the places taken by clients that say nothing, and more.
    std::vector<net::TcpConnection> idle;
    for (int i = 0; i < 260; ++i)
        idle.push_back(net::TcpConnection::connect("127.0.0.1", port, net::Deadline::after(5s)));
    processEventsFor(300);
    encrypt({"a.docx", "b.xlsx"});
    processEventsFor(10000, answered);
    stop = true;
    for (std::thread& flooder : flooders) flooder.join();
    EXPECT_TRUE(answered());
    processEventsFor(200);
    expectAnsweredFor(firstRowOf({"a.docx", "b.xlsx"}));
}

// A box raised during start-up (here: the single-instance lock cannot be
// opened, its name taken by a folder) is shown only once the slots are
// restored and the watch runs: while it stays unanswered, a detection is
// answered all the same.
TEST_F(WatchThread, AnswersWhileAStartUpBoxWaits)
{
    settings::SettingsFields fields;
    fields.folderSlots[0] = baitFolder;
    ASSERT_EQ(settings::saveSettings(fields), settings::StoreOutcome::Done);
    const QString lock = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/Quenvard Monitor.lock";
    ASSERT_TRUE(QDir().mkpath(lock));
    struct RemoveLock {
        QString path;
        ~RemoveLock() { QDir().rmdir(path); }
    } removeLock{lock};

    bool boxShown = false;
    bool answeredWhileBoxOpen = false;
    app::setMessageBoxObserver([&](const QString&, const QString&) {
        if (boxShown) return;
        boxShown = true;
        QFile::rename(baitFile("a.docx"), baitFile("a.docx") + ".locked");
        QFile::rename(baitFile("c.pdf"), baitFile("c.pdf") + ".locked");
        answeredWhileBoxOpen = waitWithoutEvents(answered);
    });
    form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
    form->FormCreate();
    app::setMessageBoxObserver({});
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(answeredWhileBoxOpen);
    processEventsFor(200);
    expectAnsweredFor(firstRowOf({"a.docx", "c.pdf"}));
}

// Programs that save by renaming the old file away, or by deleting it and
// writing it anew, or a rename and a rename back, leave the name empty for a
// moment: none of that is answered, by the timer or by events. Two files gone
// at one look are answered at once; one file gone for good after its
// confirmation.
struct CheckMode {
    const char* name;
    const char* earlyCheck;
    int intervalMs;
};

void PrintTo(const CheckMode& mode, std::ostream* out) { *out << mode.name; }

class WatchThreadSaves : public WatchThread, public ::testing::WithParamInterface<CheckMode> {};

TEST_P(WatchThreadSaves, SetNothingOffAndAnEncryptorIsAnsweredAtOnce)
{
    struct Save {
        const char* what;
        std::function<void(const QString& path, std::chrono::milliseconds gap)> run;
    };
    const Save saves[] = {
        {"rename away and rewrite",
         [](const QString& p, std::chrono::milliseconds gap) {
             QFile::rename(p, p + "~");
             std::this_thread::sleep_for(gap);
             QFile file(p);
             file.open(QIODevice::WriteOnly);
             file.write("saved");
             file.close();
             QFile::remove(p + "~");
         }},
        {"unlink and create",
         [](const QString& p, std::chrono::milliseconds gap) {
             QFile::remove(p);
             std::this_thread::sleep_for(gap);
             QFile file(p);
             file.open(QIODevice::WriteOnly);
             file.write("saved");
         }},
        {"rename and rename back",
         [](const QString& p, std::chrono::milliseconds gap) {
             QFile::rename(p, p + ".tmp");
             std::this_thread::sleep_for(gap);
             QFile::rename(p + ".tmp", p);
         }},
    };
    ScopedEnv early("QUENVARD_EARLY_CHECK", GetParam().earlyCheck);
    startMonitor(GetParam().intervalMs);
    for (const Save& save : saves) {
        for (const auto gap : {30ms, 80ms, 150ms}) {
            SCOPED_TRACE(testing::Message() << save.what << ", " << gap.count() << " ms");
            std::thread saver([&] { save.run(baitFile("b.xlsx"), gap); });
            processEventsFor(static_cast<int>(gap.count()) + 700);
            saver.join();
            EXPECT_TRUE(shutdownRequests().isEmpty());
            EXPECT_TRUE(form->Timer1->enabled());
        }
    }
    for (const QString& line : log()) EXPECT_FALSE(line.endsWith(QStringLiteral(" ==> 不存在！"))) << line.toStdString();

    // A confirmation far longer than the test waits: only "at once" can
    // answer two files.
    form->Timer1->setConfirmationTime(std::chrono::minutes(10));
    encrypt({"c.pdf", "a.docx"});
    processEventsFor(10000, answered);
    EXPECT_TRUE(answered());
    QCoreApplication::processEvents();
    expectAnsweredFor(firstRowOf({"a.docx", "c.pdf"}));
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(Checked, WatchThreadSaves,
                         ::testing::Values(CheckMode{"ByTheTimer", "0", 10}, CheckMode{"ByEvents", "1", 3600 * 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// One file gone for good: held for its confirmation, then answered.
TEST_F(WatchThread, OneFileGoneForGoodIsAnsweredAfterItsConfirmation)
{
    startMonitor();
    form->Timer1->setConfirmationTime(std::chrono::minutes(10));
    encrypt({"b.xlsx"});
    processEventsFor(1000);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    form->Timer1->setConfirmationTime(std::chrono::milliseconds(500));
    form->Button40Click();  // stopping ends the long confirmation
    form->Button27Click();
    form->Timer1Timer();
    processEventsFor(10000, answered);
    EXPECT_TRUE(answered());
}

// The flag is on disk before the mail server hears of the message: a power
// cut while the server is slow cannot lose the latch.
TEST_F(WatchThread, TheFlagIsOnDiskBeforeTheMailServerSeesMailFrom)
{
    using testing_support::ScriptStep;
    testing_support::ScriptedSmtpServer server({{
        {"220 slow.example ESMTP", false},
        {"250 slow.example"},
        {testing_support::kStall},  // MAIL FROM: no answer
    }});
    ScopedEnv port("QUENVARD_SMTP_PORT", QByteArray::number(server.port()));
    startMonitor();
    form->Edit6->setText("guard@example.com");
    form->Edit1->setText("admin@example.com");
    form->setMailTimeLimit(3s);
    encrypt({"a.docx", "b.xlsx"});
    QString flagAtMailFrom = "(no MAIL FROM)";
    processEventsFor(10000, [&] {
        const auto received = server.received();
        if (received.empty() || received[0].size() < 2) return false;
        flagAtMailFrom = infectedFlag();
        return true;
    });
    EXPECT_TRUE(flagAtMailFrom.startsWith(firstRowOf({"a.docx", "b.xlsx"}) + QStringLiteral(" 中毒 Not Found! ")))
        << flagAtMailFrom.toStdString();
    processEventsFor(10000, answered);
    EXPECT_TRUE(answered());
}

}  // namespace
