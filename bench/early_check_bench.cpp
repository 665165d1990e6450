// The early check against the built monitor: from rename() to the second
// shutdown request in the record file, 50 times each for two bait files of
// one folder renamed at once (an encryptor's pattern; goal: median under
// 25 ms) and for one renamed for good (confirmed for 500 ms first; goal:
// under 600 ms), with the split of the first into the wait, the flag, the
// mail, the window's show and the requests; and for one with the early check
// switched off (QUENVARD_EARLY_CHECK=0, the 3 s timer alone). Then from the
// first write to the second request for two bait documents encrypted in
// place at once, their names kept (goal: median and p90 under 25 ms); the
// argument "in-place" measures that alone. Then the
// monitor's idle CPU over 60 s with 10,000 watched files and its resident
// memory with 100,000. Goals: idle CPU under 1 % of one core; under 120 MB.

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/monitor_run.h"

namespace {

constexpr int kRenames = 50;

struct Figures {
    std::vector<double> totals;
    std::map<std::string, std::vector<double>> parts;
    bool complete() const { return totals.size() == kRenames; }
    double median() const { return bench_support::median(totals); }
    double p90() const { return bench_support::percentile90(totals); }
    double part(const std::string& name) const
    {
        const auto found = parts.find(name);
        return found == parts.end() ? -1 : bench_support::median(found->second);
    }
};

enum class Attack { Rename, EncryptInPlace };

Figures changeToShutdown(bool earlyCheck, int baits, Attack attack = Attack::Rename)
{
    Figures figures;
    bench_support::MonitorWorld world(earlyCheck);
    if (!world.ready()) return figures;
    const QString folder = attack == Attack::Rename ? world.baitFolder(10) : world.documentFolder(10);
    QStringList targets;
    for (int i = 0; i < baits; ++i) targets << folder + QStringLiteral("/bait-%1.docx").arg(3 + i);
    for (int i = 0; i < kRenames; ++i) {
        world.clearRecordAndFlag();
        if (!world.startMonitor()) return figures;
        // A random moment of the check interval, past the first check.
        QThread::msleep(QRandomGenerator::global()->bounded(3000));
        const auto response =
            attack == Attack::Rename ? world.renameToShutdown(targets) : world.encryptToShutdown(targets);
        if (response.total < 0) return figures;
        figures.totals.push_back(response.total);
        const auto at = [&](const char* step) {
            const auto found = response.steps.find(step);
            return found == response.steps.end() ? -1.0 : found->second;
        };
        figures.parts["wait"].push_back(at("decided"));
        figures.parts["flag"].push_back(at("flag") - at("decided"));
        figures.parts["mail"].push_back(at("mail") - at("flag"));
        figures.parts["show"].push_back(at("show-end") - at("show-begin"));
        figures.parts["requests"].push_back(response.total - at("mail"));
    }
    return figures;
}

void printParts(const char* what, const Figures& figures)
{
    std::printf("%s, the median of each part:\n", what);
    std::printf("  wait (change to decision):   %6.2f ms\n", figures.part("wait"));
    std::printf("  flag written and synced:     %6.2f ms\n", figures.part("flag"));
    std::printf("  alert mail:                  %6.2f ms\n", figures.part("mail"));
    std::printf("  requests (after the mail):   %6.2f ms\n", figures.part("requests"));
    std::printf("  show, on the window's thread beside them: %6.2f ms\n", figures.part("show"));
}

// Two bait documents encrypted in place at once, their names kept.
bool measureInPlace()
{
    const Figures two = changeToShutdown(true, 2, Attack::EncryptInPlace);
    if (!two.complete()) {
        std::fprintf(stderr, "an encryption in place went unanswered\n");
        return false;
    }
    std::printf("encryption in place to second shutdown request, %d runs:  median        p90\n", kRenames);
    std::printf("  two baits at once, early check (goal < 25 ms):  %8.1f ms %8.1f ms\n", two.median(), two.p90());
    int typed = 0;
    for (int i = 0; i < 1000; ++i) typed += !bench_support::libmagicCallsData(bench_support::randomBytes(8000));
    std::printf("  (the random bytes are drawn so libmagic calls them data; of 1000 random 8 kB heads\n"
                "   it gave %d a type of its own, which the type rule then misses for that bait)\n",
                typed);
    printParts("two baits encrypted in place at once", two);
    std::fflush(stdout);
    return true;
}

}  // namespace

// With the argument "in-place" only the encryption in place is measured.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArrayView(argv[1]) == "in-place") return measureInPlace() ? 0 : 1;

    const Figures two = changeToShutdown(true, 2);
    const Figures one = changeToShutdown(true, 1);
    const Figures timerOnly = changeToShutdown(false, 1);
    if (!two.complete() || !one.complete() || !timerOnly.complete()) {
        std::fprintf(stderr, "a rename went unanswered\n");
        return 1;
    }
    std::printf("rename to second shutdown request, %d runs each:       median        p90\n", kRenames);
    std::printf("  two baits at once, early check (goal < 25 ms):  %8.1f ms %8.1f ms\n", two.median(), two.p90());
    std::printf("  one bait for good, early check (goal < 600 ms): %8.1f ms %8.1f ms\n", one.median(), one.p90());
    std::printf("  one bait for good, timer alone:                 %8.1f ms %8.1f ms\n", timerOnly.median(),
                timerOnly.p90());
    printParts("two baits renamed at once", two);
    if (!measureInPlace()) return 1;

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
