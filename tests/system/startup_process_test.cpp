// Start-up of the built program, each run in this test's own world.

#include <QFile>
#include <gtest/gtest.h>

#include "support/running_program.h"
#include "support/temp_world.h"

using testing_support::builtProgram;
using testing_support::RunningProgram;
using testing_support::runProgram;

namespace {

// The tests take this text in the output as the sign that the restore went through; it stays out
// when a slot holds the wrong type, as the last test checks.
const QString kRestored = QStringLiteral(" 存檔取回成功");
const QString kKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");

QString monitor() { return builtProgram("quenvard-monitor"); }

// Runs the registry tool and fails the test on a non-zero exit code. ASSERT_EQ returns only from
// this helper, so the calling test goes on to its next line even after such a failure.
void reg(const QStringList& arguments)
{
    const auto result = runProgram(builtProgram("quenvard-reg"), arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
}

TEST(StartupProcess, NormalStartRestoresRegistersAndKeepsRunning)
{
    RunningProgram program(monitor(), {});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput(kRestored)) << program.output().toStdString() << program.errors().toStdString();
    // False means the program was still running after one second, so the restore was not the last
    // thing it did before ending.
    EXPECT_FALSE(program.waitForExit(1000));

    const auto run = runProgram(builtProgram("quenvard-reg"),
                                {"query", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"});
    EXPECT_TRUE(run.out.contains("    Quenvard Monitor    REG_SZ    " + monitor())) << run.out.toStdString();
    // The build is not the installed program: it never becomes an entry.
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(qgetenv("QUENVARD_AUTOSTART_DIR")) + "/quenvard-monitor.desktop"));
    EXPECT_TRUE(program.errors().contains("no autostart entry written: " + monitor() + " is not the installed program"))
        << program.errors().toStdString();
    EXPECT_TRUE(program.errors().contains(QString::fromLocal8Bit(qgetenv("QUENVARD_STORE"))));
}

TEST(StartupProcess, EveryRecordModeAndEveryRefusedSettingIsNamedAtStart)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set to empty is not the same as unset: the variable exists without a value, and the expected
    // answer is a refusal that quotes it as "".
    environment.insert("QUENVARD_LAUNCH", "");
    RunningProgram program(monitor(), {}, environment);
    ASSERT_TRUE(program.waitForOutput(kRestored)) << program.output().toStdString();
    const QString output = program.output();
    for (const char* name : {"QUENVARD_SHUTDOWN", "QUENVARD_SYSLOG"}) {
        const QString file = testing_support::recordFile(name);
        EXPECT_TRUE(output.contains(QStringLiteral("設定 %1=record:%2：").arg(name, file))) << output.toStdString();
    }
    EXPECT_TRUE(output.contains("QUENVARD_LAUNCH=\"\" is refused: it must be unset or record:FILE."))
        << output.toStdString();
}

TEST(StartupProcess, AnUnreachableDisplayFallsBackToOffscreenWithOneLine)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited platform choice could settle the matter before the display is tried, so it is
    // taken out.
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("DISPLAY", ":4093");  // no such server here
    RunningProgram program(monitor(), {}, environment);
    ASSERT_TRUE(program.waitForOutput(kRestored)) << program.errors().toStdString();
    EXPECT_FALSE(program.waitForExit(1000)) << program.errors().toStdString();
    const QString line = "Quenvard Monitor: the display :4093 cannot be reached; running without a window (offscreen)";
    // Exactly one such line: none would leave the fallback unexplained, two would mean it is
    // reported again.
    EXPECT_EQ(program.errors().count(line), 1) << program.errors().toStdString();
    // Qt's own messages from its xcb plugin must not show beside that line.
    EXPECT_FALSE(program.errors().contains("qt.qpa.xcb")) << program.errors().toStdString();
}

TEST(StartupProcess, ASecondStartEndsWithCodeZeroAndTheFirstRunsOn)
{
    RunningProgram first(monitor(), {});
    // The first has to be through its restore before the second starts; otherwise the second could
    // win and the first be the one to end.
    ASSERT_TRUE(first.waitForOutput(kRestored));
    RunningProgram second(monitor(), {});
    ASSERT_TRUE(second.waitForExit(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first.running());
}

TEST(StartupProcess, StartsAtTheSameMomentLeaveExactlyOneRunning)
{
    std::vector<std::unique_ptr<RunningProgram>> programs;
    // All four are started before the first wait, so that their start-ups can overlap.
    for (int i = 0; i < 4; ++i) programs.push_back(std::make_unique<RunningProgram>(monitor(), QStringList{}));
    int ended = 0;
    for (auto& p : programs) {
        // The programs are waited for in turn, and one that stays uses up its full 8 seconds. With
        // four started and three ended with code 0, one is left.
        if (p->waitForExit(8000)) {
            EXPECT_EQ(p->exitCode(), 0);
            ++ended;
        }
    }
    EXPECT_EQ(ended, 3);
}

TEST(StartupProcess, TheInfectedFlagIsAnnouncedAndCanBeClearedOutside)
{
    const QString flag = QStringLiteral("/bait/a.docx 中毒 Not Found! 2026/3/5 下午2:07:09");
    reg({"add", kKey, "/v", "Infected", "/t", "REG_SZ", "/d", flag, "/f"});
    {
        // The inner block destroys this object before the flag is deleted and the next program
        // starts, so the second run does not meet the first.
        RunningProgram program(monitor(), {});
        ASSERT_TRUE(program.waitForOutput(flag + "\n")) << program.output().toStdString();
    }
    reg({"delete", kKey, "/v", "Infected", "/f"});
    RunningProgram program(monitor(), {});
    ASSERT_TRUE(program.waitForOutput(kRestored));
    EXPECT_FALSE(program.waitForOutput(flag, 1000));
}

TEST(StartupProcess, AnUnreadableStoreIsReportedLeftAloneAndTheWatchStillRuns)
{
    testing_support::TempFolder folder;
    // The same 8192 bytes are compared at the end, so a repaired, emptied or replaced store would
    // be noticed.
    const QByteArray garbage(8192, '\x5a');
    const QString store = folder.write("garbage.db", garbage);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUENVARD_STORE", store);
    RunningProgram program(monitor(), {}, environment);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[訊息視窗] 系統引數錯誤,不能完成設定")))
        << program.output().toStdString();
    EXPECT_FALSE(program.waitForExit(1500));
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST(StartupProcess, AWrongTypedSlotIsShownAndStartUpGoesOn)
{
    reg({"add", kKey, "/v", "Quenvard 03", "/t", "REG_DWORD", "/d", "3"});
    reg({"add", kKey, "/v", "Infected", "/d", "still latched"});
    RunningProgram program(monitor(), {});
    const QString box = "] Invalid data type for 'Quenvard 03'";
    ASSERT_TRUE(program.waitForOutput(box)) << program.output().toStdString();
    // The box waits until start-up is through: the flag was read before it.
    const QString output = program.output();
    EXPECT_LT(output.indexOf("still latched\n"), output.indexOf(box)) << output.toStdString();
    // indexOf gives -1 for missing text, which is less than the position of the box, so the
    // comparison above would pass without the flag line; this check rules that out.
    EXPECT_GE(output.indexOf("still latched\n"), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(kRestored));
}

}  // namespace
