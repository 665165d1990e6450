// The built monitor in a world of its own: a watched file renamed while it
// runs gets the log lines, the mail, the flag and both shutdown requests.

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include "support/running_program.h"
#include "support/temp_world.h"
#include "support/watching_monitor.h"

namespace {

using testing_support::builtProgram;
using testing_support::RunningProgram;
using testing_support::runProgram;
using testing_support::kMonitorKey;
using testing_support::SmtpSink;

QStringList shutdownRequests() { return testing_support::recordLines("QUENVARD_SHUTDOWN"); }

TEST(WatchCycleProcess, ARenamedBaitFileIsAnsweredByTheRunningMonitor)
{
    // Checked before anything starts: the run leads to shutdown requests, and these have to go
    // into a file the test can read back.
    ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    testing_support::WatchingMonitor run;
    run.start();
    // A fatal failure inside start() returns only from start(); without this check the test would
    // go on and dereference run.program.
    if (HasFatalFailure()) return;
    const QString path = run.report;
    RunningProgram& monitor = *run.program;
    SmtpSink& sink = run.sink;
    EXPECT_TRUE(shutdownRequests().isEmpty());

    ASSERT_TRUE(QFile::rename(path, path + ".encrypted"));
    ASSERT_TRUE(monitor.waitForOutput("已中斷連接伺服器。")) << monitor.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return shutdownRequests().size() >= 2; }, 15000));
    // The wait above ends at two or more entries, so this comparison is what catches a third one
    // or a wrong order.
    EXPECT_EQ(shutdownRequests(), QStringList({"power-off request", "shutdown command"}));

    const QString out = monitor.output();
    const qsizetype missingLine = out.indexOf("  " + path + " ==> 不存在！\n");
    ASSERT_GE(missingLine, 0) << out.toStdString();
    // A missing text has index -1, and a position of 0 or more is never below that, so these two
    // comparisons also prove that both mail lines are there.
    EXPECT_LT(missingLine, out.indexOf("開始發送郵件..."));
    EXPECT_LT(out.indexOf("開始發送郵件..."), out.indexOf("發送郵件成功。"));

    // Fatal, because the next line reads messages()[0].
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0]["subject"].toString(), "PC,可能中毒了！不要再開機，找 Tavick 處理！");

    // The stored value is matched up to the space after "Not Found!"; what follows is left open.
    const auto query = runProgram(builtProgram("quenvard-reg"), {"query", kMonitorKey, "/v", "Infected"});
    EXPECT_TRUE(query.out.contains("    Infected    REG_SZ    " + path + " 中毒 Not Found! ")) << query.out.toStdString();
}

}  // namespace
