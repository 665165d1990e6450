// Baits encrypted or wiped in place, their names kept, in-process on the
// offscreen platform against real documents, a real mail server on loopback
// and the test's own hive and records: answered like missing ones, by the
// 3 s check and by the early check, with what happened named; ordinary
// edits set nothing off.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "app/form1.h"
#include "mail/support/smtp_sink.h"
#include "support/activity_log.h"
#include "support/bait_documents.h"
#include "support/event_wait.h"
#include "support/infected_flag.h"
#include "support/scoped_env.h"
#include "support/temp_world.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list_model.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ContentChange;
using testing_support::processEventsFor;
using testing_support::ScopedEnv;
using testing_support::SmtpSink;
using testing_support::TempFolder;
using testing_support::infectedFlag;

QStringList shutdownRequests() { return testing_support::recordLines("QUENVARD_SHUTDOWN"); }
bool answered() { return shutdownRequests().size() >= 2; }

// The 3 s check (the early check off, a short interval so the test need not
// wait 3 s) or the early check (the timer an hour away).
struct CheckMode {
    const char* name;
    const char* earlyCheck;
    int intervalMs;
};

void PrintTo(const CheckMode& mode, std::ostream* out) { *out << mode.name; }

class InPlace : public ::testing::TestWithParam<CheckMode> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own";
        ASSERT_TRUE(sink.started());
        forgetResponses();
        baitFolder = bait.mkdir("bait");
    }

    void forgetResponses()
    {
        for (const char* record : {"QUENVARD_SHUTDOWN", "QUENVARD_SYSLOG", "QUENVARD_JOURNAL"})
            QFile::remove(testing_support::recordFile(record));
        testing_support::clearInfectedFlag();
    }

    // A bait document for the change, named after its place in the table.
    QString baitFor(const ContentChange& change, int row) const
    {
        const QString path = baitFolder + QStringLiteral("/bait-%1").arg(row) + testing_support::baitSuffix(change.bait);
        EXPECT_TRUE(testing_support::writeBaitDocument(change.bait, path)) << change.what;
        return path;
    }

    void startMonitor()
    {
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        form->Edit2->setText("127.0.0.1");
        form->Edit6->setText("guard@example.com");
        form->Edit1->setText("admin@example.com");
        form->folderSlotEdits[0]->setText(baitFolder);
        form->Button56Click();
        form->Timer1->setInterval(GetParam().intervalMs);
        form->Button27Click();
        waitForPrints();
    }

    // The list is watched by name at once and its fingerprints come from a
    // pass beside the checks; a new mtime needs a tick of the file system's
    // clock after them.
    void waitForPrints()
    {
        processEventsFor(30000, [&] { return form->Timer1->printsTaken(); });
        EXPECT_TRUE(form->Timer1->printsTaken());
        processEventsFor(50);
    }

    QStringList log() const { return testing_support::activityLogLines(form->Memo1->toPlainText()); }
    QStringList answerLines() const { return log().filter(QStringLiteral(" ==> ")); }

    SmtpSink sink;
    ScopedEnv smtpPort{"QUENVARD_SMTP_PORT", QByteArray::number(sink.port())};
    ScopedEnv early{"QUENVARD_EARLY_CHECK", GetParam().earlyCheck};
    TempFolder bait;
    QString baitFolder;
    std::unique_ptr<app::TForm1> form;
};

TEST_P(InPlace, OrdinaryEditsSetNothingOff)
{
    const auto& edits = testing_support::ordinaryEdits();
    std::vector<QString> paths;
    for (size_t i = 0; i < edits.size(); ++i) paths.push_back(baitFor(edits[i], int(i)));
    startMonitor();
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i].what);
        ASSERT_TRUE(edits[i].apply(paths[i]));
        processEventsFor(700);  // past a confirmation
        EXPECT_TRUE(shutdownRequests().isEmpty());
        EXPECT_TRUE(form->Timer1->enabled());
    }
    EXPECT_EQ(answerLines(), QStringList{});
    // The fingerprints followed the edits: a second round of the same edits
    // is judged against the edited files and sets nothing off either.
    for (size_t i = 0; i < edits.size(); ++i) ASSERT_TRUE(edits[i].apply(paths[i])) << edits[i].what;
    processEventsFor(700);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    EXPECT_EQ(answerLines(), QStringList{});
}

TEST_P(InPlace, EachAttackIsAnsweredAndNamed)
{
    const auto& attacks = testing_support::inPlaceAttacks();
    for (size_t i = 0; i < attacks.size(); ++i) {
        const ContentChange& attack = attacks[i];
        SCOPED_TRACE(attack.what);
        forgetResponses();
        QDir(baitFolder).removeRecursively();
        QDir().mkpath(baitFolder);
        const QString target = baitFor(attack, int(i));
        baitFor(attacks[(i + 1) % attacks.size()], 100);  // a bait left alone
        const size_t mailsBefore = sink.messages().size();
        startMonitor();
        ASSERT_TRUE(attack.apply(target));
        processEventsFor(10000, answered);
        QCoreApplication::processEvents();  // the window's parts, handed over before the requests

        ASSERT_EQ(shutdownRequests(), (QStringList{"power-off request", "shutdown command"}));
        const bool wiped = QFile(target).size() == 0 || QByteArray(attack.what).startsWith("filled");
        const QString said = target + QStringLiteral(" ==> ") + (wiped ? QStringLiteral("內容被清除！（類型 ") : QStringLiteral("內容被加密！（類型 "));
        const QStringList lines = answerLines();
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("  " + said)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(wiped ? QStringLiteral(" → ") : QStringLiteral(" → data，熵 "))) << lines[0].toStdString();
        EXPECT_TRUE(infectedFlag().startsWith(target + QStringLiteral(" 中毒 Not Found! "))) << infectedFlag().toStdString();
        EXPECT_EQ(testing_support::recordLines("QUENVARD_SYSLOG").filter(said).size(), 1);
        EXPECT_EQ(testing_support::recordLines("QUENVARD_JOURNAL").filter(said).size(), 1);
        processEventsFor(5000, [&] { return sink.messages().size() > mailsBefore; });
        ASSERT_GT(sink.messages().size(), mailsBefore);
        EXPECT_TRUE(sink.messages().back()["body"].toString().contains(said)) << sink.messages().back()["body"].toString().toStdString();
        EXPECT_FALSE(form->Timer1->enabled());

        // The fingerprint was not refreshed by the response: monitoring
        // started again finds the same loss.
        forgetResponses();
        form->Button27Click();
        form->Timer1Timer();
        processEventsFor(10000, answered);
        EXPECT_TRUE(answered());
        form.reset();
    }
}

// An encryptor's pattern: two baits destroyed at one look are answered at
// once, without the confirmation a single one gets.
TEST_P(InPlace, TwoBaitsAtOnceAreAnsweredWithoutTheConfirmation)
{
    const ContentChange& overwrite = testing_support::contentChange("random bytes over the whole file");
    const ContentChange& lead = testing_support::contentChange("only the first 4 KiB encrypted");
    const QString first = baitFor(overwrite, 0);
    const QString second = baitFor(lead, 1);
    startMonitor();
    form->Timer1->setConfirmationTime(10min);
    ASSERT_TRUE(lead.apply(second));
    ASSERT_TRUE(overwrite.apply(first));
    processEventsFor(10000, answered);
    EXPECT_TRUE(answered());
    QCoreApplication::processEvents();
    const QStringList lines = answerLines();
    ASSERT_EQ(lines.size(), 1);
    // The one in the first row of the two is named.
    const QString named = form->watchList->entries()[0].path == second ? second : first;
    EXPECT_TRUE(lines[0].startsWith("  " + named + QStringLiteral(" ==> 內容被加密！"))) << lines[0].toStdString();
}

// A program that writes in several steps (emptied, then written anew) ends
// with a valid file: judged again within the confirmation, it goes free.
TEST_P(InPlace, AWriterInStepsThatEndsWithAValidFileGoesFree)
{
    const ContentChange& emptied = testing_support::contentChange("truncated to 0");
    const QString path = baitFor(emptied, 0);
    startMonitor();
    for (const auto gap : {30ms, 150ms}) {
        SCOPED_TRACE(gap.count());
        std::thread writer([&] {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return;  // emptied
            file.flush();
            file.close();
            std::this_thread::sleep_for(gap);
            testing_support::writeBaitDocument(testing_support::BaitKind::Text, path);
        });
        processEventsFor(static_cast<int>(gap.count()) + 700);
        writer.join();
        EXPECT_TRUE(shutdownRequests().isEmpty());
        EXPECT_TRUE(form->Timer1->enabled());
    }
    EXPECT_EQ(answerLines(), QStringList{});
}

// Random data chosen as a bait has no type to lose: the list's line says
// once that it counts only when renamed, deleted or wiped, and so it is.
TEST_P(InPlace, ABaitOfNoKnownTypeCountsOnlyWhenWiped)
{
    const QString random = bait.write("bait/noise.bin", testing_support::cipherBytes(8192, 31));
    startMonitor();
    const QString note = QStringLiteral("下列檔案的類型無法辨識");
    EXPECT_EQ(log().filter(note).size(), 1);
    EXPECT_TRUE(log().filter(note).value(0).endsWith(random)) << log().join('\n').toStdString();
    form->Button56Click();  // a rebuild keeping the same baits says nothing more
    waitForPrints();
    EXPECT_EQ(log().filter(note).size(), 1);

    ASSERT_TRUE(testing_support::contentChange("random bytes over the whole file").apply(random));
    processEventsFor(700);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    ASSERT_TRUE(testing_support::contentChange("filled with zeros").apply(random));
    processEventsFor(10000, answered);
    EXPECT_TRUE(answered());
    QCoreApplication::processEvents();
    EXPECT_EQ(answerLines().size(), 1);
    EXPECT_TRUE(answerLines().value(0).startsWith("  " + random + QStringLiteral(" ==> 內容被清除！")));
}

INSTANTIATE_TEST_SUITE_P(Checked, InPlace,
                         ::testing::Values(CheckMode{"ByTheTimer", "0", 20}, CheckMode{"ByEvents", "1", 3600 * 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
