// The window's guard reports to quenvard.prom: after a check, on a pause,
// after a response and at an infected start.

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/vcl_timer.h"
#include "platform/registry.h"
#include "platform/shutdown.h"
#include "settings/registry_layout.h"
#include "support/temp_world.h"

namespace {

using testing_support::recordLines;
using testing_support::TempFolder;

// The unlabelled samples of the world's textfile.
std::map<QString, double> metrics()
{
    // Read afresh on each call, so a test can poll it. Comment lines and blank ones are dropped,
    // since a sample is a name and a value split by one blank. With no file yet the map is empty,
    // and operator[] then gives 0.
    QFile file(qEnvironmentVariable("QUENVARD_METRICS_DIR") + "/quenvard.prom");
    std::map<QString, double> values;
    if (!file.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (!line.startsWith('#') && parts.size() == 2) values[QString::fromLatin1(parts[0])] = parts[1].toDouble();
    }
    return values;
}

// Gives each test a form that watches a folder with two bait files. bait is declared before form,
// so the form is destroyed first, while its folder still exists.
class MetricsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the form exists: with "record:" a power-off request is written to a file
        // instead of being carried out. A failed ASSERT in SetUp also keeps the test body from
        // running.
        ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
        ASSERT_FALSE(qEnvironmentVariable("QUENVARD_METRICS_DIR").isEmpty()) << "run in a world of its own";
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        bait.write("docs/a.docx");
        bait.write("docs/b.xlsx");
        form->folderSlotEdits[0]->setText(bait.file("docs"));
        form->Button56Click();
    }
    void cycle()
    {
        // The count is taken before the check starts, so a check that finishes during the call is
        // not missed. qWaitFor keeps the event loop running meanwhile.
        const int before = form->Timer1->checksDone();
        form->Timer1Timer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer1->checksDone() > before; }, 10000));
    }
    TempFolder bait;
    std::unique_ptr<app::TForm1> form;
};

TEST_F(MetricsForm, ACheckThenAPauseThenADetection)
{
    form->Timer1->setEnabled(true);
    cycle();
    auto values = metrics();
    // The two files that SetUp wrote.
    EXPECT_EQ(values["quenvard_bait_files_watched"], 2);
    EXPECT_EQ(values["quenvard_monitoring"], 1);
    EXPECT_EQ(values["quenvard_early_check_covers_all"], 1);
    EXPECT_EQ(values["quenvard_infected"], 0);
    EXPECT_GT(values["quenvard_last_check_timestamp_seconds"], QDateTime::currentSecsSinceEpoch() - 60);

    form->Button40Click();
    EXPECT_EQ(metrics()["quenvard_monitoring"], 0);
    form->Button27Click();
    EXPECT_EQ(metrics()["quenvard_monitoring"], 1);

    // Two files gone at one look: answered at once.
    const int requests = platform::powerOffRequestsMade();
    QFile::remove(bait.file("docs/a.docx"));
    QFile::remove(bait.file("docs/b.xlsx"));
    form->Timer1Timer();
    ASSERT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() >= 2; }, 15000));
    // Compared with the count taken before the files vanished, so requests made earlier in the
    // same process do not matter. The textfile is polled on its own, as it need not be written at
    // the same moment as the record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return metrics()["quenvard_poweroff_requests_total"] == requests + 1; }, 5000));
    values = metrics();
    EXPECT_EQ(values["quenvard_infected"], 1);
    EXPECT_EQ(values["quenvard_monitoring"], 0);
}

TEST_F(MetricsForm, AnInfectedStartIsReportedAtOnce)
{
    {
        // The inner scope destroys the registry object before the form reads the value.
        platform::Registry registry;
        ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
        registry.writeString(settings::kInfectedValue, bait.file("docs/a.docx") + " 中毒 Not Found! 2026/3/5");
    }
    // Still 0 with the value already stored: it is FormCreate() that has to report it.
    EXPECT_EQ(metrics()["quenvard_infected"], 0);
    form->FormCreate();
    form->Timer3->setEnabled(false);
    EXPECT_EQ(metrics()["quenvard_infected"], 1);
}

}  // namespace
