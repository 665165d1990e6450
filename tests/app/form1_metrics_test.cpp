// What the window tells a fleet's monitoring: quenvard.prom after a check,
// on a pause, after a response and at an infected start; the journal entry
// of a detection and of an infected start.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/vcl_timer.h"
#include "platform/shutdown.h"
#include "platform/system_journal.h"
#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/temp_world.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list_model.h"

namespace {

using testing_support::recordLines;
using testing_support::TempFolder;

// The unlabelled samples of the world's textfile.
std::map<QString, double> metrics()
{
    // An unreadable file gives an empty map, and operator[] on the result then yields 0 for any
    // name that is missing.
    QFile file(qEnvironmentVariable("QUENVARD_METRICS_DIR") + "/quenvard.prom");
    std::map<QString, double> values;
    if (!file.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // "quenvard_infected 1" splits into two parts and is stored as 1. The empty piece after
        // the last newline has a single part and drops out.
        if (!line.startsWith('#') && parts.size() == 2) values[QString::fromLatin1(parts[0])] = parts[1].toDouble();
    }
    return values;
}

QList<QJsonObject> journalEntries()
{
    QList<QJsonObject> entries;
    // One record line becomes one entry, in the order recorded. A line that does not parse still
    // adds an empty object, so the size checks below count lines.
    for (const QString& line : recordLines("QUENVARD_JOURNAL")) entries << QJsonDocument::fromJson(line.toUtf8()).object();
    return entries;
}

// Watches two bait files through one folder slot. Members are destroyed in reverse order, so the
// form goes before the folder it watches.
class FleetForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed check here ends SetUp before a record is removed or the window is built, and
        // the test body is skipped.
        ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
        ASSERT_FALSE(qEnvironmentVariable("QUENVARD_METRICS_DIR").isEmpty()) << "run in a world of its own";
        ASSERT_TRUE(qgetenv("QUENVARD_JOURNAL").startsWith("record:")) << "run in a world of its own";
        // Records left by an earlier test would spoil the counts below, so they go before the
        // window exists and can write new ones.
        QFile::remove(testing_support::recordFile("QUENVARD_JOURNAL"));
        QFile::remove(testing_support::recordFile("QUENVARD_SHUTDOWN"));
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        bait.write("docs/a.docx");
        bait.write("docs/b.xlsx");
        form->folderSlotEdits[0]->setText(bait.file("docs"));
        form->Button56Click();
    }
    // Runs one check by hand and returns once it is done. The count is read first, so a check that
    // ends inside Timer1Timer is noticed as well as one that ends later.
    void cycle()
    {
        const int before = form->Timer1->checksDone();
        form->Timer1Timer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer1->checksDone() > before; }, 10000));
    }
    TempFolder bait;
    std::unique_ptr<app::TForm1> form;
};

TEST_F(FleetForm, ACheckThenAPauseThenADetection)
{
    form->Timer1->setEnabled(true);
    cycle();
    auto values = metrics();
    EXPECT_EQ(values["quenvard_bait_files_watched"], 2);
    EXPECT_EQ(values["quenvard_monitoring"], 1);
    EXPECT_EQ(values["quenvard_early_check_covers_all"], 1);
    EXPECT_EQ(values["quenvard_infected"], 0);
    // Allows a minute of delay: at second 1000 the stamp has to be above 940.
    EXPECT_GT(values["quenvard_last_check_timestamp_seconds"], QDateTime::currentSecsSinceEpoch() - 60);

    // The file is read straight after each click, with no check and no wait, so a pause and a
    // resume must be written before the handler returns.
    form->Button40Click();
    EXPECT_EQ(metrics()["quenvard_monitoring"], 0);
    form->Button27Click();
    EXPECT_EQ(metrics()["quenvard_monitoring"], 1);

    // Two files gone at one look: the first row is answered at once.
    const QString answered = form->watchList->entries().front().path;
    // Taken before the removal, since the sample is compared with this count plus one.
    const int requests = platform::powerOffRequestsMade();
    // Monitoring runs and the kernel's reports reach the folder: the removal
    // alone starts the look (a check by hand besides would answer again).
    QFile::remove(bait.file("docs/a.docx"));
    QFile::remove(bait.file("docs/b.xlsx"));
    // The wait runs the event loop, which the timers and watchers need. Two lines are awaited in
    // the shutdown record, while the counter rises by one.
    ASSERT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() >= 2; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return metrics()["quenvard_poweroff_requests_total"] == requests + 1; }, 5000));
    values = metrics();
    EXPECT_EQ(values["quenvard_infected"], 1);
    EXPECT_EQ(values["quenvard_monitoring"], 0);

    const QList<QJsonObject> entries = journalEntries();
    // Two files are gone, but one entry is expected, and it names the row that stood first in the
    // list.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["MESSAGE_ID"].toString(), platform::kDetectionMessageId);
    EXPECT_EQ(entries[0]["QUENVARD_BAIT_PATH"].toString(), answered);
    EXPECT_EQ(entries[0]["MESSAGE"].toString(), answered + " ==> 不存在！");  // the syslog line
    EXPECT_EQ(entries[0]["PRIORITY"].toString(), "1");
}

TEST_F(FleetForm, AnInfectedStartIsReportedAtOnce)
{
    const QString flag = settings::infectedFlagText(bait.file("docs/a.docx"), "2026/3/5 下午2:07:09");
    {
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
        registry.writeString(settings::kInfectedValue, flag);
    }
    // The stored flag alone changes nothing; FormCreate has to read it.
    EXPECT_EQ(metrics()["quenvard_infected"], 0);
    form->FormCreate();
    // An infected start sets Timer3 running towards the shutdown, so it is stopped before the
    // remaining checks.
    form->Timer3->setEnabled(false);
    EXPECT_EQ(metrics()["quenvard_infected"], 1);
    const QList<QJsonObject> entries = journalEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["MESSAGE_ID"].toString(), platform::kInfectedStartMessageId);
    EXPECT_EQ(entries[0]["MESSAGE"].toString(), flag);
    EXPECT_EQ(entries[0]["QUENVARD_BAIT_PATH"].toString(), bait.file("docs/a.docx"));
}

TEST(InfectedFlagText, ThePathComesBackOut)
{
    // The second path holds spaces and the flag's own marker words, so the first marker found is
    // not where the path ends. An empty path must survive too.
    for (const QString& path : {QStringLiteral("/home/a/docs/a.docx"), QStringLiteral("/b/有 空格 中毒 Not Found! x.txt"),
                                QString()}) {
        EXPECT_EQ(settings::infectedPath(settings::infectedFlagText(path, "2026/3/5 下午2:07:09")), path);
    }
    // A text without the flag's form gives an empty path.
    EXPECT_EQ(settings::infectedPath("set by hand"), QString());
}

}  // namespace
