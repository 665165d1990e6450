#pragma once
// The monitor's state for a fleet's monitoring: a node_exporter textfile,
// quenvard.prom, replaced in one step after every check, and at least every
// kMetricsHeartbeat while no check runs (monitoring paused), so that a file
// that stops changing means a monitor that stopped: killed, frozen or ended.
//
// Folder: QUENVARD_METRICS_DIR; unset, node_exporter's textfile folder of a
// Debian system where it exists, else no file at all; a refused value (the
// empty one) writes no file either.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "watch/watch_cycle.h"

namespace watch {

inline constexpr std::chrono::milliseconds kMetricsHeartbeat{10000};
inline const QString kNodeExporterTextfileFolder = QStringLiteral("/var/lib/prometheus/node-exporter");
inline const QString kMetricsFileName = QStringLiteral("quenvard.prom");

struct MetricsState {
    CheckFacts facts;
    bool infected = false;
    int powerOffRequests = 0;
    double lastCheck = 0;   // Unix time in seconds; 0 before the first check
    double lastReport = 0;  // when this text was made
};

// The textfile's contents, in Prometheus' text format.
QByteArray metricsText(const MetricsState& state);

// The folder to write to, or the empty text for none.
QString metricsFolder();

class MetricsReport {
public:
    // folder: where quenvard.prom goes; empty writes nothing. A failed write
    // is passed to onError once, until a write succeeds again. The file is
    // written at once, and again whenever heartbeat passed without a write.
    MetricsReport(QString folder, std::function<void(const QString& error)> onError,
                  std::chrono::milliseconds heartbeat = kMetricsHeartbeat);
    ~MetricsReport();
    MetricsReport(const MetricsReport&) = delete;
    MetricsReport& operator=(const MetricsReport&) = delete;

    QString filePath() const;  // empty when no folder

    // Safe to call from any thread; each writes the file at once.
    void checkDone(const CheckFacts& facts);
    void setMonitoring(bool on);  // switched without a check (paused)
    void setInfected();

private:
    void write(std::unique_lock<std::mutex>& lock);
    void beat();  // the heartbeat thread

    const QString folder_;
    const std::function<void(const QString&)> onError_;
    const std::chrono::milliseconds heartbeatInterval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    MetricsState state_;
    std::chrono::steady_clock::time_point lastWrite_;
    bool errorTold_ = false;
    bool ending_ = false;
    std::thread heartbeat_;
};

}  // namespace watch
