/*
 * Runs the monitor as a child process inside a temporary folder, changes bait files and times how
 * long it takes until two shutdown requests stand in the record file. The constructor prepares the
 * environment, which the monitor and quenvard-reg are both started with, so they share one store.
 * A measurement makes a folder, calls clearRecordAndFlag and startMonitor, and then renames or
 * encrypts through changeToShutdown. That leaves the monitor stopped, so each further measurement
 * needs a new start. Results come back through files: shutdown.record is counted by lines and
 * response.trace gives the moments of the steps. The free functions at the end condense samples
 * and read a process's cost from /proc.
 */
#include "support/monitor_run.h"

#include "support/world_environment.h"
#include "watch/content_fingerprint.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace bench_support {
namespace {

const QString kKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");

// Collects output in seen until text turns up. The search runs over all that was collected, so a
// text split between two reads is still found, and the caller can print seen when the wait fails.
bool waitForOutput(QProcess& process, QByteArray& seen, const QByteArray& text, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!seen.contains(text)) {
        if (std::chrono::steady_clock::now() > until || process.state() == QProcess::NotRunning) return false;
        // Waits in slices of at most 100 ms, so that the deadline and the end of the process are
        // noticed even when nothing is printed.
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return true;
}

}  // namespace

QByteArray randomBytes(qsizetype count)
{
    // Uninitialized skips a fill that the loop overwrites anyway; the cast keeps the low 8 of the
    // 32 bits drawn for each byte.
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::global()->generate());
    return bytes;
}

bool libmagicCallsData(const QByteArray& bytes)
{
    // The length is capped at the buffer's own size, so fewer than kHeadBytes bytes are never read
    // past their end.
    const qsizetype head = std::min<qsizetype>(bytes.size(), qsizetype(content::kHeadBytes));
    return content::fileType(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(head)) ==
           content::kUnrecognisedType;
}

QByteArray cipherLibmagicCallsData(qsizetype count)
{
    // Draws whole new buffers until one passes, so the time taken varies; callers that measure
    // must draw before their clock starts.
    for (;;)
        if (QByteArray bytes = randomBytes(count); libmagicCallsData(bytes)) return bytes;
}

MonitorWorld::MonitorWorld(bool earlyCheck)
{
    const QString world = dir_.path();
    env_ = testing_support::worldEnvironment(world);
    env_.insert("QUENVARD_EARLY_CHECK", earlyCheck ? "1" : "0");
    env_.insert("QUENVARD_RESPONSE_TRACE", world + "/response.trace");

    QDir().mkpath(world + "/mail");
    // The server's first output line is taken as its port. It has to be in env_ before the monitor
    // starts, because a process gets its environment at its start.
    sink_.start("/usr/bin/python3", {QStringLiteral(QUENVARD_SOURCE_DIR "/tests/mail/support/smtp_sink.py"), world + "/mail"});
    if (!sink_.waitForStarted(10000) || !sink_.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the mail server (python3-aiosmtpd) did not start\n");
        return;
    }
    env_.insert("QUENVARD_SMTP_PORT", QString::fromLatin1(sink_.readLine().trimmed()));
    ready_ = reg({"add", kKey, "/v", "Mail-Host", "/d", "127.0.0.1", "/f"});
}

MonitorWorld::~MonitorWorld()
{
    // The monitor goes first, while its mail server still runs. Both processes are ended here,
    // before the members are destroyed; dir_ is declared first and so is removed last.
    stopMonitor();
    sink_.closeWriteChannel();
    sink_.kill();
    sink_.waitForFinished(5000);
}

QString MonitorWorld::baitFolder(int files) { return folderOf(QStringLiteral("bait"), files, "bait"); }

QString MonitorWorld::documentFolder(int files)
{
    QByteArray text;
    for (int line = 0; line < 100; ++line)
        text += "Figures of branch office " + QByteArray::number(line) + ", checked and signed by the head of accounts.\n";
    return folderOf(QStringLiteral("documents"), files, text);
}

QString MonitorWorld::folderOf(const QString& name, int files, const QByteArray& bytes)
{
    const QString folder = dir_.path() + QStringLiteral("/%1-%2").arg(name).arg(files);
    // The files are written only on the first call for a name and count, for example /bait-3 with
    // bait-0.docx to bait-2.docx. The registry value is set on each call, so a later call can
    // switch back to an older folder.
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i) {
            QFile file(folder + QStringLiteral("/bait-%1.docx").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        }
    }
    reg({"add", kKey, "/v", "Quenvard Folder01", "/d", folder, "/f"});
    return folder;
}

bool MonitorWorld::reg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(env_);
    process.start(QStringLiteral(QUENVARD_BINARY_DIR "/quenvard-reg"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

int MonitorWorld::recordedRequests() const
{
    QFile file(dir_.path() + "/shutdown.record");
    // No file means no request yet, which is the normal state after clearRecordAndFlag. Only lines
    // ended by a newline count.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

// Needed before each measurement: changeToShutdown does not empty the record, so two old lines
// would end its wait at once with a time near zero. The result of the delete is ignored, as the
// value need not exist.
void MonitorWorld::clearRecordAndFlag()
{
    reg({"delete", kKey, "/v", "Infected", "/f"});
    QFile::remove(dir_.path() + "/shutdown.record");
}

bool MonitorWorld::startMonitor(int timeoutMs)
{
    stopMonitor();
    monitor_ = std::make_unique<QProcess>();
    monitor_->setProcessEnvironment(env_);
    monitor_->start(QStringLiteral(QUENVARD_BINARY_DIR "/quenvard-monitor"), {});
    QByteArray seen;
    // Compared byte by byte with the monitor's output, so a change of its wording there makes each
    // start fail after timeoutMs.
    if (waitForOutput(*monitor_, seen, "，恭喜，檔案都還在！", timeoutMs)) return true;
    std::fprintf(stderr, "the monitor did not start checking:\n%s\n", seen.constData());
    return false;
}

// Does nothing without a monitor, so it may be called at any time. Afterwards monitorPid returns
// 0; a caller that wants the process's figures must read them before.
void MonitorWorld::stopMonitor()
{
    if (!monitor_) return;
    monitor_->kill();
    monitor_->waitForFinished(5000);
    monitor_.reset();
}

MonitorWorld::Response MonitorWorld::renameToShutdown(const QStringList& targets)
{
    return changeToShutdown(
        targets, [](const QString& target) { QFile::rename(target, target + ".locked"); },
        [](const QString& target) { QFile::rename(target + ".locked", target); });
}

MonitorWorld::Response MonitorWorld::encryptToShutdown(const QStringList& targets)
{
    // The ciphertext is drawn before the clock starts: what is measured is
    // the monitor's answer, not this program's drawing and libmagic looks
    // between the two writes.
    std::map<QString, QByteArray> originals, ciphers;
    for (const QString& target : targets) {
        QFile file(target);
        if (file.open(QIODevice::ReadOnly)) originals[target] = file.readAll();
        ciphers[target] = cipherLibmagicCallsData(originals[target].size());
    }
    return changeToShutdown(
        targets,
        [&](const QString& target) {
            QFile file(target);
            if (!file.open(QIODevice::ReadWrite)) return;  // in place: no truncation, the name kept
            file.write(ciphers[target]);
        },
        [&](const QString& target) {
            QFile file(target);
            if (file.open(QIODevice::WriteOnly)) file.write(originals[target]);
        });
}

MonitorWorld::Response MonitorWorld::changeToShutdown(const QStringList& targets,
                                                      const std::function<void(const QString&)>& change,
                                                      const std::function<void(const QString&)>& undo)
{
    const QString trace = dir_.path() + "/response.trace";
    QFile::remove(trace);
    const auto changed = std::chrono::steady_clock::now();
    for (const QString& target : targets) change(target);
    // Looks about every 200 µs, which keeps the error of the poll small beside the times measured.
    while (recordedRequests() < 2 && std::chrono::steady_clock::now() - changed < std::chrono::seconds(30))
        QThread::usleep(200);
    Response response;
    // The record is counted again because the loop also ends by timeout; total then stays -1,
    // which callers take as no answer.
    if (recordedRequests() >= 2)
        response.total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - changed).count();
    QThread::msleep(50);  // the window's show, handed over before the requests, is traced by now
    // Stopped before the undo, so the monitor never sees the files change back.
    stopMonitor();
    for (const QString& target : targets) undo(target);
    QFile file(trace);
    if (file.open(QIODevice::ReadOnly)) {
        const double start = std::chrono::duration<double, std::milli>(changed.time_since_epoch()).count();
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // The trace holds a name and a nanosecond count per line, on the same steady clock as
            // changed: 5250000000 becomes 5250 ms, and with a start of 5000 the step lies at 250.
            // The empty piece after the last newline has one part and is skipped.
            if (parts.size() == 2) response.steps[parts[0].toStdString()] = parts[1].toDouble() / 1e6 - start;
        }
    }
    return response;
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // For 1, 2, 3, 10 this is (2 + 3) / 2 = 2.5; for an odd count it is the middle sample.
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double percentile90(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Whole-number rounding up: 20 samples give 189 / 10 = 18, so index 17; one sample gives rank
    // 1, so index 0.
    const size_t rank = (samples.size() * 9 + 9) / 10;  // ceil(0.9 n)
    return samples[rank - 1];
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    // The cut text begins at the state, field 3 of the stat line, so index 11 is field 14 (user
    // ticks) and index 12 field 15 (system ticks). Dividing by the ticks per second gives seconds.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    // Also reached when the status has no VmRSS line, as for a process that has ended but was not
    // yet waited for.
    return -1;
}

}  // namespace bench_support
