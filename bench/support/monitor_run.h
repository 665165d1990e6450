#pragma once
// The built monitor run for a benchmark in a world of its own (own store,
// runtime folder and record files; the shutdown only recorded), with a local
// mail server (Debian's aiosmtpd) that answers at once.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench_support {

class MonitorWorld {
public:
    // earlyCheck false sets QUENVARD_EARLY_CHECK=0, so only the timer checks.
    explicit MonitorWorld(bool earlyCheck);
    ~MonitorWorld();

    bool ready() const { return ready_; }
    QString path() const { return dir_.path(); }
    // A folder of bait files, made once and put into folder slot 1.
    QString baitFolder(int files);
    // The same with bait documents of some kilobytes of text each, whose
    // content can be judged.
    QString documentFolder(int files);
    // Runs quenvard-reg against this world's store.
    bool reg(const QStringList& arguments);
    int recordedRequests() const;
    void clearRecordAndFlag();

    // Starts the monitor and waits for its first all-present check.
    bool startMonitor(int timeoutMs = 20000);
    void stopMonitor();
    qint64 monitorPid() const { return monitor_ ? monitor_->processId() : 0; }

    // Milliseconds from renaming target away to the second recorded shutdown
    // request; negative when none came within 30 s. The file is put back.
    double renameToShutdown(const QString& target) { return renameToShutdown(QStringList{target}).total; }

    // The same for several targets renamed one right after the other, with
    // the moments of the response's steps (QUENVARD_RESPONSE_TRACE), each in
    // milliseconds after the first rename.
    struct Response {
        double total = -1;
        std::map<std::string, double> steps;
    };
    Response renameToShutdown(const QStringList& targets);
    // The same for targets encrypted in place one right after the other
    // (their bytes overwritten with random ones, names kept); their content
    // is put back afterwards. The random bytes are drawn before the clock
    // starts, again where libmagic takes their head for some weak type: this
    // measures the answer, and libmagicCallsData the share of such heads.
    Response encryptToShutdown(const QStringList& targets);

private:
    // Applies change to each target, waits for the second request, stops
    // the monitor, then undoes the change.
    Response changeToShutdown(const QStringList& targets, const std::function<void(const QString&)>& change,
                              const std::function<void(const QString&)>& undo);
    QString folderOf(const QString& name, int files, const QByteArray& bytes);

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess sink_;
    std::unique_ptr<QProcess> monitor_;
    bool ready_ = false;
};

QByteArray randomBytes(qsizetype count);
// Whether libmagic calls the head of bytes "data" (of no known type).
bool libmagicCallsData(const QByteArray& bytes);
// Random bytes whose head libmagic calls "data".
QByteArray cipherLibmagicCallsData(qsizetype count);

double median(std::vector<double> samples);
// The value below which 90 % of the samples lie (nearest rank).
double percentile90(std::vector<double> samples);
// CPU seconds (user + system) a process has used so far, and its resident memory.
double cpuSeconds(qint64 pid);
double residentMegabytes(qint64 pid);

}  // namespace bench_support
