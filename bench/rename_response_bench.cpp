// From a rename of a watched file to the second shutdown request in the
// record file, against the built monitor with its normal 3 s check alone
// (the early check switched off) and a local mail server that answers at
// once. Prints the median over 20 renames, each made at a random moment of
// the check interval.

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/monitor_run.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRenames = 20;
    bench_support::MonitorWorld world(/*earlyCheck=*/false);
    if (!world.ready()) return 1;
    const QString target = world.baitFolder(3) + "/bait-0.docx";

    std::vector<double> samples;
    for (int i = 0; i < kRenames; ++i) {
        world.clearRecordAndFlag();
        if (!world.startMonitor()) return 1;
        QThread::msleep(QRandomGenerator::global()->bounded(3000));
        const double ms = world.renameToShutdown(target);
        if (ms < 0) {
            std::fprintf(stderr, "no shutdown request within 30 s\n");
            return 1;
        }
        samples.push_back(ms);
        std::printf("rename %2d: %.0f ms\n", i + 1, ms);
        std::fflush(stdout);
    }
    std::printf("\nrename to second shutdown request over %d renames (3 s check): median %.0f ms, min %.0f ms, max %.0f ms\n",
                kRenames, bench_support::median(samples), *std::min_element(samples.begin(), samples.end()),
                *std::max_element(samples.begin(), samples.end()));
    return 0;
}
