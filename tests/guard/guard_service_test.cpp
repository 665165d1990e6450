// The guard service against real processes of the test's own: an encryptor,
// an editor's save, a process per file, the processes it must never hold,
// and its own response when no monitor answers.

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTest>
#include <csignal>

#include "guard/process_control.h"
#include "guard_fixture.h"
#include "platform/system_journal.h"
#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/temp_world.h"

namespace guard_testing {
namespace {

using guardlink::Culprit;
using testing_support::recordLines;

TEST_F(GuardTest, EncryptorIsHeldWithinAHandfulOfFilesAfterTheBait)
{
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    Actor encryptor({"encrypt", folder});

    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.baitPath, bait.toStdString());
    EXPECT_EQ(culprit.pid, encryptor.pid());
    EXPECT_EQ(culprit.uid, 0);
    EXPECT_EQ(culprit.user, "");  // the service opens no user database: the monitor names the user
    EXPECT_EQ(culprit.exe, GUARD_ACTOR);
    EXPECT_EQ(culprit.commandLine, std::string(GUARD_ACTOR) + " encrypt " + folder.toStdString());
    EXPECT_EQ(culprit.stopped, "process group " + std::to_string(encryptor.pid()));
    EXPECT_GT(culprit.stoppedAtNs, 0);

    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    const int after = lockedAfter(folder, kBait);
    EXPECT_LE(after, kHandful) << guard_->errors().toStdString();
    QTest::qWait(300);  // held means held: nothing more happens
    EXPECT_EQ(lockedAfter(folder, kBait), after);
    EXPECT_EQ(encryptor.state(), 'T');
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());  // the monitor answered
}

// However late the kernel's news of a rename wakes the guard, the taker of
// a bait it opened a moment ago is held at its next open. The test makes
// the guard late for certain: a process of the test's own stops the guard
// for a second and lets it go on again whatever becomes of the test (while
// the guard is stopped, every open on this file system waits, the test's
// own included, so the test opens nothing meanwhile).
TEST_F(GuardTest, TakerOfABaitOpenedAMomentAgoIsHeldAtItsNextOpenHoweverLateTheGuard)
{
    startGuard({"--open-watch-ms", "30000"});  // the watch outlasts the test's own steps on a busy machine
    if (IsSkipped() || HasFatalFailure()) return;
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    Actor encryptor({"encrypt-pausing", folder, fileName(kBait)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return encryptor.output() == "rewritten\n"; }, 10000));

    const pid_t guardPid = static_cast<pid_t>(guard_->pid());
    const pid_t stopper = ::fork();
    if (stopper == 0) {
        ::kill(guardPid, SIGSTOP);
        ::usleep(1'000'000);
        ::kill(guardPid, SIGCONT);
        ::_exit(0);
    }
    ASSERT_GT(stopper, 0);
    for (int waited = 0; guard::readProcessFacts(guardPid).state != 'T' && waited < 5000; ++waited) ::usleep(1000);
    ::kill(encryptor.pid(), SIGUSR1);  // it renames the bait and goes on to the next file
    ::waitpid(stopper, nullptr, 0);

    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    EXPECT_LE(lockedAfter(folder, kBait), 1) << "only the leash's one open; " << guard_->errors().toStdString();
    EXPECT_FALSE(QFile::exists(bait));
}

TEST_F(GuardTest, SaveByRenameAwayAndRewriteGoesFreeAndTheNewFileStaysTheBait)
{
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});

    Actor editor({"save", bait, "the saved text"});
    EXPECT_EQ(editor.waitForExit(5000), 0);
    EXPECT_EQ(editor.output(), "saved\n");
    QFile saved(bait);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "the saved text");
    EXPECT_FALSE(QFile::exists(bait + "~"));
    Culprit culprit;
    EXPECT_FALSE(waitForCulprit(*monitor, culprit, 500));

    // The file the save wrote is guarded like the one before it.
    Actor encryptor({"encrypt", folder});
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    EXPECT_TRUE(encryptor.waitForState('T', 2000));
}

// An encryptor that does its file work through an io_uring, one linked
// chain of 32 files a submission: the kernel carries the chain on while the
// process is stopped (28 files after the bait here, the rest of its chain),
// so its next open waits for the service and is refused, which ends the
// chain.
TEST_F(GuardTest, AnEncryptorWorkingThroughARingIsHeldWithinAHandful)
{
    const QString folder = makeFolder(kFiles);
    const int baitNumber = kBait - 4;
    const QString bait = folder + "/" + fileName(baitNumber);
    auto monitor = connectMonitor({bait});
    Actor encryptor({"encrypt-uring", folder});

    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    EXPECT_EQ(culprit.commandLine, std::string(GUARD_ACTOR) + " encrypt-uring " + folder.toStdString());
    ASSERT_TRUE(encryptor.waitForState('T', 5000)) << encryptor.state();
    // The service's lines wait while it holds opens.
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("its io_uring opens held"); }, 5000))
        << guard_->errors().toStdString();
    const int after = lockedAfter(folder, baitNumber);
    EXPECT_LE(after, kHandful) << guard_->errors().toStdString();
    QTest::qWait(300);  // nothing left in the chain gets further
    EXPECT_EQ(lockedAfter(folder, baitNumber), after);
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());
}

TEST_F(GuardTest, ProcessPerFileIsStillStopped)
{
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    // A shell loop that starts one short-lived encryptor per file: the one
    // that deletes the bait is gone before its delete can be read.
    Actor loop({"-c", "for f in \"$0\"/*; do \"$1\" encrypt-one \"$f\"; done", folder, GUARD_ACTOR},
               ActorOptions::running("/bin/sh"));

    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.stopped, "process group " + std::to_string(loop.pid()));
    EXPECT_EQ(culprit.exe, GUARD_ACTOR);
    EXPECT_EQ(culprit.commandLine, std::string(GUARD_ACTOR) + " encrypt-one " + bait.toStdString());
    // The shell waits for its stopped child to start its program (vfork):
    // stopped itself, or held in that wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loop.state() == 'T' || loop.state() == 'D'; }, 2000)) << loop.state();
    const int after = lockedAfter(folder, kBait);
    EXPECT_LE(after, kHandful);
    QTest::qWait(300);
    EXPECT_EQ(lockedAfter(folder, kBait), after);
}

// The taker is held whatever it calls itself: a monitor of its own
// connected to the service, a worker that made itself a session leader. Only
// the service and what started it (here the test runner) never are.
TEST_F(GuardTest, HoldsAMonitorOrASessionLeaderThatTakesABaitButNeverItsStarter)
{
    const QString folder = makeFolder(3);
    const QString runnerBait = folder + "/" + fileName(1);
    auto monitor = connectMonitor({runnerBait});
    ASSERT_TRUE(QFile::rename(runnerBait, runnerBait + ".gone"));
    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, ::getpid());
    EXPECT_EQ(culprit.stopped, "not stopped: the guard service or what started it");
    EXPECT_EQ(culprit.stoppedAtNs, 0);

    struct Taker {
        const char* name;
        bool connects;
        bool session;
    };
    for (const Taker& taker : {Taker{"a monitor of its own", true, false}, Taker{"a session leader", false, true}}) {
        SCOPED_TRACE(taker.name);
        const QString encrypted = makeFolder(kFiles);
        const QString bait = encrypted + "/" + fileName(kBait);
        auto watcher = connectMonitor({bait});
        const QStringList arguments = taker.connects ? QStringList{"monitor", socketPath(), encrypted, bait}
                                                     : QStringList{"encrypt", encrypted};
        Actor actor(arguments, taker.session ? ActorOptions::inSession() : ActorOptions());
        ASSERT_TRUE(waitForCulprit(*watcher, culprit));
        watcher->send({"ack", culprit.id});
        EXPECT_EQ(culprit.pid, actor.pid());
        EXPECT_EQ(culprit.stopped, "process " + std::to_string(actor.pid()));
        ASSERT_TRUE(actor.waitForState('T', 2000));
        EXPECT_LE(lockedAfter(encrypted, kBait), kHandful) << guard_->errors().toStdString();
    }
    EXPECT_TRUE(guard_->running());
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());
}

struct FallbackCase {
    const char* name;
    bool monitorStays;  // connected but never answering
};

class GuardFallbackTest : public GuardTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(GuardFallbackTest, WritesTheFlagAndPowersOffWhenNoMonitorAnswers)
{
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    if (!GetParam().monitorStays) monitor.reset();  // killed: gone without a goodbye
    QTest::qWait(100);

    QElapsedTimer sinceStart;
    sinceStart.start();
    Actor encryptor({"encrypt", folder});
    ASSERT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() == 2; }, 10000));
    if (GetParam().monitorStays) {
        EXPECT_GE(sinceStart.elapsed(), 1900);  // it had its 2 s
    }
    EXPECT_EQ(recordLines("QUENVARD_SHUTDOWN"), (QStringList{"power-off request", "shutdown command"}));
    EXPECT_EQ(encryptor.state(), 'T');

    const QStringList alerts = recordLines("QUENVARD_SYSLOG");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(bait + " ==> 不存在！ 可疑程式：PID " + QString::number(encryptor.pid()) + "，使用者 root，程式 " +
                                     GUARD_ACTOR))
        << alerts[0].toStdString();
    // The journal entry carries the same line and the culprit as fields.
    const QStringList journal = recordLines("QUENVARD_JOURNAL");
    ASSERT_EQ(journal.size(), 1);
    const QJsonObject entry = QJsonDocument::fromJson(journal[0].toUtf8()).object();
    EXPECT_EQ(entry["MESSAGE"].toString(), alerts[0]);
    EXPECT_EQ(entry["MESSAGE_ID"].toString(), platform::kDetectionMessageId);
    EXPECT_EQ(entry["QUENVARD_BAIT_PATH"].toString(), bait);
    EXPECT_EQ(entry["QUENVARD_CULPRIT_PID"].toString(), QString::number(encryptor.pid()));
    EXPECT_EQ(entry["QUENVARD_CULPRIT_USER"].toString(), "root");
    store::Registry store;
    ASSERT_TRUE(store.openKey(settings::kSettingsKey, false));
    EXPECT_TRUE(store.readString(settings::kInfectedValue).startsWith(bait + " 中毒 Not Found! "));
}

void PrintTo(const FallbackCase& monitor, std::ostream* out) { *out << monitor.name; }

INSTANTIATE_TEST_SUITE_P(Monitor, GuardFallbackTest,
                         ::testing::Values(FallbackCase{"Gone", false}, FallbackCase{"Hung", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GuardTest, AMonitorThatSaysGoodbyeLeavesNothingArmed)
{
    const QString folder = makeFolder(3);
    const QString bait = folder + "/" + fileName(2);
    auto monitor = connectMonitor({bait});
    monitor->send({"bye"});
    QTest::qWait(100);
    Actor encryptor({"encrypt", folder});
    EXPECT_EQ(encryptor.waitForExit(5000), 0);
    QTest::qWait(200);
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());
}

// On a machine with user sessions the culprit runs in an app scope: the
// whole scope is frozen, whatever it started.
struct HierarchyCase {
    const char* name;
    bool freezer;  // the v1 freezer instead of cgroup v2
};

class GuardCgroupTest : public GuardTest, public ::testing::WithParamInterface<HierarchyCase> {};

TEST_P(GuardCgroupTest, AnAppScopeIsFrozenWhole)
{
    const guard::CgroupMounts& mounts = guard::CgroupMounts::system();
    const QString root = QString::fromStdString(GetParam().freezer ? mounts.freezer : mounts.unified);
    if (root.isEmpty()) GTEST_SKIP() << "no " << GetParam().name << " hierarchy on this machine";
    const QString scope = QStringLiteral("/app-quenvard-test-%1.scope").arg(::getpid());
    if (!QDir().mkdir(root + scope)) GTEST_SKIP() << "cannot make a cgroup under " << root.toStdString();
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir().rmdir(path); }
    } cleanup{root + scope};

    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    Culprit culprit;
    {
        Actor encryptor({"encrypt", folder}, ActorOptions::inCgroup(root + scope + "/cgroup.procs"));
        // Killed while frozen, it ends only once thawed: the thaw goes first.
        struct Thaw {
            QString file;
            QByteArray value;
            ~Thaw()
            {
                QFile control(file);
                if (control.open(QIODevice::WriteOnly)) control.write(value);
            }
        } thaw{root + scope + (GetParam().freezer ? "/freezer.state" : "/cgroup.freeze"),
               GetParam().freezer ? "THAWED" : "0"};
        ASSERT_TRUE(waitForCulprit(*monitor, culprit));
        monitor->send({"ack", culprit.id});
        EXPECT_EQ(culprit.pid, encryptor.pid());
        EXPECT_EQ(culprit.stopped, (GetParam().freezer ? "freezer cgroup " : "cgroup ") + scope.toStdString());
        const QString stateFile = root + scope + (GetParam().freezer ? "/freezer.state" : "/cgroup.events");
        const QByteArray frozen = GetParam().freezer ? "FROZEN" : "frozen 1";
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QFile state(stateFile);
            return state.open(QIODevice::ReadOnly) && state.readAll().contains(frozen);
        }, 2000));
        EXPECT_LE(lockedAfter(folder, kBait), kHandful) << guard_->errors().toStdString();

        // Once the freeze holds, the signal stop that came first is lifted:
        // the program is held by the freeze alone (it shows as sleeping),
        // and the documented thaw, through the cgroup alone, lets it run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return encryptor.state() != 'T'; }, 2000));
        const QString freezeFile = root + scope + (GetParam().freezer ? "/freezer.state" : "/cgroup.freeze");
        QFile freeze(freezeFile);
        ASSERT_TRUE(freeze.open(QIODevice::WriteOnly));
        freeze.write(GetParam().freezer ? "THAWED" : "0");
        freeze.close();
        EXPECT_EQ(encryptor.waitForExit(10000), 0) << "state " << encryptor.state();
        EXPECT_EQ(lockedAfter(folder, 0), kFiles);
    }
}

void PrintTo(const HierarchyCase& hierarchy, std::ostream* out) { *out << hierarchy.name; }

INSTANTIATE_TEST_SUITE_P(Hierarchy, GuardCgroupTest,
                         ::testing::Values(HierarchyCase{"CgroupV2", false}, HierarchyCase{"FreezerV1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace guard_testing
