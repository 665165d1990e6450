// One check of the watch list (every listed file tested, in row order) for
// 10,000 and 100,000 listed files, beside a plain stat() loop over the same
// paths. Goal: the check costs at most 1.3 times the plain loop.

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_timing.h"
#include "watch/watch_check.h"
#include "watch/watch_list.h"

namespace {

QTemporaryDir* scratch = nullptr;
std::map<int, std::vector<watch::WatchEntry>> lists;

const std::vector<watch::WatchEntry>& listOf(int files)
{
    auto found = lists.find(files);
    if (found != lists.end()) return found->second;
    const std::string folder = scratch->path().toStdString() + "/f" + std::to_string(files);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const int fd = open((folder + "/bait-" + std::to_string(i) + ".docx").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
    }
    watch::FolderSlots folders;
    folders[0] = QString::fromStdString(folder);
    return lists[files] = watch::buildWatchList(folders, watch::FileSlots{});
}

void PlainStatLoop(benchmark::State& state)
{
    const auto& entries = listOf(int(state.range(0)));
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
    const auto& entries = listOf(int(state.range(0)));
    if (entries.size() != size_t(state.range(0))) state.SkipWithError("wrong number of listed files");
    bench::timed(state, "check/" + std::to_string(state.range(0)), [&] {
        const watch::CheckResult result = watch::checkEntries(entries);
        benchmark::DoNotOptimize(result);
    });
}

BENCHMARK(PlainStatLoop)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchCheck)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    scratch = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\none check of the watch list against the plain stat() loop (goal: at most 1.3)\n");
    bench::printRatios("plain", "check", {10000, 100000});
    return 0;
}
