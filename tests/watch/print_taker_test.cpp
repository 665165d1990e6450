// The print pass on its own thread, over real files: every row of a pass is
// handed over, at the lowest CPU priority, and a new pass replaces the one
// under way.

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#include "support/temp_world.h"
#include "watch/bait_content.h"
#include "watch/print_taker.h"

namespace {

using testing_support::TempFolder;

// What the taker handed over, by list.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<uint64_t, std::set<size_t>> rows;
    std::map<uint64_t, size_t> printed;  // rows taken anew with a fingerprint
    std::set<int> niceness;

    bool waitForRows(uint64_t list, size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(50), [&] { return rows[list].size() >= count; });
    }
};

watch::PrintPass passOf(uint64_t list, const std::vector<QByteArray>& paths)
{
    watch::PrintPass pass;
    pass.list = list;
    pass.paths = std::make_shared<const std::vector<QByteArray>>(paths);
    pass.kept.resize(paths.size());
    return pass;
}

TEST(PrintTaker, SettlesEveryRowAtTheLowestPriorityAndANewPassReplacesTheOldOne)
{
    TempFolder folder;
    std::vector<QByteArray> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(QFile::encodeName(folder.write(QStringLiteral("many/bait-%1.txt").arg(i), "Figures of a branch office.\n")));
    const std::vector<QByteArray> few{QFile::encodeName(folder.write("few/a.txt", "Minutes of the board.\n")),
                                      QFile::encodeName(folder.file("few/gone.txt"))};

    Received received;
    {
        watch::PrintTaker taker([&](uint64_t list, std::vector<watch::TakenPrint> taken) {
            const std::lock_guard lock(received.mutex);
            received.niceness.insert(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
            for (const watch::TakenPrint& one : taken) {
                EXPECT_TRUE(received.rows[list].insert(one.row).second) << "row " << one.row << " handed over twice";
                received.printed[list] += one.print.has_value();
            }
            received.arrived.notify_all();
        });
        taker.start(passOf(1, many));
        taker.start(passOf(2, few));
        ASSERT_TRUE(received.waitForRows(2, few.size()));
        taker.start(passOf(3, many));
        ASSERT_TRUE(received.waitForRows(3, many.size()));
    }
    const std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.rows[2], (std::set<size_t>{0, 1}));
    EXPECT_EQ(received.printed[2], 1u);  // the file that does not exist has none
    EXPECT_EQ(received.printed[3], many.size());
    EXPECT_EQ(received.niceness, std::set<int>{19});
}

}  // namespace
