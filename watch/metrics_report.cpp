/*
 * Keeps a Prometheus textfile in step with the monitor's state. A report of a change takes mutex_,
 * alters state_ and rewrites the whole file before the lock is let go. A thread of its own does
 * the same rewrite once a full interval has passed without one. With an empty folder no thread
 * starts and the reports return at once.
 */
#include "watch/metrics_report.h"

#include <QFileInfo>

#include "platform/environment_settings.h"
#include "platform/replace_file.h"
#include "platform/shutdown.h"

namespace watch {
namespace {

double unixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void metric(QByteArray& text, const char* name, const char* type, const char* help, double value)
{
    text += QByteArray("# HELP ") + name + ' ' + help + '\n';
    text += QByteArray("# TYPE ") + name + ' ' + type + '\n';
    // A whole number is printed without decimals, any other with three: 1 gives "1", 12.5 gives
    // "12.500".
    text += QByteArray(name) + ' ' + QByteArray::number(value, 'f', value == static_cast<qint64>(value) ? 0 : 3) + '\n';
}

}  // namespace

QByteArray metricsText(const MetricsState& state)
{
    QByteArray text;
    metric(text, "quenvard_last_check_timestamp_seconds", "gauge", "Unix time of the last check of the bait files.",
           state.lastCheck);
    metric(text, "quenvard_last_report_timestamp_seconds", "gauge",
           "Unix time this file was written; it is renewed while the monitor runs, checks or not.", state.lastReport);
    metric(text, "quenvard_bait_files_watched", "gauge", "Bait files on the watch list.", state.facts.baitFiles);
    metric(text, "quenvard_monitoring", "gauge", "1 while the bait files are checked, 0 while monitoring is off.",
           state.facts.monitoring ? 1 : 0);
    metric(text, "quenvard_early_check_covers_all", "gauge",
           "1 when kernel events reach every watched folder, 0 when some rely on the periodic check alone.",
           state.facts.earlyCheckCoversAll ? 1 : 0);
    metric(text, "quenvard_infected", "gauge", "1 once a bait file went missing or the store holds the infected flag.",
           state.infected ? 1 : 0);
    metric(text, "quenvard_poweroff_requests_total", "counter", "Forced power-offs this monitor has requested.",
           state.powerOffRequests);
    return text;
}

QString metricsFolder()
{
    try {
        // An unset setting falls through to the default folder below; a refused one throws and
        // ends in no folder.
        if (const auto folder = platform::readSetting(platform::kMetricsDirSetting)) return *folder;
    } catch (const platform::SettingError&) {
        return QString();  // named in the activity log at start
    }
    return QFileInfo(kNodeExporterTextfileFolder).isDir() ? kNodeExporterTextfileFolder : QString();
}

MetricsReport::MetricsReport(QString folder, std::function<void(const QString& error)> onError,
                             std::chrono::milliseconds heartbeat)
    : folder_(std::move(folder)), onError_(std::move(onError)), heartbeatInterval_(heartbeat)
{
    if (folder_.isEmpty()) return;
    {
        // Written before the thread starts, so beat() finds lastWrite_ already set. A failure here
        // reaches onError_ while the constructor still runs.
        std::unique_lock lock(mutex_);
        write(lock);
    }
    heartbeat_ = std::thread([this] { beat(); });
}

MetricsReport::~MetricsReport()
{
    {
        // Set under the lock: otherwise the change could fall between beat()'s test and its wait,
        // the wake-up would be lost, and join() would last until the next beat.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    // Not joinable when the folder is empty, as no thread was started.
    if (heartbeat_.joinable()) heartbeat_.join();
}

QString MetricsReport::filePath() const { return folder_.isEmpty() ? QString() : folder_ + QLatin1Char('/') + kMetricsFileName; }

void MetricsReport::checkDone(const CheckFacts& facts)
{
    if (folder_.isEmpty()) return;
    std::unique_lock lock(mutex_);
    state_.facts = facts;
    state_.lastCheck = unixNow();
    write(lock);
}

void MetricsReport::setMonitoring(bool on)
{
    if (folder_.isEmpty()) return;
    std::unique_lock lock(mutex_);
    state_.facts.monitoring = on;
    write(lock);
}

void MetricsReport::setInfected()
{
    if (folder_.isEmpty()) return;
    std::unique_lock lock(mutex_);
    state_.infected = true;
    write(lock);
}

// Under the lock, so two writers never put an older state over a newer one.
void MetricsReport::write(std::unique_lock<std::mutex>&)
{
    state_.powerOffRequests = platform::powerOffRequestsMade();
    state_.lastReport = unixNow();
    // Moved on even if the replacement fails, so beat() tries again after a full interval instead
    // of looping without a pause.
    lastWrite_ = std::chrono::steady_clock::now();
    try {
        platform::replaceFile(filePath(), metricsText(state_));
        errorTold_ = false;
    } catch (const platform::ReplaceFileError& error) {
        if (errorTold_) return;
        errorTold_ = true;
        // Runs with mutex_ held, so the callback must not report back to this object: it would
        // wait for its own lock.
        if (onError_) onError_(QString::fromStdString(error.what()));
    }
}

void MetricsReport::beat()
{
    std::unique_lock lock(mutex_);
    while (!ending_) {
        // Worked out anew on each turn, since other writes move it while the wait has released the
        // lock. With 10 s and writes at 0 s and 4 s, the thread wakes at 10 s, finds 14 s due and
        // sleeps on.
        const auto due = lastWrite_ + heartbeatInterval_;
        if (std::chrono::steady_clock::now() >= due) write(lock);
        else wake_.wait_until(lock, due);
    }
}

}  // namespace watch
