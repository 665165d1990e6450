// The service against its clients, every one of them a desktop user or a
// program running as one: clients that send what is not a list (relative,
// empty, too many, trickled, flooded, broken), a user who lists what is not
// the user's, a stranger's ack, and the end of a case without a power-off.
// Whatever a client does, the service goes on answering the opens it holds
// and holds the taker of a real monitor's bait.

#include <QFile>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <sys/socket.h>
#include <thread>

#include "guard_fixture.h"
#include "net/local_socket.h"
#include "support/temp_world.h"

namespace guard_testing {
namespace {

using guardlink::Culprit;
using testing_support::recordLines;

constexpr uid_t kOtherUser = 65534;  // nobody, in the group nogroup

std::string otherUsersGroup()
{
    const group* found = ::getgrgid(kOtherUser);
    return found ? found->gr_name : std::string();
}

// What a hostile client does on its own connection while the test goes on;
// it stops when told.
struct HostileCase {
    const char* name;
    std::function<void(int fd, const std::atomic<bool>& stop)> act;
    bool dropped;  // the service ends the connection
};

// The hostile client's socket does not wait: a full buffer is tried again
// until the test says stop.
const std::atomic<bool> kNever{false};

void sendAll(int fd, const std::string& bytes, const std::atomic<bool>& stop = kNever)
{
    for (size_t at = 0; at < bytes.size() && !stop;) {
        const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno == EAGAIN) {
            ::usleep(1000);
            continue;
        }
        if (sent <= 0) return;
        at += static_cast<size_t>(sent);
    }
}

// Whether the service ended the connection; what it sent is read and
// thrown away.
bool peerClosed(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN)) return true;
        if (got < 0) return false;
    }
}

guardlink::Message listOf(size_t paths, const std::string& prefix)
{
    guardlink::Baits list;
    for (size_t i = 0; i < paths; ++i) list.paths.push_back(prefix + std::to_string(i));
    return list.message();
}

const std::vector<HostileCase> kHostileCases = {
    {"RelativeAndEmptyPaths",
     [](int fd, const std::atomic<bool>&) { sendAll(fd, guardlink::encode({"baits", "a", "", "../x"})); }, false},
    {"MoreFieldsThanAListMayHave",
     [](int fd, const std::atomic<bool>& stop) { sendAll(fd, guardlink::encode(listOf(30000, "/tmp/none-")), stop); },
     true},
    {"MorePathsThanOneMonitorMayList",
     [](int fd, const std::atomic<bool>& stop) { sendAll(fd, guardlink::encode(listOf(17000, "/tmp/none-")), stop); },
     false},
    {"BrokenFraming", [](int fd, const std::atomic<bool>&) { sendAll(fd, std::string("x\0", 2)); }, true},
    {"TrickledList",
     [](int fd, const std::atomic<bool>& stop) {
         const std::string bytes = guardlink::encode(listOf(2000, "/tmp/none-"));
         for (size_t at = 0; at < bytes.size() && !stop; ++at) {
             sendAll(fd, bytes.substr(at, 1), stop);
             ::usleep(5000);
         }
     },
     false},
    {"FloodOfChangingLists",
     [](int fd, const std::atomic<bool>& stop) {
         for (int i = 0; !stop; ++i) sendAll(fd, guardlink::encode({"baits", "/tmp/flood-" + std::to_string(i)}), stop);
     },
     false},
};

class GuardHostileClientTest : public GuardTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(GuardHostileClientTest, TheServiceStillHoldsTheTakerOfARealMonitorsBait)
{
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});

    net::Socket hostile = net::connectLocal(socketPath().toStdString());
    std::atomic<bool> stop{false};
    std::thread acting([&] { GetParam().act(hostile.fd(), stop); });
    QTest::qWait(300);  // let it get going

    Actor encryptor({"encrypt", folder});
    Culprit culprit;
    const bool reported = waitForCulprit(*monitor, culprit);
    stop = true;
    acting.join();
    ASSERT_TRUE(reported) << guard_->errors().toStdString();
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    EXPECT_LE(lockedAfter(folder, kBait), kHandful) << guard_->errors().toStdString();
    EXPECT_TRUE(guard_->running());

    // A connection the service ended reads its end; one it kept is open.
    EXPECT_EQ(QTest::qWaitFor([&] { return peerClosed(hostile.fd()); }, GetParam().dropped ? 3000 : 300),
              GetParam().dropped);
}

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

INSTANTIATE_TEST_SUITE_P(Clients, GuardHostileClientTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A user lists what is not the user's: another user's file, a system file,
// a relative path. Only the user's own file is watched, the reply says why
// each other one is not, and a process of another user that takes the
// user's file is named but never stopped; the user's own process is held.
TEST_F(GuardTest, AUserListsOnlyTheUsersOwnFilesAndHoldsOnlyTheUsersOwnProcesses)
{
    const std::string group = otherUsersGroup();
    if (group.empty()) GTEST_SKIP() << "no group " << kOtherUser << " on this machine";
    startGuard({"--group", QString::fromStdString(group)});
    if (IsSkipped() || HasFatalFailure()) return;
    const QString roots = makeFolder(kFiles);
    const QString users = makeFolder(kFiles, kOtherUser);
    const QString rootBait = roots + "/" + fileName(kBait);
    const QString userBait = users + "/" + fileName(kBait);
    Actor lister({"list", socketPath(), rootBait, userBait, "/etc/passwd", "a"}, ActorOptions::asUser(kOtherUser));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lister.output().count('\n') >= 4; }, 10000))
        << lister.output().toStdString() << guard_->errors().toStdString();
    EXPECT_EQ(lister.output(), "watching 1\n"
                               "refused " + rootBait + ": another user's file\n"
                               "refused /etc/passwd: a file of the system\n"
                               "refused a: not an absolute, normal path\n");

    // Root's file was never watched for this user: its taker runs to the end.
    Actor rootEncryptor({"encrypt", roots});
    EXPECT_EQ(rootEncryptor.waitForExit(10000), 0);
    EXPECT_EQ(lockedAfter(roots, kBait), kFiles - kBait);

    // Root taking the user's file is named, not stopped.
    const QString second = makeFolder(kFiles, kOtherUser);
    Actor secondLister({"list", socketPath(), second + "/" + fileName(kBait)}, ActorOptions::asUser(kOtherUser));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondLister.output() == "watching 1\n"; }, 10000));
    Actor rootTaker({"encrypt", second});
    EXPECT_EQ(rootTaker.waitForExit(10000), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("not stopped: a process of another user"); }, 5000))
        << guard_->errors().toStdString();

    // The user's own encryptor is held.
    Actor userEncryptor({"encrypt", users}, ActorOptions::asUser(kOtherUser));
    ASSERT_TRUE(userEncryptor.waitForState('T', 5000)) << guard_->errors().toStdString();
    EXPECT_LE(lockedAfter(users, kBait), kHandful);
}

// An ack counts only from a monitor that was told of the case: a stranger
// cannot call off the fallback of a monitor that hangs.
TEST_F(GuardTest, AnAckFromAStrangerLeavesTheFallbackInPlace)
{
    const QString folder = makeFolder(kFiles);
    auto hung = connectMonitor({folder + "/" + fileName(kBait)});
    auto stranger = connectMonitor({});
    Actor encryptor({"encrypt", folder});
    ASSERT_TRUE(encryptor.waitForState('T', 5000));
    for (int id = 1; id <= 20; ++id) stranger->send({"ack", std::to_string(id)});
    EXPECT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() == 2; }, 10000))
        << guard_->errors().toStdString();
    EXPECT_FALSE(guard_->errors().contains("the monitor runs the response"));
}

// A case that ends without a power-off leaves nobody held: the monitor says
// goodbye (or pauses), or the service stops. The service's last lines are
// written on the way out, though it stops while it holds opens.
struct EndCase {
    const char* name;
    bool stopService;
};

class GuardCaseEndTest : public GuardTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(GuardCaseEndTest, WhatTheCaseHeldRunsOn)
{
    // Stopped, it still holds opens (the watch after a bait's open outlasts
    // the test): its lines wait in memory until it goes.
    if (GetParam().stopService) startGuard({"--open-watch-ms", "30000"});
    if (IsSkipped() || HasFatalFailure()) return;
    const QString folder = makeFolder(kFiles);
    auto monitor = connectMonitor({folder + "/" + fileName(kBait)});
    Actor encryptor({"encrypt", folder});
    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit));
    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    if (GetParam().stopService) {
        ::kill(static_cast<pid_t>(guard_->pid()), SIGTERM);
        ASSERT_TRUE(guard_->waitForExit(10000));
        EXPECT_TRUE(guard_->errors().contains("stopping")) << guard_->errors().toStdString();
        EXPECT_TRUE(guard_->errors().contains("the service stops; "));
    } else {
        monitor->send(guardlink::byeMessage());
        monitor->flush();
    }
    EXPECT_EQ(encryptor.waitForExit(10000), 0) << guard_->errors().toStdString();
    EXPECT_EQ(lockedAfter(folder, 0), kFiles);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("released"); }, 5000))
        << guard_->errors().toStdString();
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());
}

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

INSTANTIATE_TEST_SUITE_P(Ends, GuardCaseEndTest,
                         ::testing::Values(EndCase{"MonitorSaysGoodbye", false}, EndCase{"ServiceStops", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace guard_testing
