// The monitor with the guard service of the test's world: it hands over its
// baits, says once which protection is in force, and its response names
// the process the service holds (log line, system log, mail). The monitor's
// own early check is off and its timer waits an hour, so the response can
// only come from the service's report.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <thread>

#include "app/form1.h"
#include "app/vcl_timer.h"
#include "guard/guard_fixture.h"
#include "mail/support/smtp_sink.h"
#include "net/local_socket.h"
#include "support/activity_log.h"
#include "support/temp_world.h"
#include "watch/watch_cycle.h"

namespace guard_testing {
namespace {

using testing_support::recordLines;

const QString kWithService = QStringLiteral("防護：檔案防護服務 quenvard-guardd 已啟用，拿走監控檔案的程式會立即被凍結。");
QString withoutService(const QString& why)
{
    return QStringLiteral("防護：未連上檔案防護服務 quenvard-guardd（%1），由本程式的檢查監控。").arg(why);
}

QStringList protectionLines(const app::TForm1& form)
{
    return testing_support::activityLogLines(form.Memo1->toPlainText(), testing_support::ProtectionLine::Kept)
        .filter(testing_support::kProtectionLinePrefix);
}

std::unique_ptr<app::TForm1> startMonitor(const QString& folder, quint16 mailPort, bool earlyCheck = false)
{
    qputenv("QUENVARD_EARLY_CHECK", earlyCheck ? "1" : "0");
    qputenv("QUENVARD_SMTP_PORT", QByteArray::number(mailPort));
    auto form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
    form->Edit2->setText("127.0.0.1");
    form->folderSlotEdits[0]->setText(folder);
    form->Button56Click();
    form->Timer1->setInterval(3600 * 1000);
    form->Button27Click();
    return form;
}

class MonitorHandOver : public GuardTest {
protected:
    void SetUp() override
    {
        GuardTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qputenv("QUENVARD_GUARD_SOCKET", QFile::encodeName(socketPath()));
    }
    void TearDown() override
    {
        for (const char* name : {"QUENVARD_GUARD_SOCKET", "QUENVARD_EARLY_CHECK", "QUENVARD_SMTP_PORT"}) qunsetenv(name);
    }
    testing_support::SmtpSink sink;
};

TEST_F(MonitorHandOver, TheResponseNamesTheProcessTheServiceHolds)
{
    ASSERT_TRUE(sink.started());
    const QString folder = makeFolder(40);
    auto form = startMonitor(folder, sink.port());
    form->Button56Click();  // a rebuild hands the list over again, and logs nothing more
    EXPECT_EQ(protectionLines(*form), QStringList{kWithService});
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("watching 40 of 40 bait files"); }, 5000));

    Actor encryptor({"encrypt", folder});
    EXPECT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() == 2; }, 10000));
    EXPECT_TRUE(encryptor.waitForState('T', 2000));

    // Every file of a bait folder is a bait: the first one taken is the case.
    const QString culprit = QStringLiteral("可疑程式：PID %1，使用者 root，程式 %2，命令列 %2 encrypt %3，處置：process group %1")
                                .arg(encryptor.pid())
                                .arg(GUARD_ACTOR, folder);
    const QString line = folder + "/" + fileName(1) + QStringLiteral(" ==> 不存在！ ") + culprit;
    const QStringList log = testing_support::activityLogLines(form->Memo1->toPlainText());
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0], "  " + line);
    EXPECT_EQ(recordLines("QUENVARD_SYSLOG"), QStringList{line});
    // The journal entry carries the culprit as fields of its own.
    const QStringList journal = recordLines("QUENVARD_JOURNAL");
    ASSERT_EQ(journal.size(), 1);
    const QJsonObject entry = QJsonDocument::fromJson(journal[0].toUtf8()).object();
    EXPECT_EQ(entry["MESSAGE"].toString(), line);
    EXPECT_EQ(entry["QUENVARD_BAIT_PATH"].toString(), folder + "/" + fileName(1));
    EXPECT_EQ(entry["QUENVARD_CULPRIT_PID"].toString(), QString::number(encryptor.pid()));
    EXPECT_EQ(entry["QUENVARD_CULPRIT_EXE"].toString(), QStringLiteral(GUARD_ACTOR));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_TRUE(sink.messages()[0]["body"].toString().contains(culprit)) << sink.messages()[0]["body"].toString().toStdString();
    // The monitor answered in time: the service left the response to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("the monitor runs the response"); }, 3000));
    EXPECT_EQ(recordLines("QUENVARD_SHUTDOWN"), (QStringList{"power-off request", "shutdown command"}));
}

// An encryptor that rewrites each file in place and keeps its name: the
// service judges the bait's content, holds the writer and tells the
// monitor what became of the file, which its response says.
TEST_F(MonitorHandOver, TheResponseSaysTheContentWasEncryptedAndNamesTheWriter)
{
    ASSERT_TRUE(sink.started());
    const QString folder = makeFolder(40, 0, letter(4096));
    auto form = startMonitor(folder, sink.port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("content fingerprinted of 40 bait files"); }, 10000))
        << guard_->errors().toStdString();

    Actor encryptor({"in-place", "encrypt", folder});
    EXPECT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() == 2; }, 10000));
    EXPECT_TRUE(encryptor.waitForState('T', 2000));
    const QString found = folder + "/" + fileName(1) + QStringLiteral(" ==> 內容被加密！（類型 ASCII text → data，熵 ");
    const QString culprit = QStringLiteral("可疑程式：PID %1，使用者 root，程式 %2，命令列 %2 in-place encrypt %3，處置：process group %1")
                                .arg(encryptor.pid())
                                .arg(GUARD_ACTOR, folder);
    // The monitor's own fingerprints may still be on their way and add a
    // line of their own: the response's line is the one on the bait.
    const QStringList log = testing_support::activityLogLines(form->Memo1->toPlainText());
    const QStringList answered = log.filter(" ==> ");
    ASSERT_EQ(answered.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(answered[0].startsWith("  " + found)) << answered[0].toStdString();
    EXPECT_TRUE(answered[0].endsWith(culprit)) << answered[0].toStdString();
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_TRUE(sink.messages()[0]["body"].toString().contains(culprit)) << sink.messages()[0]["body"].toString().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("the monitor runs the response"); }, 3000));
}

// An encryptor walking a bait folder takes two baits before the service
// holds it: the monitor's own early check sees both gone at one look and
// answers at once. It waits a moment for the service's word on a bait the
// service watches, so the first alert (line, journal entry, mail) names the
// culprit already.
TEST_F(MonitorHandOver, TheMonitorsOwnAnswerToTwoBaitsNamesTheCulpritTheServiceHolds)
{
    ASSERT_TRUE(sink.started());
    const QString folder = makeFolder(40);
    auto form = startMonitor(folder, sink.port(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("watching 40 of 40 bait files"); }, 5000));

    Actor encryptor({"encrypt", folder});
    EXPECT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() == 2; }, 10000));
    EXPECT_TRUE(encryptor.waitForState('T', 2000));
    const QString culprit = QStringLiteral("可疑程式：PID %1，使用者 root，程式 %2").arg(encryptor.pid()).arg(GUARD_ACTOR);
    const QStringList journal = recordLines("QUENVARD_JOURNAL");
    ASSERT_EQ(journal.size(), 1);
    const QJsonObject entry = QJsonDocument::fromJson(journal[0].toUtf8()).object();
    EXPECT_TRUE(entry["MESSAGE"].toString().contains(culprit)) << entry["MESSAGE"].toString().toStdString();
    EXPECT_EQ(entry["QUENVARD_CULPRIT_PID"].toString(), QString::number(encryptor.pid()));
    EXPECT_EQ(entry["QUENVARD_CULPRIT_USER"].toString(), "root");
    // The monitor answers one of the two it saw go (the service's case is
    // the first the encryptor took): the culprit is named either way.
    EXPECT_TRUE((QStringList{folder + "/" + fileName(1), folder + "/" + fileName(2)}).contains(entry["QUENVARD_BAIT_PATH"].toString()));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_TRUE(sink.messages()[0]["body"].toString().contains(culprit)) << sink.messages()[0]["body"].toString().toStdString();
}

TEST_F(MonitorHandOver, WhileMonitoringIsPausedTheServiceHoldsNobodyForTheMonitor)
{
    ASSERT_TRUE(sink.started());
    const QString folder = makeFolder(40);
    auto form = startMonitor(folder, sink.port());
    // The guard notes every hand-over: "watching N of M bait files".
    const auto lastHandOverIs = [&](const QString& watching) {
        const QString errors = guard_->errors();
        return errors.contains(watching) && errors.lastIndexOf("watching ") == errors.lastIndexOf(watching);
    };
    const auto handedOver = [&](const std::function<void()>& action, const QString& watching) {
        const int before = guard_->errors().count("watching ");
        action();
        return QTest::qWaitFor([&] { return guard_->errors().count("watching ") > before && lastHandOverIs(watching); },
                               5000);
    };
    const QString all = "watching 40 of 40 bait files", none = "watching 0 of 0 bait files";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastHandOverIs(all); }, 5000));
    ASSERT_TRUE(handedOver([&] { form->Button40Click(); }, none));
    ASSERT_TRUE(handedOver([&] { form->Button27Click(); }, all));  // running again: guarded again
    ASSERT_TRUE(handedOver([&] { form->Button40Click(); }, none));
    // A rebuild while paused hands over nothing either: the same empty list,
    // which changes nothing in the service.
    form->Button56Click();
    QTest::qWait(200);
    EXPECT_TRUE(lastHandOverIs(none)) << guard_->errors().toStdString();

    Actor tidier({"encrypt", folder});
    EXPECT_EQ(tidier.waitForExit(10000), 0);
    EXPECT_EQ(lockedAfter(folder, 0), 40);
    EXPECT_FALSE(guard_->errors().contains("taken by")) << guard_->errors().toStdString();
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());
    EXPECT_TRUE(sink.messages().empty());
}

// Listeners that outlive prepare(): one that never answers, one that closes
// every client at once (as the service does with a user outside its group).
net::Socket silentListener;
std::thread closingListener;

// What stands at the socket's path, and what the log then says.
struct WithoutServiceCase {
    const char* name;
    std::function<void(const std::string& socket)> prepare;  // may leave a listener behind
    QString why;  // %1 = the socket's path
};

void PrintTo(const WithoutServiceCase& without, std::ostream* out) { *out << without.name; }

class MonitorWithoutService : public ::testing::TestWithParam<WithoutServiceCase> {};

TEST_P(MonitorWithoutService, TheLogSaysOnceWhyTheMonitorWatchesAlone)
{
    testing_support::TempFolder world;
    const QString socket = world.file("guard.sock");
    qputenv("QUENVARD_GUARD_SOCKET", QFile::encodeName(socket));
    if (GetParam().prepare) GetParam().prepare(socket.toStdString());
    const QString folder = world.mkdir("baits");
    world.write("baits/a.docx");
    auto form = startMonitor(folder, 25);
    form->Button56Click();
    EXPECT_EQ(protectionLines(*form), QStringList{withoutService(QString(GetParam().why).arg(socket))});
    if (closingListener.joinable()) closingListener.join();
    silentListener = net::Socket();
    for (const char* name : {"QUENVARD_GUARD_SOCKET", "QUENVARD_EARLY_CHECK", "QUENVARD_SMTP_PORT"}) qunsetenv(name);
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, MonitorWithoutService,
    ::testing::Values(
        WithoutServiceCase{"Nothing", nullptr, QStringLiteral("%1 不存在：服務沒有安裝或沒有執行")},
        WithoutServiceCase{"LeftBehind",
                           [](const std::string& path) { net::listenLocal(path, 0600, static_cast<gid_t>(-1)); },
                           QStringLiteral("%1 沒有人接聽：服務已停止")},
        WithoutServiceCase{"Silent",
                           [](const std::string& path) {
                               silentListener = net::listenLocal(path, 0600, static_cast<gid_t>(-1));
                           },
                           QStringLiteral("服務 1 秒內沒有回覆")},
        WithoutServiceCase{"ClosesAtOnce",
                           [](const std::string& path) {
                               auto listener = std::make_shared<net::Socket>(
                                   net::listenLocal(path, 0600, static_cast<gid_t>(-1)));
                               if (closingListener.joinable()) closingListener.join();
                               closingListener = std::thread([listener] {
                                   QElapsedTimer waited;
                                   waited.start();
                                   while (waited.elapsed() < 10000) {
                                       net::Socket client = net::acceptLocal(listener->fd());
                                       if (client.valid()) return;  // closed as it goes out of scope
                                       QThread::msleep(1);
                                   }
                               });
                           },
                           QStringLiteral("服務關閉了連線：使用者不在 quenvard 群組，或服務的用戶端已滿")}),
    [](const ::testing::TestParamInfo<WithoutServiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace guard_testing
