// The fleet's view end to end: the built monitor writes its textfile, a real
// node_exporter on loopback serves it, and a scrape shows the monitor's
// state before and after a bait file is taken away.

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include "support/running_program.h"
#include "support/temp_world.h"
#include "support/watching_monitor.h"
#include "tools/http_client.h"

namespace {

using testing_support::RunningProgram;

const QString kNodeExporter = QStringLiteral("/usr/bin/prometheus-node-exporter");
// Port 0 lets the system choose a free port. The probe's socket closes on return, which leaves the
// number for the exporter to bind; 0 means that listening failed.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString scrape(quint16 port)
{
    tools::HttpClient client({std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)});
    std::string body;
    client.get("http://127.0.0.1:" + std::to_string(port) + "/metrics", {},
               [&](std::string_view piece) { body += piece; return true; });
    return QString::fromStdString(body);
}

// The value of an unlabelled sample, or -1 when the scrape has none.
double sample(const QString& scraped, const QString& name)
{
    // Multiline matching ties ^ and $ to single lines. For quenvard_infected, the line
    // "quenvard_infected 1" gives 1, while "# TYPE quenvard_infected gauge" and a labelled
    // "quenvard_infected{a="b"} 1" do not match.
    const QRegularExpression line("^" + QRegularExpression::escape(name) + " (\\S+)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(scraped);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

TEST(NodeExporterScrape, ShowsTheMonitorsStateBeforeAndAfterADetection)
{
    // Checked before the monitor starts: the test provokes a detection and later waits for the
    // shutdown request in this record file.
    ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    ASSERT_TRUE(QFileInfo(kNodeExporter).isExecutable()) << "package prometheus-node-exporter (make deps)";
    const QString metricsFolder = qEnvironmentVariable("QUENVARD_METRICS_DIR");
    ASSERT_FALSE(metricsFolder.isEmpty()) << "run in a world of its own (tests/run-in-world.sh)";

    testing_support::WatchingMonitor monitor;
    monitor.start();
    // A failed ASSERT inside start() returns only from start(), so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    const QString path = monitor.report;

    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    // With the default collectors off, only the textfile collector runs, on the folder named by
    // QUENVARD_METRICS_DIR.
    RunningProgram exporter(kNodeExporter,
                            {"--web.listen-address=127.0.0.1:" + QString::number(port), "--collector.disable-defaults",
                             "--collector.textfile", "--collector.textfile.directory=" + metricsFolder});
    ASSERT_TRUE(exporter.started());
    QString scraped;
    // A started process may not be listening yet. A failed request throws HttpError, which counts
    // as "not yet" until the 15 seconds are over.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        try {
            scraped = scrape(port);
            return true;
        } catch (const tools::HttpError&) {
            return false;
        }
    }, 15000)) << exporter.errors().toStdString();

    // A missing sample reads as -1, so the checks for 0 also prove that the sample is there.
    EXPECT_EQ(sample(scraped, "node_textfile_scrape_error"), 0) << scraped.toStdString();
    // The two files are report.docx and budget.xlsx, written by WatchingMonitor before it starts
    // the monitor.
    EXPECT_EQ(sample(scraped, "quenvard_bait_files_watched"), 2) << scraped.toStdString();
    EXPECT_EQ(sample(scraped, "quenvard_monitoring"), 1);
    EXPECT_EQ(sample(scraped, "quenvard_early_check_covers_all"), 1);
    EXPECT_EQ(sample(scraped, "quenvard_infected"), 0);
    EXPECT_EQ(sample(scraped, "quenvard_poweroff_requests_total"), 0);
    EXPECT_GT(sample(scraped, "quenvard_last_check_timestamp_seconds"), QDateTime::currentSecsSinceEpoch() - 60);
    EXPECT_TRUE(scraped.contains("# TYPE quenvard_poweroff_requests_total counter"));

    // Renaming keeps the bytes on disk but takes away the watched name, as a program that encrypts
    // files would.
    ASSERT_TRUE(QFile::rename(path, path + ".encrypted"));
    ASSERT_TRUE(QTest::qWaitFor([] { return testing_support::recordLines("QUENVARD_SHUTDOWN").size() >= 2; }, 15000));
    // The record file and the metrics are separate outputs, so the counter is polled as well. The
    // exporter has answered before, so an HttpError is no longer caught here and fails the test.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        scraped = scrape(port);
        return sample(scraped, "quenvard_poweroff_requests_total") == 1;
    }, 15000)) << scraped.toStdString();
    // These values come from the same scrape that showed the counter at 1, so they describe one
    // state.
    EXPECT_EQ(sample(scraped, "quenvard_infected"), 1);
    EXPECT_EQ(sample(scraped, "quenvard_monitoring"), 0);
    EXPECT_EQ(sample(scraped, "node_textfile_scrape_error"), 0);
}

}  // namespace
