#pragma once
// The built monitor as a user runs it, for the tests that take a bait file
// away from a running program: a folder of two bait files in its first
// folder slot (set through quenvard-reg), its alert mail to a sink on
// loopback; started, and through one cycle that found both files.

#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

#include "mail/support/smtp_sink.h"
#include "support/running_program.h"
#include "support/temp_world.h"

namespace testing_support {

inline const QString kMonitorKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");

inline void setStoreValue(const QString& name, const QString& data)
{
    const auto result = runProgram(builtProgram("quenvard-reg"), {"add", kMonitorKey, "/v", name, "/d", data, "/f"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
}

struct WatchingMonitor {
    SmtpSink sink;
    TempFolder bait;
    QString report;  // the bait file the tests take away
    std::unique_ptr<RunningProgram> program;

    // Fails the test when the monitor does not get through its first cycle.
    void start()
    {
        ASSERT_TRUE(sink.started());
        report = bait.write("docs/report.docx");
        bait.write("docs/budget.xlsx");
        setStoreValue("Quenvard Folder01", bait.file("docs"));
        setStoreValue("Mail-Host", "127.0.0.1");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUENVARD_SMTP_PORT", QString::number(sink.port()));
        program = std::make_unique<RunningProgram>(builtProgram("quenvard-monitor"), QStringList{}, environment);
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(program->waitForOutput("檔案清單共 2 個檔案，恭喜，檔案都還在！")) << program->output().toStdString();
    }
};

}  // namespace testing_support
