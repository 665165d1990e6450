// The watch-list build (listing, sizes and the grid) for one folder of
// 10,000 and of 100,000 files, beside a plain readdir-and-stat loop over the
// same folder. Goal: the build costs at most twice the plain loop.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/form1.h"
#include "bench/bench_timing.h"

namespace {

// Both pointers borrow locals of main, so the benchmark functions may run only from inside main,
// after it has set them.
QTemporaryDir* scratch = nullptr;
app::TForm1* form = nullptr;

std::string folderOf(int files)
{
    const std::string folder = scratch->path().toStdString() + "/f" + std::to_string(files);
    // A folder that exists is taken as filled, so both benchmarks for 10,000 files measure the
    // same folder f10000 and only the first call pays for creating it.
    if (access(folder.c_str(), F_OK) == 0) return folder;
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string path = folder + "/bait-" + std::to_string(i) + ".docx";
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            (void)!write(fd, "bait", 4);
            close(fd);
        }
    }
    return folder;
}

void PlainReaddirAndStat(benchmark::State& state)
{
    const std::string folder = folderOf(int(state.range(0)));
    bench::timed(state, "plain/" + std::to_string(state.range(0)), [&] {
        long long bytes = 0;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* entry = readdir(dir)) {
            struct stat info;
            // The entries . and .. pass stat too but are folders, so S_ISREG keeps them out of the
            // sum.
            if (stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += info.st_size;
        }
        closedir(dir);
        benchmark::DoNotOptimize(bytes);
    });
}

void WatchListBuild(benchmark::State& state)
{
    const std::string folder = folderOf(int(state.range(0)));
    form->folderSlotEdits[0]->setText(QString::fromStdString(folder));
    bench::timed(state, "build/" + std::to_string(state.range(0)), [&] {
        form->Button56Click();
        QApplication::processEvents();  // the grid takes the new rows
    });
    // The count shown after the last build must match, 10000 for the first size; a build that
    // listed too little would otherwise pass as a fast one.
    if (form->Edit23->text() != QStringLiteral("檔案清單共 %1 個檔案").arg(state.range(0)))
        state.SkipWithError("wrong number of rows");
}

BENCHMARK(PlainReaddirAndStat)->Arg(10000)->Arg(100000)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchListBuild)->Arg(10000)->Arg(100000)->MinTime(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Declared before the window and so destroyed after it: the folders are removed once the form
    // that lists them is gone.
    QTemporaryDir dir;
    scratch = &dir;
    app::TForm1 window(QStringList{"quenvard-monitor"});
    window.show();
    form = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nwatch-list build against the plain loop (goal: at most 2.0)\n");
    bench::printRatios("plain", "build", {10000, 100000});
    return 0;
}
