// The fleet's view of this monitor: quenvard.prom for node_exporter (see
// watch/metrics_report.h). Its problems are notes on standard error, not
// activity-log entries: the watch does not depend on them.

#include "app/form1.h"
#include "watch/metrics_report.h"

namespace app {

void TForm1::wireMetrics()
{
    metrics_ = std::make_unique<watch::MetricsReport>(watch::metricsFolder(), [](const QString& error) {
        note("Quenvard Monitor: metrics not written: " + error);
    });
    if (!metrics_->filePath().isEmpty()) note("Quenvard Monitor: metrics in " + metrics_->filePath());
}

}  // namespace app
