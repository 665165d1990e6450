// An encryptor at full speed over 2,000 files with the bait at #1000, 25
// runs each: how many files it finishes after the bait, and how long from
// its rename of the bait until it is stopped, with the guard service (at the
// real-time priority its unit gives it), and until the monitor's power-off
// request with the service beside it and alone. Then what other clients
// cost the service's held opens (a flood, a trickle, another user reading a
// bait). Needs root for the service; the monitor alone runs
// in any case. Nothing is powered off: the shutdown is only recorded.
// With --in-place: the service alone against an encryptor that rewrites
// each file under its own name (files of 4 KiB of text), how many files it
// finishes after the bait and how long from its bait's write until it is
// stopped.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <sys/socket.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "guard/process_control.h"
#include "guardlink/connection.h"
#include "guardlink/verbs.h"
#include "net/local_socket.h"
#include "support/monitor_run.h"

namespace {

constexpr int kFiles = 2000;
constexpr int kBait = 1000;
constexpr int kRuns = 25;
const char* const kActor = QUENVARD_BINARY_DIR "/tests/guard/guard_actor";

// How the encryptor treats each file: rewritten and renamed, or rewritten
// in place under its own name.
enum class Attack { Rename, InPlace, Ring };

struct Run {
    double filesAfter = 0;
    double stopMs = 0;
};

QByteArray textOf(int bytes)
{
    QByteArray text;
    for (int line = 1; text.size() < bytes; ++line)
        text += QByteArray("Line ") + QByteArray::number(line) + " of the quarterly report and the figures that follow.\n";
    return text.left(bytes);
}

QString makeFolder(const QString& parent, int run, Attack attack = Attack::Rename)
{
    // The in-place encryptor's output must be dense as ciphertext, which a
    // few hundred bytes cannot be.
    const QByteArray content = attack == Attack::Rename ? QByteArray(512, 'x') : textOf(4096);
    const QString folder = parent + QStringLiteral("/run-%1").arg(run);
    QDir().mkpath(folder);
    for (int i = 1; i <= kFiles; ++i) {
        QFile file(folder + QStringLiteral("/file-%1").arg(i, 4, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    return folder;
}

QString fileOf(const QString& folder, int number) { return folder + QStringLiteral("/file-%1").arg(number, 4, 10, QLatin1Char('0')); }
QString baitOf(const QString& folder) { return fileOf(folder, kBait); }

// The encryptor, in a process group of its own: one that renames or one
// that rewrites in place (both stamp each file), or one that does its file
// work through an io_uring (which stamps nothing).
pid_t startEncryptor(const QString& folder, const QString& stamps, Attack attack = Attack::Rename)
{
    const QByteArray folderBytes = QFile::encodeName(folder);
    const QByteArray stampBytes = QFile::encodeName(stamps);
    std::vector<char*> argv{const_cast<char*>(kActor)};
    if (attack == Attack::InPlace) argv.push_back(const_cast<char*>("in-place"));
    argv.push_back(const_cast<char*>(attack == Attack::Ring ? "encrypt-uring" : "encrypt"));
    argv.push_back(const_cast<char*>(folderBytes.constData()));
    if (attack != Attack::Ring) argv.push_back(const_cast<char*>(stampBytes.constData()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, kActor, nullptr, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}

void endEncryptor(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(-pid, SIGCONT);
    ::waitpid(pid, nullptr, 0);
}

// CLOCK_MONOTONIC nanoseconds the encryptor took just before each rename,
// or, in place, as it finished each file.
std::vector<long long> readStamps(const QString& stamps)
{
    QFile file(stamps);
    std::vector<long long> values(kFiles, 0);
    if (file.open(QIODevice::ReadOnly)) file.read(reinterpret_cast<char*>(values.data()), kFiles * sizeof(long long));
    return values;
}

// Files after the bait renamed by now, for an encryptor that stamps nothing.
int lockedAfter(const QString& folder, int bait)
{
    int count = 0;
    for (int i = bait + 1; i <= kFiles; ++i)
        if (QFile::exists(fileOf(folder, i) + ".locked")) ++count;
    return count;
}

int finishedAfterBait(const std::vector<long long>& stamps, long long until)
{
    int count = 0;
    for (int i = kBait; i < kFiles; ++i)
        if (stamps[i] != 0 && stamps[i] <= until) ++count;
    return count;
}

double percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    const size_t rank = static_cast<size_t>(std::ceil(share * double(samples.size())));
    return samples[std::max<size_t>(rank, 1) - 1];
}

void report(const char* who, const std::vector<Run>& runs)
{
    std::vector<double> files, stops;
    for (const Run& run : runs) {
        files.push_back(run.filesAfter);
        stops.push_back(run.stopMs);
    }
    std::printf("%-22s files after the bait: median %.0f, p90 %.0f, max %.0f; bait taken to stop: median %.3f ms, p90 %.3f ms\n",
                who, bench_support::median(files), percentile(files, 0.9), *std::max_element(files.begin(), files.end()),
                bench_support::median(stops), percentile(stops, 0.9));
    std::fflush(stdout);
}

// Microseconds per open of a file that is no bait, 1,000 opens in a row.
double openMicroseconds(const QByteArray& file)
{
    constexpr int kOpens = 1000;
    const long long start = guard::monotonicNanoseconds();
    for (int i = 0; i < kOpens; ++i) ::close(::open(file.constData(), O_RDONLY | O_CLOEXEC));
    return double(guard::monotonicNanoseconds() - start) / kOpens / 1e3;
}

// What the watch after a bait's open costs everyone else on its file
// system: an open while it runs, against one outside it.
void measureHeldOpens(const QString& world, const QString& socket)
{
    const QString folder = makeFolder(world, kRuns);
    const QByteArray bait = QFile::encodeName(baitOf(folder));
    const QByteArray other = QFile::encodeName(folder + "/file-0001");
    guardlink::Connection monitor = guardlink::Connection::connect(QFile::encodeName(socket).toStdString());
    monitor.send({"baits", bait.toStdString()});
    guardlink::Message reply;
    if (!monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(5)))) return;
    const double outside = openMicroseconds(other);
    // The watch begins: a process that is no monitor opens the bait (a
    // monitor's reads of its own baits start none).
    const pid_t opener = ::fork();
    if (opener == 0) {
        ::close(::open(bait.constData(), O_RDONLY | O_CLOEXEC));
        ::_exit(0);
    }
    ::waitpid(opener, nullptr, 0);
    const double during = openMicroseconds(other);
    std::printf("%-22s an open of another file on the bait's file system: %.1f us, %.1f us while the watch after a "
                "bait's open runs\n",
                "", outside, during);
    monitor.send({"bye"});
    monitor.flush();
    QDir(folder).removeRecursively();
}

// Microseconds the slowest of the bait opens made over `span` (one every
// 10 ms) waited for the service's answer. The opening thread runs real-time
// (below the service) for the span: on two cores a busy hostile thread would
// otherwise keep it from running after its answer came, and the figure would
// be this thread's wait for a core, not the service's wait.
double longestBaitOpen(const QByteArray& bait, std::chrono::milliseconds span)
{
    sched_param opener{};
    opener.sched_priority = 40;
    const bool realTime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &opener) == 0;
    struct Restore {
        bool realTime;
        ~Restore()
        {
            const sched_param normal{};
            if (realTime) ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
        }
    } restore{realTime};
    long long longest = 0;
    const long long end = guard::monotonicNanoseconds() + span.count() * 1'000'000LL;
    while (guard::monotonicNanoseconds() < end) {
        const long long start = guard::monotonicNanoseconds();
        ::close(::open(bait.constData(), O_RDONLY | O_CLOEXEC));
        longest = std::max(longest, guard::monotonicNanoseconds() - start);
        ::usleep(10'000);
    }
    return double(longest) / 1e3;
}

// Another client that floods the service with changing lists, or trickles
// one a byte every 5 ms, for 10 s: the longest wait of a held open of a
// real monitor's bait meanwhile (goal: under 5 ms), against 10 s with no
// other client (what this machine's scheduling alone costs).
void measureHostileClients(const QString& world, const QString& socket)
{
    const QString folder = makeFolder(world, kRuns + 1);
    const QByteArray bait = QFile::encodeName(baitOf(folder));
    guardlink::Connection monitor = guardlink::Connection::connect(QFile::encodeName(socket).toStdString());
    monitor.send(guardlink::Baits{{bait.toStdString()}}.message());
    guardlink::Message reply;
    if (!monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(5)))) return;
    std::printf("%-22s the longest held open of a bait during 10 s with no other client: %.2f ms\n", "",
                longestBaitOpen(bait, std::chrono::seconds(10)) / 1e3);
    for (const bool flood : {true, false}) {
        net::Socket hostile = net::connectLocal(QFile::encodeName(socket).toStdString());
        std::atomic<bool> stop{false};
        std::thread acting([&] {
            std::string bytes;
            guardlink::Baits trickled;
            for (int i = 0; i < 5000; ++i) trickled.paths.push_back("/tmp/none-" + std::to_string(i));
            const std::string slow = guardlink::encode(trickled.message());
            for (size_t i = 0; !stop; ++i) {
                bytes = flood ? guardlink::encode({"baits", "/tmp/flood-" + std::to_string(i)}) : slow.substr(i % slow.size(), 1);
                for (size_t at = 0; at < bytes.size() && !stop;) {
                    const ssize_t sent = ::send(hostile.fd(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                    if (sent > 0) at += static_cast<size_t>(sent);
                    else if (errno == EAGAIN) ::usleep(1000);
                    else return;
                }
                if (!flood) ::usleep(5000);
            }
        });
        const double longest = longestBaitOpen(bait, std::chrono::seconds(10));
        stop = true;
        acting.join();
        std::printf("%-22s the longest held open of a bait during 10 s of a %s: %.2f ms\n", "", flood ? "flood of lists" : "trickled list", longest / 1e3);
    }
    monitor.send(guardlink::byeMessage());
    monitor.flush();
    QDir(folder).removeRecursively();
}

// Microseconds per open of a file on a bait's file system, over 3 s, while
// a process of another user (nobody) that may read the bait opens it every
// 150 ms, against the same without it (goal: within 10 %).
void measureStrangersReads(const QString& world, const QString& socket)
{
    const QString folder = makeFolder(world, kRuns + 2);
    const QByteArray bait = QFile::encodeName(baitOf(folder));
    const QByteArray other = QFile::encodeName(folder + "/file-0001");
    for (QString path = folder; path != QDir::tempPath() && path != "/"; path = QFileInfo(path).path())
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(bait.constData(), 0644);
    guardlink::Connection monitor = guardlink::Connection::connect(QFile::encodeName(socket).toStdString());
    monitor.send(guardlink::Baits{{bait.toStdString()}}.message());
    guardlink::Message reply;
    if (!monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(5)))) return;
    const auto openCost = [&] {
        double total = 0;
        for (int i = 0; i < 30; ++i) {
            total += openMicroseconds(other);
            ::usleep(100'000);
        }
        return total / 30;
    };
    const double alone = openCost();
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        for (;;) {
            ::close(::open(bait.constData(), O_RDONLY | O_CLOEXEC));
            ::usleep(150'000);
        }
    }
    const double withReader = openCost();
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    std::printf("%-22s an open on the bait's file system: %.2f us, %.2f us while another user reads the bait every "
                "150 ms (%+.0f %%)\n",
                "", alone, withReader, (withReader / alone - 1) * 100);
    monitor.send(guardlink::byeMessage());
    monitor.flush();
    QDir(folder).removeRecursively();
}

// An encryptor working through an io_uring, one linked chain of 32 files a
// submission: files renamed after the bait once it is held (the kernel
// carries the chain on while it is stopped; the service holds and refuses
// its next open). The bait takes the first eight places of a chain in turn.
void ringRuns(const QString& world, const QString& socket)
{
    std::vector<double> files;
    for (int run = 0; run < kRuns; ++run) {
        const QString folder = makeFolder(world, kRuns + 3 + run);
        const int bait = kBait + run % 8;
        guardlink::Connection monitor = guardlink::Connection::connect(QFile::encodeName(socket).toStdString());
        monitor.send({"baits", QFile::encodeName(fileOf(folder, bait)).toStdString()});
        guardlink::Message reply;
        if (!monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(5)))) return;
        const pid_t encryptor = startEncryptor(folder, QString(), Attack::Ring);
        while (monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(10))))
            if (const auto culprit = guardlink::Culprit::read(reply)) {
                monitor.send({"ack", culprit->id});
                monitor.flush();
                break;
            }
        QThread::msleep(100);  // held means held: what is done by now is all it did
        files.push_back(lockedAfter(folder, bait));
        endEncryptor(encryptor);
        monitor.send({"bye"});
        monitor.flush();
        QDir(folder).removeRecursively();
    }
    std::printf("%-22s files after the bait: median %.0f, p90 %.0f, max %.0f\n", "through an io_uring",
                bench_support::median(files), percentile(files, 0.9), *std::max_element(files.begin(), files.end()));
    std::fflush(stdout);
}

// Whether the service's log says the content of `lists` lists has been
// fingerprinted: only then are the baits' writes judged.
bool fingerprinted(const QString& log, int lists)
{
    for (int i = 0; i < 200; ++i) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().count("content fingerprinted of") >= lists) return true;
        QThread::msleep(25);
    }
    return false;
}

bool withService(const QString& world, std::vector<Run>& runs, Attack attack)
{
    QProcess service;
    const QString socket = world + "/guard.sock";
    // Its log says when an in-place run may start; writing it costs the
    // service more than the null device, which the other measures keep.
    const QString log = world + "/guard.log";
    service.setStandardErrorFile(attack == Attack::InPlace ? log : QProcess::nullDevice());
    service.start(QStringLiteral(QUENVARD_BINARY_DIR "/quenvard-guardd"), {"--socket", socket});
    if (!service.waitForStarted(5000)) return false;
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
    sched_param priority{};
    priority.sched_priority = 50;  // as its unit runs it
    ::sched_setscheduler(static_cast<pid_t>(service.processId()), SCHED_FIFO, &priority);
    for (int run = 0; run < kRuns; ++run) {
        const QString folder = makeFolder(world, run, attack);
        const QString stamps = folder + ".stamps";
        guardlink::Connection monitor = guardlink::Connection::connect(QFile::encodeName(socket).toStdString());
        monitor.send({"baits", QFile::encodeName(baitOf(folder)).toStdString()});
        guardlink::Message reply;
        if (!monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(5)))) return false;
        if (attack == Attack::InPlace && !fingerprinted(log, run + 1)) return false;
        const pid_t encryptor = startEncryptor(folder, stamps, attack);
        guardlink::Culprit culprit;
        while (monitor.waitForMessage(reply, net::Deadline::after(std::chrono::seconds(10))))
            if (const auto read = guardlink::Culprit::read(reply)) {
                culprit = *read;
                break;
            }
        monitor.send({"ack", culprit.id});
        monitor.flush();
        QThread::msleep(50);  // held means held: what is done by now is all it did
        const std::vector<long long> stamp = readStamps(stamps);
        Run measured;
        measured.filesAfter = finishedAfterBait(stamp, guard::monotonicNanoseconds());
        measured.stopMs = double(culprit.stoppedAtNs - stamp[kBait - 1]) / 1e6;
        runs.push_back(measured);
        endEncryptor(encryptor);
        monitor.send({"bye"});
        monitor.flush();
        QDir(folder).removeRecursively();
    }
    if (attack == Attack::Rename) {
        ringRuns(world, socket);
        measureHeldOpens(world, socket);
        measureHostileClients(world, socket);
        measureStrangersReads(world, socket);
    }
    service.terminate();
    service.waitForFinished(5000);
    return true;
}

// The monitor until its power-off request: alone, or with a service of its
// world's own beside it (the socket its world names), which holds the
// encryptor and hands the monitor its culprit.
bool monitorRuns(std::vector<Run>& runs, bool service)
{
    bench_support::MonitorWorld world(/*earlyCheck=*/true);
    if (!world.ready()) return false;
    QProcess guard;
    if (service) {
        const QString socket = world.path() + "/runtime/guard.sock";
        guard.setStandardErrorFile(QProcess::nullDevice());
        guard.start(QStringLiteral(QUENVARD_BINARY_DIR "/quenvard-guardd"), {"--socket", socket});
        if (!guard.waitForStarted(5000)) return false;
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
        sched_param priority{};
        priority.sched_priority = 50;
        ::sched_setscheduler(static_cast<pid_t>(guard.processId()), SCHED_FIFO, &priority);
    }
    const QString record = world.path() + "/shutdown.record";
    for (int run = 0; run < kRuns; ++run) {
        const QString folder = makeFolder(world.path(), run);
        const QString stamps = folder + ".stamps";
        world.clearRecordAndFlag();
        world.reg({"add", "HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor", "/v", "Quenvard 01", "/d", baitOf(folder), "/f"});
        if (!world.startMonitor()) return false;
        const pid_t encryptor = startEncryptor(folder, stamps);
        long long requested = 0;
        const long long giveUp = guard::monotonicNanoseconds() + 30'000'000'000LL;
        while (!requested && guard::monotonicNanoseconds() < giveUp) {
            if (QFileInfo(record).size() > 0) requested = guard::monotonicNanoseconds();
            else ::usleep(100);
        }
        if (service)
            endEncryptor(encryptor);  // held by the service: it would never end by itself
        else
            ::waitpid(encryptor, nullptr, 0);
        world.stopMonitor();
        if (!requested) return false;
        const std::vector<long long> stamp = readStamps(stamps);
        runs.push_back(Run{double(finishedAfterBait(stamp, requested)), double(requested - stamp[kBait - 1]) / 1e6});
        QDir(folder).removeRecursively();
    }
    if (service) {
        guard.terminate();
        guard.waitForFinished(5000);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool inPlace = argc > 1 && std::string(argv[1]) == "--in-place";
    std::printf("%s over %d files, bait at #%d, %d runs each\n", inPlace ? "in-place encryptor" : "encryptor", kFiles,
                kBait, kRuns);
    QTemporaryDir world(QDir::tempPath() + "/guard-bench-XXXXXX");
    std::vector<Run> runs;
    if (inPlace) {
        if (::geteuid() != 0) {
            std::printf("%-22s skipped: the service needs root\n", "in place, guardd");
            return 0;
        }
        if (!withService(world.path(), runs, Attack::InPlace)) {
            std::fprintf(stderr, "the guard service did not answer\n");
            return 1;
        }
        report("in place, guardd", runs);
        return 0;
    }
    if (::geteuid() != 0) {
        std::printf("%-22s skipped: the service needs root\n", "with quenvard-guardd");
    } else if (withService(world.path(), runs, Attack::Rename)) {
        report("with quenvard-guardd", runs);
    } else {
        std::fprintf(stderr, "the guard service did not answer\n");
        return 1;
    }
    if (::geteuid() == 0) {
        runs.clear();
        if (!monitorRuns(runs, true)) {
            std::fprintf(stderr, "the monitor with its service did not answer\n");
            return 1;
        }
        report("monitor with the service", runs);
    }
    runs.clear();
    if (!monitorRuns(runs, false)) {
        std::fprintf(stderr, "the monitor alone did not answer\n");
        return 1;
    }
    report("monitor alone", runs);
    return 0;
}
