// The watch cycle in-process on the offscreen platform, against real files,
// a real mail server on loopback, the test's own hive and shutdown record.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>

#include "app/form1.h"
#include "app/message_boxes.h"
#include "app/vcl_timer.h"
#include "mail/support/smtp_sink.h"
#include "net/socket.h"
#include "platform/date_time_text.h"
#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/activity_log.h"
#include "support/infected_flag.h"
#include "support/temp_world.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list_model.h"

namespace {

using testing_support::SmtpSink;
using testing_support::recordFile;
using testing_support::recordLines;
using testing_support::TempFolder;

// Runs the form's check for missing files against real bait and compares the log, the flag, the
// mails and the recorded shutdown requests with what is expected. The fixture fixes the clock,
// clears the records and points the mail at a local sink. A test typically fills the slots through
// watch(), changes the files and starts one check, with cycle() when nothing is missing or
// cycleUntilAnswered() when a response must follow. The check runs on a thread of its own, so both
// helpers wait for it and then let the window take over the results. Environment, clock and
// message box observer belong to the whole process, so anything left there would reach the next
// test.
const QDateTime kAt(QDate(2026, 3, 5), QTime(14, 7, 9));
// One round of requests. Tests compare it as a list, so the order counts as well as the number.
const QStringList kShutdownRequests = {"power-off request", "shutdown command"};

QStringList shutdownRequests() { return recordLines("QUENVARD_SHUTDOWN"); }
QStringList systemLogAlerts() { return recordLines("QUENVARD_SYSLOG"); }

using testing_support::infectedFlag;

class WatchCycle : public ::testing::Test {
public:
    void SetUp() override
    {
        // Every response ends in a shutdown request: only ever recorded.
        ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
        // Fixed before the form is built, so that times in the log and the flag can be compared as
        // whole strings with at().
        platform::setClockForTesting([] { return kAt; });
        // The records are files that outlive a test; the helpers count requests from the start of
        // the file, so it must begin empty.
        QFile::remove(recordFile("QUENVARD_SHUTDOWN"));
        QFile::remove(recordFile("QUENVARD_SYSLOG"));
        testing_support::clearInfectedFlag();
        ASSERT_TRUE(sink.started());
        qputenv("QUENVARD_SMTP_PORT", QByteArray::number(sink.port()));
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        form->Edit2->setText("127.0.0.1");
        form->setMailTimeLimit(std::chrono::milliseconds(5000));
    }
    void TearDown() override
    {
        // An observer set by a test captures that test's local variables, so it must not stay
        // installed after the test.
        app::setMessageBoxObserver({});
        platform::setClockForTesting({});
        qunsetenv("QUENVARD_SMTP_PORT");
    }

    // Puts the folder in the first folder slot and files[i] in file slot i, then rebuilds the
    // watch list from the slots. There must be no more files than file slots, as the index is not
    // checked.
    void watch(const QString& folder, const QStringList& files = {})
    {
        form->folderSlotEdits[0]->setText(folder);
        for (int i = 0; i < files.size(); ++i) form->fileSlotEdits[i]->setText(files[i]);
        form->Button56Click();
    }
    QStringList log() const { return testing_support::activityLogLines(form->Memo1->toPlainText()); }
    QString at() const { return platform::dateTimeText(kAt); }
    // Reads the count caption from the form at the time of the call, so call it after the check
    // whose line is compared.
    QString allPresentLine() const { return at() + " " + form->Edit23->text() + "，恭喜，檔案都還在！"; }
    QStringList mailLog() const
    {
        // The lines about connecting and disconnecting carry no time; the other two have it
        // directly in front, without a space.
        return {at() + "開始發送郵件...", "已連接伺服器：127.0.0.1", at() + "發送郵件成功。", "已中斷連接伺服器。"};
    }
    // One cycle by hand, run on the watch's thread: waits until it is done
    // and the window has taken what it handed over.
    void cycle()
    {
        // Read before the check is started, so that a check which finishes quickly is still seen
        // as an increase.
        const int before = form->Timer1->checksDone();
        form->Timer1Timer();
        // A timeout leaves only this helper: the failure is recorded, but the calling test goes on
        // with its next line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer1->checksDone() > before; }, 10000));
        QCoreApplication::processEvents();
    }
    // One cycle by hand that must end in the response: waits for both
    // shutdown requests (a single missing file is confirmed first).
    void cycleUntilAnswered()
    {
        form->Timer1Timer();
        // Counts the requests since SetUp, not since this call, so a second use within one test
        // would return without waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shutdownRequests().size() >= 2; }, 10000));
        QCoreApplication::processEvents();
    }
    // The paths in row order, which is the order the missing-file cases index and the response
    // goes by.
    std::vector<QString> watched() const
    {
        std::vector<QString> paths;
        for (const auto& entry : form->watchList->entries()) paths.push_back(entry.path);
        return paths;
    }

    SmtpSink sink;
    std::unique_ptr<app::TForm1> form;
    TempFolder bait;
};

struct AllPresentCase {
    const char* name;
    // Takes the fixture itself, which is why the members of WatchCycle are public.
    std::function<void(WatchCycle&)> arrange;
    // The number of rows expected in the list, also shown in the caption: two files of a folder
    // and one file slot make 3. An empty list, 0, is logged as all present too.
    int listed;
};

// gtest finds this by argument-dependent lookup and prints the case's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const AllPresentCase& c, std::ostream* out) { *out << c.name; }

class WatchCycleAllPresent : public WatchCycle, public ::testing::WithParamInterface<AllPresentCase> {};

TEST_P(WatchCycleAllPresent, LogsTheCheckAndMonitoringGoesOn)
{
    const AllPresentCase& c = GetParam();
    c.arrange(*this);
    ASSERT_EQ(watched().size(), static_cast<size_t>(c.listed));
    // Switched on beforehand, so that finding it still enabled afterwards shows that a clean check
    // does not stop monitoring.
    form->Timer1->setEnabled(true);
    cycle();
    EXPECT_EQ(log().last(), allPresentLine());
    EXPECT_EQ(form->Edit23->text(), QStringLiteral("檔案清單共 %1 個檔案").arg(c.listed));
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_TRUE(shutdownRequests().isEmpty());
    EXPECT_TRUE(infectedFlag().isEmpty());
    EXPECT_TRUE(sink.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryFile, WatchCycleAllPresent,
    ::testing::Values(AllPresentCase{"FilesOfAFolderAndAFileSlot",
                                     [](WatchCycle& t) {
                                         t.bait.write("docs/a.docx");
                                         t.bait.write("docs/b.xlsx");
                                         t.watch(t.bait.file("docs"), {t.bait.write("single.pdf")});
                                     },
                                     3},
                      AllPresentCase{"ALinkToAFileInAFileSlot",
                                     [](WatchCycle& t) {
                                         const QString target = t.bait.write("target.txt");
                                         // The link's own path goes into the slot; the check must
                                         // follow it to the file and not report the link as
                                         // missing.
                                         QFile::link(target, t.bait.file("link.txt"));
                                         t.watch(QString(), {t.bait.file("link.txt")});
                                     },
                                     1},
                      AllPresentCase{"AnEmptyList", [](WatchCycle& t) { t.watch(QString()); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchCycle, AFileHeldOpenAndLockedByAnotherProcessCountsAsPresent)
{
    const QString path = bait.write("docs/held.docx");
    watch(bait.file("docs"));
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    // An flock lock belongs to the open file description, so even within this process another open
    // of the file would conflict with it. A check that needed the lock would fail or block here.
    ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
    cycle();
    EXPECT_EQ(log().last(), allPresentLine());
    EXPECT_TRUE(shutdownRequests().isEmpty());
}

// The change is a plain function pointer, so the lambdas below cannot capture anything and work
// only from the rows they are given.
struct MissingFileCase {
    const char* name;
    // Changes the files; returns the index of the row that must be answered.
    size_t (*change)(const std::vector<QString>& rows);
};

void PrintTo(const MissingFileCase& c, std::ostream* out) { *out << c.name; }

class WatchCycleMissingFile : public WatchCycle, public ::testing::WithParamInterface<MissingFileCase> {};

TEST_P(WatchCycleMissingFile, GetsTheWholeResponseInOrder)
{
    bait.write("docs/a.docx");
    bait.write("docs/b.xlsx");
    bait.write("docs/c.pptx");
    watch(bait.file("docs"), {bait.write("single.pdf")});
    const std::vector<QString> rows = watched();
    ASSERT_EQ(rows.size(), 4u);
    // This call both changes the files and names the row to be answered. Monitoring has not been
    // switched on, so nothing reacts before the counts below are taken.
    const QString missing = rows[GetParam().change(rows)];
    const int linesBefore = log().size();
    const size_t mailsBefore = sink.messages().size();

    // The check by hand switches monitoring on by itself. Switching it on
    // first would let the kernel's report of the removal start a look of its
    // own, and both would answer.
    cycleUntilAnswered();

    QStringList expected = {"  " + missing + " ==> 不存在！"};
    expected += mailLog();
    // Compares everything logged since the count, so a second missing file reported, or a mail
    // sent twice, would fail here.
    EXPECT_EQ(log().mid(linesBefore), expected);
    EXPECT_EQ(form->Label9->text(), "可能中毒了，請趕快關機！");
    EXPECT_EQ(sink.messages().size(), mailsBefore + 1);
    // The flag holds path, text and time, here ending in the fixed time of at(), so a later start
    // can tell what was found.
    EXPECT_EQ(infectedFlag(), missing + " 中毒 Not Found! " + at());
    EXPECT_TRUE(form->isVisible());
    // The response ends monitoring, so the same missing file is not answered again by the next
    // tick.
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_EQ(shutdownRequests(), kShutdownRequests);
    // The system log gets the same message as the activity log, but without the two leading
    // spaces.
    EXPECT_EQ(systemLogAlerts(), QStringList{missing + " ==> 不存在！"});
    form->hide();
}

INSTANTIATE_TEST_SUITE_P(TheFirst, WatchCycleMissingFile,
                         ::testing::Values(MissingFileCase{"RenamedAsRansomwareDoes",
                                                           [](const std::vector<QString>& rows) {
                                                               // The content still exists under the new name; what
                                                               // counts is that the listed path is gone.
                                                               QFile::rename(rows[1], rows[1] + ".locked");
                                                               return size_t{1};
                                                           }},
                                           // Only the first row is answered.
                                           MissingFileCase{"TwoMissing",
                                                           [](const std::vector<QString>& rows) {
                                                               QFile::remove(rows[2]);
                                                               // Removed last but listed first: the answer goes by
                                                               // row order, not by the order of removal, so index 0
                                                               // is expected.
                                                               QFile::remove(rows[0]);
                                                               return size_t{0};
                                                           }},
                                           MissingFileCase{"AFolderWhereTheFileWas",
                                                           [](const std::vector<QString>& rows) {
                                                               QFile::remove(rows[2]);
                                                               // Something exists at the path again, but a folder
                                                               // in the file's place still counts as missing.
                                                               QDir().mkdir(rows[2]);
                                                               return size_t{2};
                                                           }},
                                           MissingFileCase{"AFileSlotDeleted",
                                                           [](const std::vector<QString>& rows) {
                                                               QFile::remove(rows[3]);
                                                               return size_t{3};
                                                           }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchCycle, AnUnreachableMailServerDoesNotHoldTheShutdownBack)
{
    const QString path = bait.write("docs/a.docx");
    watch(bait.file("docs"));
    quint16 closedPort = 0;
    {
        auto listener = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 1);
        // The system picked this free port, and the listener closes at the end of the block, so
        // connecting to it is refused at once rather than timing out.
        closedPort = listener.port();
    }
    qputenv("QUENVARD_SMTP_PORT", QByteArray::number(closedPort));
    QFile::remove(path);
    cycleUntilAnswered();
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 3);
    // Counted from the end: the missing file, the start of the mail and its failure must be the
    // last three lines.
    EXPECT_EQ(lines[lines.size() - 3], "  " + path + " ==> 不存在！");
    EXPECT_EQ(lines[lines.size() - 2], at() + "開始發送郵件...");
    // Only the beginning is compared, since the reason after the colon comes from the failed
    // connection.
    EXPECT_TRUE(lines.last().startsWith(at() + "發送郵件失敗：")) << lines.last().toStdString();
    EXPECT_EQ(infectedFlag(), path + " 中毒 Not Found! " + at());
    EXPECT_EQ(shutdownRequests(), kShutdownRequests);
}

// A trigger slipped into the store (a member of the group can write it)
// would run with the rights of whoever writes the flag, and could undo it
// while the write says it succeeded: such a store is refused. No flag lands
// through it, the store's failure box says so, and the response goes on.
TEST_F(WatchCycle, AStoreHoldingATriggerIsRefusedAndTheResponseGoesOn)
{
    const QString path = bait.write("docs/a.docx");
    watch(bait.file("docs"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(qgetenv("QUENVARD_STORE").constData(), &db), SQLITE_OK);
        // Fires after a row whose folded name is "infected" is inserted and deletes it again, so
        // the insert itself would report success with no flag left behind.
        const char* undo =
            "CREATE TRIGGER undo_flag AFTER INSERT ON vals WHEN NEW.name_fold = 'infected'"
            " BEGIN DELETE FROM vals WHERE name_fold = 'infected'; END;";
        ASSERT_EQ(sqlite3_exec(db, undo, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    QStringList boxes;
    app::setMessageBoxObserver([&](const QString&, const QString& text) { boxes << text; });
    QFile::remove(path);
    cycleUntilAnswered();
    const QStringList lines = log();
    // Looked up by its text rather than by position, so that other lines in the log do not matter;
    // only the line right after it is fixed.
    const qsizetype missingLine = lines.indexOf("  " + path + " ==> 不存在！");
    ASSERT_GE(missingLine, 0);
    ASSERT_GT(lines.size(), missingLine + 1);
    EXPECT_EQ(lines[missingLine + 1], at() + "開始發送郵件...");
    // The box may come up after the shutdown requests are recorded, so it is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.contains(settings::kRegistryFailureText); }, 5000)) << boxes.join('|').toStdString();
    app::setMessageBoxObserver(nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(shutdownRequests(), kShutdownRequests);
    sqlite3* db = nullptr;
    sqlite3_open(qgetenv("QUENVARD_STORE").constData(), &db);
    // Removed before the flag is read, so that the store is no longer one that gets refused.
    sqlite3_exec(db, "DROP TRIGGER undo_flag;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(infectedFlag().isEmpty());
}

TEST_F(WatchCycle, TheBoxOfAnUnopenableKeyHoldsNothingBack)
{
    const QString path = bait.write("docs/a.docx");
    watch(bait.file("docs"));
    const QByteArray store = qgetenv("QUENVARD_STORE");
    // A store below a plain file cannot be opened or created.
    qputenv("QUENVARD_STORE", QFile::encodeName(bait.write("not-a-folder") + "/registry.db"));
    // The box stays open (unanswered) until the requests are made, or ten
    // seconds have passed: the response must not wait for it.
    QStringList requestsWhileBoxOpen = {"(no box)"};
    app::setMessageBoxObserver([&](const QString& caption, const QString& text) {
        // Other boxes pass straight through; only the one about the settings key is held open.
        if (caption != "訊息視窗" || text != "系統引數錯誤,不能完成設定") return;
        QElapsedTimer open;
        // The loop below sleeps without running events, so the requests can appear only if a
        // thread other than the one showing the box makes them.
        open.start();
        while (shutdownRequests().size() < 2 && open.elapsed() < 10000) QThread::msleep(5);
        requestsWhileBoxOpen = shutdownRequests();
    });
    QFile::remove(path);
    cycleUntilAnswered();
    EXPECT_EQ(shutdownRequests(), kShutdownRequests);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestsWhileBoxOpen != QStringList{"(no box)"}; }, 5000));
    EXPECT_TRUE(form->isVisible());
    // Restored before the flag is read from the real store. The checks since the change do not
    // leave the test on failure, so this line is reached even then.
    qputenv("QUENVARD_STORE", store);
    EXPECT_EQ(requestsWhileBoxOpen, kShutdownRequests);
    EXPECT_TRUE(infectedFlag().isEmpty());
}

TEST_F(WatchCycle, StartAndStopButtonsSwitchMonitoring)
{
    form->Button40Click();
    EXPECT_EQ(form->Label9->text(), "暫停監控...！");
    EXPECT_FALSE(form->Timer1->enabled());
    form->Button27Click();
    EXPECT_EQ(form->Label9->text(), "監控中...");
    EXPECT_TRUE(form->Timer1->enabled());
    // Stopping the monitoring must leave the repeated shutdown running: the two timers are
    // independent.
    form->Timer3->setEnabled(true);
    form->Button40Click();
    EXPECT_TRUE(form->Timer3->enabled());
}

TEST_F(WatchCycle, TheTimersDriveTheCycleAndTheRepeatedShutdown)
{
    watch(QString(), {bait.write("single.pdf")});
    form->Timer1->setInterval(10);
    form->Timer1->setEnabled(true);
    // The clock stands still, so each check logs the very same line and two checks show as a count
    // of 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(allPresentLine()) >= 2; }, 10000));
    form->Button40Click();

    form->Timer3->setInterval(10);
    form->Timer3->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shutdownRequests().size() >= 4; }, 10000));
    form->Timer3->setEnabled(false);
    // More rounds may follow before the timer stops; the first four entries must be two complete
    // rounds in order.
    EXPECT_EQ(shutdownRequests().mid(0, 4), kShutdownRequests + kShutdownRequests);
    EXPECT_TRUE(infectedFlag().isEmpty());
}

TEST_F(WatchCycle, AnInfectedStartForcesTheShutdownAgainAndAgainAndAlertsTheSystemLog)
{
    // Written after the form was constructed, so it is FormCreate that has to pick it up.
    const QString flag = bait.file("a.docx") + " 中毒 Not Found! " + at();
    {
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
        registry.writeString(settings::kInfectedValue, flag);
    }
    // The file named in the flag exists, so the requests below come from the stored flag and not
    // from a new detection.
    watch(QString(), {bait.write("a.docx")});
    form->FormCreate();
    EXPECT_EQ(systemLogAlerts(), QStringList{flag});
    ASSERT_TRUE(form->Timer3->enabled());
    EXPECT_EQ(form->Timer3->interval(), 30000);
    // The first request comes only after a full interval, not during start-up.
    EXPECT_TRUE(shutdownRequests().isEmpty());
    form->Timer3->setInterval(20);  // instead of 30 s
    ASSERT_TRUE(QTest::qWaitFor([&] { return shutdownRequests().size() >= 4; }, 10000));
    form->Timer3->setEnabled(false);
    form->Timer1->setEnabled(false);
    EXPECT_EQ(shutdownRequests().mid(0, 4), kShutdownRequests + kShutdownRequests);
    // Neither the start nor the repeated requests clear the flag, so the next start would find it
    // again.
    EXPECT_EQ(infectedFlag(), flag);
}

TEST_F(WatchCycle, TheTestButtonOnlyRequestsTheShutdown)
{
    const int lines = log().size();
    form->Button65Click();
    // No waiting here: both requests are on record by the time the click handler returns.
    EXPECT_EQ(shutdownRequests(), kShutdownRequests);
    EXPECT_EQ(log().size(), lines);
    EXPECT_TRUE(infectedFlag().isEmpty());
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(WatchCycle, TheActivityLogKeepsTheNewestTenThousandEntries)
{
    // Appends 0 to 10049, which is 50 more than the log keeps, so 0 to 49 drop out and "50" comes
    // first. Anything logged earlier is older still and would go before them.
    for (int i = 0; i < 10050; ++i) form->appendLog(QString::number(i));
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 10000);
    EXPECT_EQ(lines.first(), "50");
    EXPECT_EQ(lines.last(), "10049");
}

}  // namespace
