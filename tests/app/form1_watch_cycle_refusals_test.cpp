// The response when the machine will not cooperate: the power-off refused,
// the store held by another writer. The monitor says so and goes on.

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/form1.h"
#include "support/activity_log.h"
#include "support/infected_flag.h"
#include "support/temp_world.h"

namespace {

using testing_support::recordFile;
using testing_support::recordLines;
using testing_support::infectedFlag;

// Drives a whole form through responses in which the shutdown request is refused, or a second
// SQLite connection holds the settings store, and checks what reaches the log, the records and the
// flag. The fixture builds a form that watches one bait file and mails to a port where nothing
// listens. A test then sets up the obstacle and either removes the bait and starts a check by
// hand, or clicks the test button. The outcome arrives later, so the tests poll with qWaitFor,
// which keeps the event loop running.
const QString kRefusedLine = QStringLiteral("強制關機要求未被接受：refused (QUENVARD_SHUTDOWN=refuse:FILE)；每3秒重試一次");

class ResponseRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(savedShutdown.startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
        // Nothing listens on port 1 of loopback: the mail fails at once.
        qputenv("QUENVARD_SMTP_PORT", "1");
        testing_support::clearInfectedFlag();
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        form->Edit2->setText("127.0.0.1");
        baitFile = bait.write("docs/a.docx");
        form->folderSlotEdits[0]->setText(bait.file("docs"));
        form->Button56Click();
    }
    void TearDown() override
    {
        // The form goes first, so that it no longer runs when the shutdown variable gets its
        // recording value back.
        form.reset();
        qputenv("QUENVARD_SHUTDOWN", savedShutdown);
        qunsetenv("QUENVARD_SMTP_PORT");
    }
    QStringList log() const { return testing_support::activityLogLines(form->Memo1->toPlainText()); }
    bool logHolds(const QString& ending) const
    {
        // Compared by ending, because the clock is not fixed here and the start of a line may hold
        // the time.
        for (const QString& line : log())
            if (line.endsWith(ending)) return true;
        return false;
    }

    // Read when the fixture is constructed, before a test can swap in "refuse:", so it holds the
    // value to restore.
    const QByteArray savedShutdown = qgetenv("QUENVARD_SHUTDOWN");
    testing_support::TempFolder bait;
    QString baitFile;
    std::unique_ptr<app::TForm1> form;
};

TEST_F(ResponseRefusals, ARefusedPowerOffIsLoggedAlertedAndBothRequestsAreRepeated)
{
    // The file name is worked out before the variable is overwritten, so refused requests land in
    // the file that recordLines reads.
    qputenv("QUENVARD_SHUTDOWN", "refuse:" + QFile::encodeName(recordFile("QUENVARD_SHUTDOWN")));
    QFile::remove(baitFile);
    form->Timer1Timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHolds(kRefusedLine); }, 5000)) << form->Memo1->toPlainText().toStdString();
    EXPECT_FALSE(infectedFlag().isEmpty());  // the rest of the response went on
    EXPECT_TRUE(recordLines("QUENVARD_SYSLOG").contains(kRefusedLine));
    // Both requests again after 3 s, in their order; reported once only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines("QUENVARD_SHUTDOWN").size() >= 4; }, 10000));
    // Further repeats may have been recorded by now, so only the first two rounds are compared.
    EXPECT_EQ(recordLines("QUENVARD_SHUTDOWN").mid(0, 4),
              QStringList({"power-off request", "shutdown command", "power-off request", "shutdown command"}));
    EXPECT_EQ(log().filter(kRefusedLine).size(), 1);
}

TEST_F(ResponseRefusals, TheTestButtonsRefusedPowerOffIsNotSilentEither)
{
    qputenv("QUENVARD_SHUTDOWN", "refuse:" + QFile::encodeName(recordFile("QUENVARD_SHUTDOWN")));
    form->Button65Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHolds(kRefusedLine); }, 5000));
    EXPECT_TRUE(infectedFlag().isEmpty());
}

TEST_F(ResponseRefusals, AWriterHoldingTheStoreHoldsTheFlagBrieflyThenTheResponseGoesOn)
{
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(qgetenv("QUENVARD_STORE").constData(), &writer), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once and the open transaction keeps it, so no
    // other connection can write the flag until the ROLLBACK, which also brings the deleted rows
    // back.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; DELETE FROM vals;", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer responding;
    // Started before the removal, so the limit covers the confirmation of a single missing file
    // and the failed mail as well as the wait for the store.
    responding.start();
    QFile::remove(baitFile);
    form->Timer1Timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines("QUENVARD_SHUTDOWN").size() >= 2; }, 10000));
    // About a second for the store, not the several seconds it once took.
    EXPECT_LT(responding.elapsed(), 4000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logHolds(" 寫入中毒旗標失敗：Failed to set data for 'Infected'"); }, 5000))
        << form->Memo1->toPlainText().toStdString();
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_TRUE(infectedFlag().isEmpty());
}

}  // namespace
