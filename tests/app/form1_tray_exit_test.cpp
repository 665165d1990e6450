// "結束" ends a running program at once with exit code 0, also while
// monitoring and the TCP console run, and writes nothing more. The program
// runs in a process of its own (this test program started again for one
// case), with its own store, autostart folder and runtime folder.

#include <QAction>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/vcl_timer.h"
#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/activity_log.h"
#include "support/temp_world.h"
#include "support/world_environment.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list_model.h"

namespace app {
namespace {

const QString kChildCase = QStringLiteral("TrayExitChild.DISABLED_RunsTheProgramUntilTheMenuEndsIt");
const char kSnapshotVariable[] = "QUENVARD_TEST_SNAPSHOT";
const char kMarker[] = "-- choosing the menu item --";
const char kExitRoutineLine[] = "-- exit routines ran --";

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// Started only by EndingFromTheMenuEndsTheRunningProgram, in its own world.
TEST(TrayExitChild, DISABLED_RunsTheProgramUntilTheMenuEndsIt)
{
    const QString world = qEnvironmentVariable("QUENVARD_WORLD");
    ASSERT_FALSE(world.isEmpty());
    const QString bait = world + "/bait/letter.docx";
    QDir().mkpath(world + "/bait");
    {
        QFile file(bait);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bait");
    }
    {
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
        registry.writeString(settings::fileSlotValueName(1), bait);
    }

    TForm1 form(QStringList{QStringLiteral("quenvard-monitor")});
    form.FormCreate();
    ASSERT_FALSE(form.endsAtStartup());
    form.show();
    ASSERT_TRUE(form.Timer1->enabled());                  // monitoring runs
    ASSERT_EQ(form.watchList->entries().size(), 1u);      // with the bait on the list
    form.Timer1->setInterval(1);
    // The console's threads run too: the server listens and the client's
    // reader waits on its connection.
    form.Edit10->setText("0");
    form.Button22Click();
    form.Edit10->setText(QString::number(form.tcpServerPort()));
    form.Edit9->setText("127.0.0.1");
    form.Button20Click();

    std::atexit([] { say(kExitRoutineLine); });
    QTimer::singleShot(20, &form, [&] {
        QFile out(qEnvironmentVariable(kSnapshotVariable));
        if (out.open(QIODevice::WriteOnly)) out.write(testing_support::folderSnapshot(world));
        out.close();
        say(kMarker);
        form.findChild<QAction*>(QStringLiteral("PM11"))->trigger();
    });
    QEventLoop loop;
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    ADD_FAILURE() << "the program still runs after its menu item 結束";
}

TEST(TrayExit, EndingFromTheMenuEndsTheRunningProgramWithCodeZeroAndWritesNothingMore)
{
    testing_support::TempFolder folder;
    const QString world = folder.file("world");
    QProcessEnvironment environment = testing_support::worldEnvironment(world);
    environment.insert(kSnapshotVariable, folder.file("before.snapshot"));
    // quenvard.prom is renewed on the running program's own beat (every
    // check, every 10 s), not by the exit: it lives outside the compared world.
    QDir().mkpath(folder.file("metrics"));
    environment.insert("QUENVARD_METRICS_DIR", folder.file("metrics"));

    const testing_support::ProcessResult run = testing_support::runProgram(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=" + kChildCase}, environment);

    ASSERT_TRUE(run.finished) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    // Standard output: the start-up's activity log, with the one note of this
    // tray-less desktop, then the marker, then only what the exit routines
    // print: nothing after the choice, not even the end of the test case.
    // The watch's thread checks every millisecond until the choice stops it,
    // so its all-present line may still come between the marker and the
    // choice; nothing else may.
    const QString started = "[ RUN      ] " + kChildCase + "\n";
    const qsizetype startedAt = run.out.indexOf(started);
    ASSERT_GE(startedAt, 0) << run.out.toStdString();
    const QStringList printed = testing_support::activityLogOutputLines(run.out.mid(startedAt + started.size()),
                                                                        testing_support::ProtectionLine::Kept);
    const qsizetype marker = printed.lastIndexOf(kMarker);
    ASSERT_GE(marker, 0) << run.out.toStdString();
    const QStringList log = printed.mid(0, marker);
    QStringList afterMarker = printed.mid(marker);
    afterMarker.removeIf([](const QString& line) { return line.endsWith(QStringLiteral("個檔案，恭喜，檔案都還在！")); });
    EXPECT_EQ(afterMarker, (QStringList{kMarker, kExitRoutineLine})) << run.out.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("找不到桌面的通知區域，圖示無法顯示；再執行一次本程式即可叫出視窗。")), 1)
        << run.out.toStdString();
    EXPECT_TRUE(run.err.endsWith(QString(kMarker) + "\n" + kExitRoutineLine + "\n")) << run.err.toStdString();

    QFile before(folder.file("before.snapshot"));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray expected = before.readAll();
    EXPECT_TRUE(expected.contains("store/registry.db"));
    EXPECT_EQ(testing_support::folderSnapshot(world), expected);
    EXPECT_FALSE(QFile::exists(world + "/shutdown.record"));
}

}  // namespace
}  // namespace app
