/*
 * Runs what a guard test needs around it: a guard service on a socket of its own, folders of
 * numbered files, and actors, which are forked processes whose output goes to a file. Before each
 * test the guard is started and waited for until its socket exists. A test then makes a folder,
 * connects a monitor that lists baits in it, sets an actor loose on the folder and counts the
 * files changed after the bait. That count relies on the fixed width of the numbers in the file
 * names.
 */
#include "guard_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <csignal>
#include <QFileInfo>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guard/process_control.h"

namespace guard_testing {

Actor::Actor(const QStringList& arguments, const ActorOptions& options)
{
    // The test's process ID and this object's address make the name, so actors alive at the same
    // time never write to the same file.
    outputFile_ = QDir::temp().filePath(QStringLiteral("guard-actor-%1-%2.out").arg(::getpid()).arg(reinterpret_cast<quintptr>(this)));
    // Everything the child needs is made before the fork: between fork and
    // exec it only makes plain system calls.
    std::vector<QByteArray> storage{QFile::encodeName(options.program)};
    for (const QString& argument : arguments) storage.push_back(QFile::encodeName(argument));
    // The pointers lead into storage, which must neither grow nor go away before the exec; the
    // closing null is how execv finds the end of the list.
    std::vector<char*> argv;
    for (QByteArray& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray procs = QFile::encodeName(options.cgroupProcs);
    const bool session = options.session;
    const uid_t user = options.user;
    const QByteArray output = QFile::encodeName(outputFile_);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (session)
            ::setsid();
        else
            ::setpgid(0, 0);
        if (!procs.isEmpty()) {
            const int fd = ::open(procs.constData(), O_WRONLY);
            // Written to a cgroup.procs file, "0" means the writing process itself. The exit codes
            // tell the failures apart: 126 for the cgroup, 125 for the user, 127 for the exec.
            if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(126);
            ::close(fd);
        }
        // Opened before the change of user, so the actor can write to it whatever user it then
        // runs as.
        const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) ::dup2(out, STDOUT_FILENO);
        // The groups go first and the user last: once setuid has given up root, the other two
        // calls would be refused.
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ > 0 && !session) ::setpgid(pid_, pid_);  // no race with the child's own call
}

Actor::~Actor()
{
    // After a failed fork pid_ is -1, and kill(-1) would signal every process it may reach. After
    // a reap the number may belong to another process. SIGKILL also ends a stopped process, so the
    // blocking waitpid returns.
    if (pid_ > 0 && !reaped_) {
        // Its group is its own: the encryptor and whatever it started.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    QFile::remove(outputFile_);
}

// Polls every 10 ms. The exit code is given once, by the call that reaps the process; -1 stands
// for a timeout, death by a signal or an earlier reap. A stopped process does not count as ended.
int Actor::waitForExit(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!reaped_ && timer.elapsed() < timeoutMs) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        QTest::qWait(10);
    }
    return -1;
}

QString Actor::output() const
{
    QFile file(outputFile_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

char Actor::state() const { return guard::readProcessFacts(pid_).state; }

bool Actor::waitForState(char wanted, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return state() == wanted; }, timeoutMs);
}

void GuardTest::SetUp()
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the guard service needs root (fanotify marks and stopping processes); run the suite as root";
    startGuard();
}

void GuardTest::startGuard(const QStringList& options)
{
    guard_.reset();
    // A leftover file would also satisfy the wait below before the new guard has made its own
    // socket.
    QFile::remove(socketPath());  // a killed guard leaves its socket behind
    guard_ = std::make_unique<testing_support::RunningProgram>(testing_support::builtProgram("quenvard-guardd"),
                                                              QStringList{"--socket", socketPath()} + options);
    ASSERT_TRUE(guard_->started());
    // The wait also ends when the program exits, so a failed start is reported at once. An exit
    // that mentions fanotify skips the test, any other fails it; both leave only this function, so
    // a test that calls it must check before going on.
    const bool listening = QTest::qWaitFor([&] { return QFile::exists(socketPath()) || !guard_->running(); }, 10000);
    if (!guard_->running() && guard_->errors().contains("fanotify"))
        GTEST_SKIP() << "this kernel or container gives no fanotify: " << guard_->errors().toStdString();
    ASSERT_TRUE(listening && guard_->running()) << guard_->errors().toStdString();
    // As its unit runs it: the guard must win the processor the moment a
    // bait goes, whatever else runs.
    sched_param priority{};
    priority.sched_priority = 10;
    ::sched_setscheduler(static_cast<pid_t>(guard_->pid()), SCHED_FIFO, &priority);
}

QString GuardTest::socketPath() const { return world_.file("guard.sock"); }

// Padded to four digits, 7 gives "file-0007": name order is number order, and lockedAfter finds
// the digits at a fixed place.
QString GuardTest::fileName(int number) { return QStringLiteral("file-%1").arg(number, 4, 10, QLatin1Char('0')); }

QByteArray letter(int bytes)
{
    // Adds whole lines until there is enough, then cuts, so the size is exact and the last line
    // may be broken off.
    QByteArray text;
    for (int line = 1; text.size() < bytes; ++line)
        text += QByteArray("Line ") + QByteArray::number(line) + " of the quarterly report and the figures that follow.\n";
    return text.left(bytes);
}

QString GuardTest::makeFolder(int files, uid_t owner, const QByteArray& content)
{
    // Counts over the whole run, so a second folder in the same test gets a name of its own.
    static int folders = 0;
    const QString folder = world_.mkdir(QStringLiteral("baits-%1").arg(++folders));
    for (int number = 1; number <= files; ++number)
        world_.write(folder.mid(world_.path().size() + 1) + "/" + fileName(number), content);
    // Every user may reach it: the world's folders are open to their owner
    // only, up to the shared temporary folder (sticky), which stays as it is.
    for (QString path = folder; path != "/"; path = QFileInfo(path).path()) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & S_ISVTX)) break;
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    // Comes after the writing, so that the files change hands too. With mode 0755 only the owner,
    // besides root, can add or rename files in the folder.
    if (owner != 0) {
        ::chown(QFile::encodeName(folder).constData(), owner, owner);
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            ::chown(QFile::encodeName(folder + "/" + name).constData(), owner, owner);
    }
    return folder;
}

std::unique_ptr<guardlink::Connection> GuardTest::connectMonitor(const QStringList& baits)
{
    auto monitor = std::make_unique<guardlink::Connection>(guardlink::Connection::connect(socketPath().toStdString()));
    guardlink::Message message{"baits"};
    for (const QString& bait : baits) message.push_back(QFile::encodeName(bait).toStdString());
    monitor->send(message);
    guardlink::Message reply;
    EXPECT_TRUE(monitor->waitForMessage(reply, net::Deadline::after(std::chrono::seconds(10))));
    // The count must match the whole list, so a single refused bait fails the test here; an empty
    // list expects "watching 0".
    EXPECT_EQ(reply, (guardlink::Message{"watching", std::to_string(baits.size())}));
    return monitor;
}

bool GuardTest::waitForCulprit(guardlink::Connection& monitor, guardlink::Culprit& culprit, int timeoutMs)
{
    guardlink::Message message;
    // One deadline covers the whole loop: other messages are read and dropped without extending
    // the wait. On false, culprit is left as it was.
    const auto deadline = net::Deadline::after(std::chrono::milliseconds(timeoutMs));
    while (monitor.waitForMessage(message, deadline))
        if (const auto read = guardlink::Culprit::read(message)) {
            culprit = *read;
            return true;
        }
    return false;
}

int GuardTest::lockedAfter(const QString& folder, int number)
{
    int count = 0;
    // In "file-0201.locked" the four characters from position 5 are "0201", so with number 200 it
    // counts and "file-0200.locked" does not.
    for (const QString& name : QDir(folder).entryList({"*.locked"}, QDir::Files))
        if (name.mid(5, 4).toInt() > number) ++count;
    return count;
}

int GuardTest::rewrittenAfter(const QString& folder, int number, const QByteArray& content)
{
    int count = 0;
    for (int after = number + 1;; ++after) {
        QFile file(folder + "/" + fileName(after));
        // The first file that cannot be opened ends the count, so this suits files rewritten under
        // their own names; a renamed one would hide those after it.
        if (!file.open(QIODevice::ReadOnly)) return count;
        if (file.readAll() != content) ++count;
    }
}

}  // namespace guard_testing
