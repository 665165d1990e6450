// The fleet's view end to end: the built monitor writes its textfile, a real
// node_exporter on loopback serves it, and a scrape shows the monitor's
// state before and after a bait file is taken away.

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include "mail/support/smtp_sink.h"
#include "support/running_program.h"
#include "support/temp_world.h"
#include "tools/http_client.h"

namespace {

using testing_support::builtProgram;
using testing_support::RunningProgram;
using testing_support::runProgram;
using testing_support::SmtpSink;
using testing_support::TempFolder;

const QString kNodeExporter = QStringLiteral("/usr/bin/prometheus-node-exporter");
const QString kKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");

void setValue(const QString& name, const QString& data)
{
    const auto result = runProgram(builtProgram("quenvard-reg"), {"add", kKey, "/v", name, "/d", data, "/f"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
}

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
    const QRegularExpression line("^" + QRegularExpression::escape(name) + " (\\S+)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(scraped);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

TEST(NodeExporterScrape, ShowsTheMonitorsStateBeforeAndAfterADetection)
{
    ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    ASSERT_TRUE(QFileInfo(kNodeExporter).isExecutable()) << "package prometheus-node-exporter (make deps)";
    const QString metricsFolder = qEnvironmentVariable("QUENVARD_METRICS_DIR");
    ASSERT_FALSE(metricsFolder.isEmpty()) << "run in a world of its own (tests/run-in-world.sh)";

    SmtpSink sink;
    ASSERT_TRUE(sink.started());
    TempFolder bait;
    const QString path = bait.write("docs/report.docx");
    bait.write("docs/budget.xlsx");
    setValue("Quenvard Folder01", bait.file("docs"));
    setValue("Mail-Host", "127.0.0.1");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUENVARD_SMTP_PORT", QString::number(sink.port()));
    RunningProgram monitor(builtProgram("quenvard-monitor"), {}, environment);
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(monitor.waitForOutput("檔案清單共 2 個檔案，恭喜，檔案都還在！")) << monitor.output().toStdString();

    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    RunningProgram exporter(kNodeExporter,
                            {"--web.listen-address=127.0.0.1:" + QString::number(port), "--collector.disable-defaults",
                             "--collector.textfile", "--collector.textfile.directory=" + metricsFolder});
    ASSERT_TRUE(exporter.started());
    QString scraped;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        try {
            scraped = scrape(port);
            return true;
        } catch (const tools::HttpError&) {
            return false;
        }
    }, 15000)) << exporter.errors().toStdString();

    EXPECT_EQ(sample(scraped, "node_textfile_scrape_error"), 0) << scraped.toStdString();
    EXPECT_EQ(sample(scraped, "quenvard_bait_files_watched"), 2) << scraped.toStdString();
    EXPECT_EQ(sample(scraped, "quenvard_monitoring"), 1);
    EXPECT_EQ(sample(scraped, "quenvard_early_check_covers_all"), 1);
    EXPECT_EQ(sample(scraped, "quenvard_infected"), 0);
    EXPECT_EQ(sample(scraped, "quenvard_poweroff_requests_total"), 0);
    EXPECT_GT(sample(scraped, "quenvard_last_check_timestamp_seconds"), QDateTime::currentSecsSinceEpoch() - 60);
    EXPECT_TRUE(scraped.contains("# TYPE quenvard_poweroff_requests_total counter"));

    ASSERT_TRUE(QFile::rename(path, path + ".encrypted"));
    ASSERT_TRUE(QTest::qWaitFor([] { return testing_support::recordLines("QUENVARD_SHUTDOWN").size() >= 2; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        scraped = scrape(port);
        return sample(scraped, "quenvard_poweroff_requests_total") == 1;
    }, 15000)) << scraped.toStdString();
    EXPECT_EQ(sample(scraped, "quenvard_infected"), 1);
    EXPECT_EQ(sample(scraped, "quenvard_monitoring"), 0);
    EXPECT_EQ(sample(scraped, "node_textfile_scrape_error"), 0);
}

}  // namespace
