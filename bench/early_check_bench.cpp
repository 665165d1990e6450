// The early check against the built monitor: from rename() to the second
// shutdown request in the record file, 50 times with the early check and 50
// times with it switched off (QUENVARD_EARLY_CHECK=0, the 3 s timer alone);
// then the monitor's idle CPU over 60 s with 10,000 watched files and its
// resident memory with 100,000. Goals: median under 50 ms with the early
// check; idle CPU under 1 % of one core; under 120 MB.

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <vector>

#include "support/monitor_run.h"

namespace {

constexpr int kRenames = 50;

// Negative when a rename went unanswered.
double medianRenameToShutdown(bool earlyCheck)
{
    bench_support::MonitorWorld world(earlyCheck);
    if (!world.ready()) return -1;
    const QString target = world.baitFolder(10) + "/bait-3.docx";
    std::vector<double> samples;
    for (int i = 0; i < kRenames; ++i) {
        world.clearRecordAndFlag();
        if (!world.startMonitor()) return -1;
        // A random moment of the check interval, past the first check.
        QThread::msleep(QRandomGenerator::global()->bounded(3000));
        const double ms = world.renameToShutdown(target);
        if (ms < 0) return -1;
        samples.push_back(ms);
    }
    return bench_support::median(samples);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    const double early = medianRenameToShutdown(true);
    const double timerOnly = medianRenameToShutdown(false);
    if (early < 0 || timerOnly < 0) {
        std::fprintf(stderr, "a rename went unanswered\n");
        return 1;
    }
    std::printf("rename to second shutdown request, median of %d (goal under 50 ms with the early check):\n", kRenames);
    std::printf("  early check on:  %8.1f ms\n  timer alone:     %8.1f ms\n  ratio:           %8.1f\n", early, timerOnly,
                timerOnly / early);
    std::fflush(stdout);

    {
        bench_support::MonitorWorld world(true);
        world.baitFolder(10000);
        if (!world.ready() || !world.startMonitor()) return 1;
        const qint64 pid = world.monitorPid();
        const double before = bench_support::cpuSeconds(pid);
        QThread::sleep(60);
        const double used = bench_support::cpuSeconds(pid) - before;
        std::printf("idle CPU over 60 s with 10,000 watched files: %.2f s = %.2f %% of one core (goal under 1 %%)\n", used,
                    used / 60 * 100);
    }
    {
        bench_support::MonitorWorld world(true);
        world.baitFolder(100000);
        if (!world.ready() || !world.startMonitor(120000)) return 1;
        QThread::sleep(4);  // a few checks of the whole list
        std::printf("resident memory with 100,000 watched files: %.1f MB (goal under 120 MB)\n",
                    bench_support::residentMegabytes(world.monitorPid()));
    }
    return 0;
}
