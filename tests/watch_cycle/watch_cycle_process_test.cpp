// The built monitor in a world of its own: a watched file renamed while it
// runs gets the log lines, the mail, the flag and both shutdown requests.

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include "mail/support/smtp_sink.h"
#include "support/running_program.h"
#include "support/temp_world.h"

namespace {

using testing_support::builtProgram;
using testing_support::RunningProgram;
using testing_support::runProgram;
using testing_support::SmtpSink;
using testing_support::TempFolder;

const QString kKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");

QStringList shutdownRequests() { return testing_support::recordLines("QUENVARD_SHUTDOWN"); }

// A failed assertion here returns from this helper only; the calling test runs on without the
// value.
void setValue(const QString& name, const QString& data)
{
    const auto result = runProgram(builtProgram("quenvard-reg"), {"add", kKey, "/v", name, "/d", data, "/f"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
}

TEST(WatchCycleProcess, ARenamedBaitFileIsAnsweredByTheRunningMonitor)
{
    // Checked before the monitor starts, because this run ends in shutdown requests and they have
    // to be recorded.
    ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    SmtpSink sink;
    ASSERT_TRUE(sink.started());
    TempFolder bait;
    const QString path = bait.write("docs/report.docx");
    bait.write("docs/budget.xlsx");
    setValue("Quenvard Folder01", bait.file("docs"));
    setValue("Mail-Host", "127.0.0.1");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sink's port is known only once it runs, so the child process learns it through its
    // environment.
    environment.insert("QUENVARD_SMTP_PORT", QString::number(sink.port()));
    RunningProgram monitor(builtProgram("quenvard-monitor"), {}, environment);
    ASSERT_TRUE(monitor.started());
    // The two files written above give the count of 2. Waiting for this line puts the rename after
    // the first listing; renamed earlier, the file could be listed under its new name and nothing
    // would go missing.
    ASSERT_TRUE(monitor.waitForOutput("檔案清單共 2 個檔案，恭喜，檔案都還在！")) << monitor.output().toStdString();
    EXPECT_TRUE(shutdownRequests().isEmpty());

    ASSERT_TRUE(QFile::rename(path, path + ".encrypted"));
    // The monitor's output has to reach the end of the mail session before the sink's messages are
    // counted below.
    ASSERT_TRUE(monitor.waitForOutput("已中斷連接伺服器。")) << monitor.output().toStdString();
    // Waits for at least two, then compares the whole list, so a third request recorded by then or
    // a swapped order fails too.
    ASSERT_TRUE(QTest::qWaitFor([] { return shutdownRequests().size() >= 2; }, 15000));
    EXPECT_EQ(shutdownRequests(), QStringList({"power-off request", "shutdown command"}));

    const QString out = monitor.output();
    const qsizetype missingLine = out.indexOf("  " + path + " ==> 不存在！\n");
    // indexOf gives -1 for absent text, which would pass the less-than check below; hence the
    // fatal check first.
    ASSERT_GE(missingLine, 0) << out.toStdString();
    EXPECT_LT(missingLine, out.indexOf("開始發送郵件..."));
    EXPECT_LT(out.indexOf("開始發送郵件..."), out.indexOf("發送郵件成功。"));

    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0]["subject"].toString(), "PC,可能中毒了！不要再開機，找 Tavick 處理！");

    const auto query = runProgram(builtProgram("quenvard-reg"), {"query", kKey, "/v", "Infected"});
    EXPECT_TRUE(query.out.contains("    Infected    REG_SZ    " + path + " 中毒 Not Found! ")) << query.out.toStdString();
}

}  // namespace
