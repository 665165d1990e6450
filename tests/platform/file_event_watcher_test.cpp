/*
 * Drives a real file watcher against a temporary folder tree and checks when it signals that a
 * listed file may be gone. The tests hand native paths to watch(), then make one change inside
 * signalsAfter(), which resets the shared counter, runs the change and pumps the event loop until
 * a signal or the time limit. The watch must be in place before the change, since only what
 * follows is counted. Tests that expect silence use a short limit, because they have to wait it
 * out in full.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

#include "platform/file_event_watcher.h"
#include "support/event_wait.h"
#include "support/temp_world.h"

namespace {

using testing_support::processEventsFor;


// The member order matters: folder is built first and destroyed last, so the watcher is gone
// before the folder's own destructor runs. The connected lambda captures the fixture, which is
// fine because the watcher is a member of it and cannot outlive it.
class FileEventWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&watcher, &platform::FileEventWatcher::fileMayBeGone, [this] { ++signals_; });
        bait = folder.mkdir("bait");
        other = folder.mkdir("other");
        listed = folder.write("bait/listed.docx");
        folder.write("bait/unlisted.docx");
    }

    // Events arrive through the event loop; a generous bound of the test's own.
    int signalsAfter(const std::function<void()>& change, int waitMs = 2000)
    {
        // The reset comes before the change, so signals counted during earlier steps of a test are
        // not credited to this one. An ASSERT that fails inside the change leaves just that
        // lambda; the wait below still runs and the test goes on.
        signals_ = 0;
        change();
        QElapsedTimer waited;
        waited.start();
        while (signals_ == 0 && waited.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The wait ends at the first signal, so one change that causes several events may give 1
        // or more. Callers therefore test for at least 1, or for exactly 0.
        return signals_;
    }

    static QByteArray native(const QString& path) { return QFile::encodeName(path); }
    // The folders from path up to the root, each watched for the one name on
    // the way down.
    static int foldersUpTo(const QString& path) { return static_cast<int>(QDir(path).absolutePath().count('/')) + 1; }

    testing_support::TempFolder folder;
    platform::FileEventWatcher watcher;
    QString bait, other, listed;
    int signals_ = 0;
};

TEST_F(FileEventWatcherTest, EveryWayAListedFileCanGoIsReported)
{
    struct Case {
        const char* what;
        std::function<bool(const QString&)> change;
    };
    // The last case leaves the file in place and changes just its permissions. It must signal too:
    // the signal says that a file may be gone, not that it is.
    const Case cases[] = {
        {"rename", [](const QString& p) { return QFile::rename(p, p + ".renamed"); }},
        {"new extension", [](const QString& p) { return QFile::rename(p, QString(p).replace(".docx", ".locked")); }},
        {"delete", [](const QString& p) { return QFile::remove(p); }},
        {"move away", [this](const QString& p) { return QFile::rename(p, other + "/moved.docx"); }},
        {"attributes", [](const QString& p) { return QFile::setPermissions(p, QFileDevice::ReadOwner); }},
    };
    for (const Case& c : cases) {
        // A fresh file per case, named after it, because the change before has moved, removed or
        // locked down its own. The new watch() call replaces the previous list.
        const QString path = folder.write(QStringLiteral("bait/%1.docx").arg(c.what));
        ASSERT_EQ(watcher.watch({native(path)}, {}), platform::FileEventWatcher::Coverage::Complete);
        EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(c.change(path)); }), 1) << c.what;
    }
}

TEST_F(FileEventWatcherTest, FilesNotOnTheListStayQuiet)
{
    // The bait folder is passed in the second list, yet creating, removing and renaming other
    // files inside it must give no signal.
    ASSERT_EQ(watcher.watch({native(listed)}, {native(bait)}), platform::FileEventWatcher::Coverage::Complete);
    EXPECT_EQ(signalsAfter([&] {
                  const QString added = folder.write("bait/added.tmp");
                  QFile::remove(added);
                  QFile::rename(bait + "/unlisted.docx", bait + "/unlisted.old");
              },
                           300),
              0);
}

TEST_F(FileEventWatcherTest, TheFolderItselfGoingIsReported)
{
    ASSERT_EQ(watcher.watch({native(listed)}, {}), platform::FileEventWatcher::Coverage::Complete);
    // The listed file moves along with its folder, so nothing changes inside the folder itself;
    // the signal has to come from the folder's own name going.
    EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(QDir().rename(bait, bait + "-renamed")); }), 1);
}

TEST_F(FileEventWatcherTest, ANewListDropsTheOldWatches)
{
    ASSERT_EQ(watcher.watch({native(listed)}, {}), platform::FileEventWatcher::Coverage::Complete);
    const QString elsewhere = folder.write("other/new.docx");
    watcher.watch({native(elsewhere)}, {});
    // The file just removed was on the first list alone. Its removal stays quiet because the
    // second watch() call replaced that list instead of adding to it.
    EXPECT_EQ(signalsAfter([&] { QFile::remove(listed); }, 300), 0);
    watcher.watch({}, {});
    // Two empty lists let go of everything, including the watches on the folders above the files.
    EXPECT_EQ(watcher.watchCount(), 0);
    EXPECT_EQ(signalsAfter([&] { QFile::remove(elsewhere); }, 300), 0);
}

TEST_F(FileEventWatcherTest, OneWatchPerFolderWhateverItsFiles)
{
    std::vector<QByteArray> files;
    for (int i = 0; i < 200; ++i) files.push_back(native(folder.write(QStringLiteral("bait/f%1.pdf").arg(i))));
    files.push_back(native(folder.write("other/x.pdf")));
    // A file whose folder does not exist neither lowers the coverage below Complete nor adds to
    // the watch count.
    files.push_back(native(folder.file("missing-folder/y.pdf")));  // nothing there to watch
    EXPECT_EQ(watcher.watch(files, {native(bait + "/")}), platform::FileEventWatcher::Coverage::Complete);
    // The 2 stands for bait and other, and the rest for the temporary folder and its ancestors.
    // With /tmp/abc that makes 5 watches for 202 paths; the trailing slash on bait must not count
    // it a second time.
    EXPECT_EQ(watcher.watchCount(), 2 + foldersUpTo(folder.path()));
    EXPECT_GE(signalsAfter([&] { QFile::remove(folder.file("bait/f137.pdf")); }), 1);
}

// A folder above the bait renamed (a whole tree encrypted), a bait folder
// replaced under its name, or a name coming back (a save ending, or a folder
// or link put in its place): each is an event, and the watches follow the
// paths, not the folders that once stood there.
TEST_F(FileEventWatcherTest, TheWatchesFollowThePathsOfTheBait)
{
    const QString deep = folder.write("tree/docs/bait/deep.docx");
    ASSERT_EQ(watcher.watch({native(deep)}, {}), platform::FileEventWatcher::Coverage::Complete);
    EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(QDir().rename(folder.file("tree"), folder.file("tree.locked"))); }), 1)
        << "a folder two levels above renamed";
    // No watch() call comes between these steps, so the watcher has to pick up the returned tree
    // by itself. The next step proves that it did, by renaming a file deep inside it.
    EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(QDir().rename(folder.file("tree.locked"), folder.file("tree"))); }), 1)
        << "and renamed back";
    EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(QFile::rename(deep, deep + ".x")); }), 1)
        << "the file in the tree that came back";

    ASSERT_EQ(watcher.watch({native(listed)}, {native(bait)}), platform::FileEventWatcher::Coverage::Complete);
    // cp -a bait bait.new; mv bait bait.old; mv bait.new bait
    folder.write("bait.new/listed.docx");
    EXPECT_GE(signalsAfter([&] {
                  // Both renames run before the event loop does, so by the time the watcher
                  // handles the first event another folder may already stand under the name.
                  ASSERT_TRUE(QDir().rename(bait, bait + ".old"));
                  ASSERT_TRUE(QDir().rename(bait + ".new", bait));
              }),
              1);
    EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(QFile::rename(listed, listed + ".locked")); }), 1)
        << "a rename in the folder that now stands under the bait's name";
    EXPECT_EQ(signalsAfter([&] { QFile::remove(bait + ".old/listed.docx"); }, 300), 0)
        << "the old folder is let go";

    struct Case {
        const char* what;
        std::function<bool()> put;
    };
    const Case comingBack[] = {
        {"a file written anew", [this] { return !folder.write("bait/listed.docx").isEmpty(); }},
        {"a folder renamed onto the name", [this] { return QDir().rename(folder.mkdir("other/dir"), listed); }},
        {"a link created under the name", [this] { return QFile::link(folder.write("other/t.docx"), listed); }},
    };
    for (const Case& c : comingBack) {
        // QFile::remove takes a file or a link but not a folder, which the second case leaves
        // behind; removeRecursively clears that one.
        QFile::remove(listed);
        QDir(listed).removeRecursively();
        // Lets the events of the clean-up arrive now, so that the signal counted below comes from
        // the entry being put back and not from its removal.
        processEventsFor(100);
        EXPECT_GE(signalsAfter([&] { ASSERT_TRUE(c.put()); }), 1) << c.what;
    }
}

}  // namespace
