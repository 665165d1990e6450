// The watch cycle without a window: driven through its hooks on real files
// in a temp folder, checks started by hand. A single lost bait waits for its
// confirmation, two lost at the same look are answered at once, and a save
// that brings the name back goes free with nothing answered.

#include <QFile>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/native_text.h"
#include "support/temp_world.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list.h"

namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may take long for a look; nothing here waits
// this long when it works.
constexpr int kWaitMs = 20000;

struct Answer {
    QString path;
    QString culprit;
    bool contentLost = false;
};

// What the hooks were told, on the watch's thread.
struct Told {
    std::mutex mutex;
    std::vector<Answer> answers;
    int allPresent = 0;

    std::vector<Answer> answered()
    {
        std::lock_guard lock(mutex);
        return answers;
    }
    int allPresentLines()
    {
        std::lock_guard lock(mutex);
        return allPresent;
    }
};

class WatchCycleAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        watch::WatchCycleHooks hooks;
        hooks.allPresent = [this](const QString&) {
            std::lock_guard lock(told.mutex);
            ++told.allPresent;
        };
        hooks.respond = [this](const QString& path, const QString& culprit, const content::Loss* loss) {
            std::lock_guard lock(told.mutex);
            told.answers.push_back({path, culprit, loss != nullptr});
        };
        // Checks start by hand only: no kernel events, no timer within the test.
        cycle = std::make_unique<watch::WatchCycle>(std::move(hooks), false);
        cycle->setInterval(3600 * 1000);
        std::vector<watch::WatchEntry> entries;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            const QString path = folder.write(name, "a bait of plain text\n");
            entries.push_back({path, platform::nativeFromText(path), -1});
        }
        cycle->setList(std::move(entries), {platform::nativeFromText(folder.path())}, QStringLiteral("3 files"));
        cycle->setEnabled(true);
    }

    void TearDown() override { cycle.reset(); }

    // One check now; returns once it (and its report) is done.
    void checkNow()
    {
        const int before = cycle->checksDone();
        cycle->checkNow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cycle->checksDone() > before; }, kWaitMs));
    }

    QString bait(const char* name) const { return folder.file(name); }

    testing_support::TempFolder folder;
    Told told;
    std::unique_ptr<watch::WatchCycle> cycle;
};

TEST_F(WatchCycleAlone, AllPresentIsToldAndNothingAnswered)
{
    checkNow();
    EXPECT_EQ(told.allPresentLines(), 1);
    EXPECT_TRUE(told.answered().empty());
    EXPECT_TRUE(cycle->enabled());
}

TEST_F(WatchCycleAlone, ASingleMissingBaitWaitsForItsConfirmationThenIsAnswered)
{
    cycle->setConfirmationTime(10min);
    ASSERT_TRUE(QFile::remove(bait("b.txt")));
    checkNow();
    // The look that found it answers nothing: the confirmation decides.
    EXPECT_TRUE(told.answered().empty());
    EXPECT_TRUE(cycle->enabled());
    EXPECT_EQ(told.allPresentLines(), 0);

    // Confirmed once its confirmation has run out: monitoring switched off
    // and on ends the long one, the next look starts a short one.
    cycle->setEnabled(false);
    cycle->setConfirmationTime(200ms);
    cycle->setEnabled(true);
    checkNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.answered().empty(); }, kWaitMs));
    const std::vector<Answer> answers = told.answered();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, bait("b.txt"));
    EXPECT_TRUE(answers[0].culprit.isEmpty());
    EXPECT_FALSE(answers[0].contentLost);
    EXPECT_FALSE(cycle->enabled());  // monitoring is off once the response runs
}

TEST_F(WatchCycleAlone, TwoMissingAtOnceAreAnsweredAtOnceForTheFirstRow)
{
    // Far longer than the test waits: only "at once" can answer them.
    cycle->setConfirmationTime(10min);
    ASSERT_TRUE(QFile::remove(bait("c.txt")));
    ASSERT_TRUE(QFile::remove(bait("a.txt")));
    checkNow();
    const std::vector<Answer> answers = told.answered();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, bait("a.txt"));
    EXPECT_FALSE(cycle->enabled());
}

struct Save {
    const char* what;
    // Takes the name away (the look then finds it missing).
    std::function<void(const QString& path)> takeAway;
    // Brings it back as the saving program does.
    std::function<void(const QString& path)> bringBack;
};

void PrintTo(const Save& save, std::ostream* out) { *out << save.what; }

class WatchCycleSave : public WatchCycleAlone, public ::testing::WithParamInterface<Save> {};

TEST_P(WatchCycleSave, ASaveBringingTheNameBackGoesFreeAndTheWatchGoesOn)
{
    cycle->setConfirmationTime(10min);
    const QString path = bait("b.txt");
    GetParam().takeAway(path);
    ASSERT_FALSE(QFile::exists(path));
    checkNow();
    EXPECT_TRUE(told.answered().empty());

    // The confirmation sees the name back and looks at the list once more.
    const int before = cycle->checksDone();
    GetParam().bringBack(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycle->checksDone() > before; }, kWaitMs));
    EXPECT_TRUE(told.answered().empty());
    EXPECT_TRUE(cycle->enabled());
    checkNow();
    EXPECT_EQ(told.allPresentLines(), 1);
    EXPECT_TRUE(told.answered().empty());

    // Still watching: an encryptor after the save is answered.
    ASSERT_TRUE(QFile::remove(bait("a.txt")));
    ASSERT_TRUE(QFile::remove(bait("c.txt")));
    checkNow();
    ASSERT_EQ(told.answered().size(), 1u);
    EXPECT_EQ(told.answered()[0].path, bait("a.txt"));
}

bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

INSTANTIATE_TEST_SUITE_P(
    Saves, WatchCycleSave,
    ::testing::Values(Save{"RenameAwayAndWriteAnew", [](const QString& p) { QFile::rename(p, p + "~"); },
                           [](const QString& p) {
                               writeText(p, "a bait of plain text, saved\n");
                               QFile::remove(p + "~");
                           }},
                      Save{"DeleteAndCreate", [](const QString& p) { QFile::remove(p); },
                           [](const QString& p) { writeText(p, "a bait of plain text, saved\n"); }},
                      Save{"RenameAwayAndBack", [](const QString& p) { QFile::rename(p, p + ".tmp"); },
                           [](const QString& p) { QFile::rename(p + ".tmp", p); }}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
