#pragma once
// A guard service of the test's own: started from the build tree with its
// socket, store and record files in the test's world, at the real-time
// priority its unit gives it, and the processes the test sets loose, each
// in a process group (and, where asked, a cgroup) of its own. Only those
// are ever stopped; the fixture kills them when the test ends.

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>
#include <vector>

#include "guardlink/connection.h"
#include "guardlink/verbs.h"
#include "support/running_program.h"
#include "support/temp_world.h"

namespace guard_testing {

// The folder most tests set an encryptor loose on: kFiles files, the bait at
// kBait. What "a handful" of files after the bait means: the files the
// leash lets through, and what this encryptor (up to ~60 files a
// millisecond) gets done in the 0.03 to 0.3 ms a machine busy with other
// builds takes to stop it. A service that does not hold it lets it finish
// all 200. The benchmark gives the figures.
constexpr int kFiles = 400;
constexpr int kBait = 200;
constexpr int kHandful = 20;

// Lines of a letter, as many bytes as asked: a text, as most baits are.
QByteArray letter(int bytes);

// A process of the test's, in a process group of its own (or a session of
// its own for a session leader), optionally moved into a cgroup first.
struct ActorOptions {
    QString program = GUARD_ACTOR;
    QString cgroupProcs;   // a cgroup.procs file the process joins before it starts
    bool session = false;  // a session of its own (it is then its leader)
    uid_t user = 0;        // the user (and group of the same number) it runs as

    static ActorOptions running(const QString& program)
    {
        ActorOptions options;
        options.program = program;
        return options;
    }
    static ActorOptions inCgroup(const QString& cgroupProcs)
    {
        ActorOptions options;
        options.cgroupProcs = cgroupProcs;
        return options;
    }
    static ActorOptions inSession()
    {
        ActorOptions options;
        options.session = true;
        return options;
    }
    static ActorOptions asUser(uid_t user)
    {
        ActorOptions options;
        options.user = user;
        return options;
    }
};

class Actor {
public:
    explicit Actor(const QStringList& arguments, const ActorOptions& options = ActorOptions());
    ~Actor();
    pid_t pid() const { return pid_; }
    // Waits for the process to end by itself; its exit code, or -1.
    int waitForExit(int timeoutMs);
    QString output() const;
    // The state letter of /proc/PID/stat ('T' when stopped), '?' when gone.
    char state() const;
    bool waitForState(char wanted, int timeoutMs) const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    QString outputFile_;
};

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override;
    // (Re)starts the test's guard with these options besides its socket.
    void startGuard(const QStringList& options = QStringList());

    QString socketPath() const;
    // A folder of files "file-0001" … in name order; the bait is one of them.
    // Owned by owner (root by default), and reachable by every user; each
    // file holds content (512 times 'x' by default).
    QString makeFolder(int files, uid_t owner = 0, const QByteArray& content = QByteArray(512, 'x'));
    static QString fileName(int number);
    // A monitor's connection that handed the guard these baits.
    std::unique_ptr<guardlink::Connection> connectMonitor(const QStringList& baits);
    // The next message of that monitor that reports a culprit.
    bool waitForCulprit(guardlink::Connection& monitor, guardlink::Culprit& culprit, int timeoutMs = 10000);
    // How many of the folder's files numbered after `number` were encrypted.
    static int lockedAfter(const QString& folder, int number);
    // How many of the folder's files numbered after `number` no longer hold
    // `content` (rewritten in place).
    static int rewrittenAfter(const QString& folder, int number, const QByteArray& content);
    std::unique_ptr<testing_support::RunningProgram> guard_;
    testing_support::TempFolder world_;
};

}  // namespace guard_testing
