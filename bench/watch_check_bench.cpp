// One check of the watch list as the watch cycle runs it (every listed file tested
// in row order, its stamp compared with its content fingerprint) for 10,000
// and 100,000 listed files, beside a plain stat() loop over the same paths:
// with every bait unchanged (nothing read; goal: at most 1.3 times the plain
// loop), and with 1 % of them touched before each check (their heads read
// and judged, their fingerprints refreshed).

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_timing.h"
#include "watch/bait_content.h"
#include "watch/watch_check.h"
#include "watch/watch_list.h"

namespace {

QTemporaryDir* scratch = nullptr;

struct List {
    std::vector<watch::WatchEntry> entries;
    watch::BaitContent content;
};
std::map<int, List> lists;

List& listOf(int files)
{
    auto found = lists.find(files);
    if (found != lists.end()) return found->second;
    const std::string folder = scratch->path().toStdString() + "/f" + std::to_string(files);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const int fd = open((folder + "/bait-" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) continue;
        const std::string text = "Figures of branch office " + std::to_string(i) + ", checked and signed.\n";
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
    watch::FolderSlots folders;
    folders[0] = QString::fromStdString(folder);
    List& list = lists[files];
    list.entries = watch::buildWatchList(folders, watch::FileSlots{});
    const watch::PrintPass pass = list.content.reset(list.entries);
    std::vector<watch::TakenPrint> taken;
    for (size_t row = 0; row < pass.kept.size(); ++row) taken.push_back(watch::settleRow(pass, row));
    list.content.apply(pass.list, std::move(taken));
    return list;
}

// One look of the watch cycle: the check, and the changed baits judged.
size_t cycleLook(List& list)
{
    const watch::CheckResult result = watch::checkEntries(list.entries, &list.content.prints());
    size_t lost = result.missing.size();
    for (const size_t index : result.changed)
        if (list.content.judge(index, list.entries[index].nativePath)) ++lost;
    return lost;
}

void PlainStatLoop(benchmark::State& state)
{
    const auto& entries = listOf(int(state.range(0))).entries;
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.nativePath.toStdString());
    bench::timed(state, "plain/" + std::to_string(state.range(0)), [&] {
        size_t present = 0;
        for (const std::string& path : paths) {
            struct stat info;
            if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) ++present;
        }
        benchmark::DoNotOptimize(present);
    });
}

void WatchCheck(benchmark::State& state)
{
    List& list = listOf(int(state.range(0)));
    if (list.entries.size() != size_t(state.range(0))) state.SkipWithError("wrong number of listed files");
    bench::timed(state, "check/" + std::to_string(state.range(0)), [&] {
        const size_t lost = cycleLook(list);
        if (lost != 0) state.SkipWithError("a bait counted lost");
        benchmark::DoNotOptimize(lost);
    });
}

// Every hundredth bait touched (new mtime and ctime, same bytes) before each
// look, outside the timing.
void WatchCheckOnePercentTouched(benchmark::State& state)
{
    List& list = listOf(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < list.entries.size(); i += 100)
            utimensat(AT_FDCWD, list.entries[i].nativePath.constData(), nullptr, 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const size_t lost = cycleLook(list);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (lost != 0) state.SkipWithError("a touched bait counted lost");
    }
    bench::secondsPerRun["touched/" + std::to_string(state.range(0))] = total / double(state.iterations());
}

BENCHMARK(PlainStatLoop)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchCheck)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchCheckOnePercentTouched)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    scratch = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\none check of the watch list, every bait unchanged, against the plain stat() loop (goal: at most 1.3)\n");
    bench::printRatios("plain", "check", {10000, 100000});
    std::printf("the same with 1 %% of the baits touched before each check\n");
    bench::printRatios("plain", "touched", {10000, 100000});
    return 0;
}
