// The check of the watch list as another member of the machine runs it: a
// bait file in someone else's private folder is not missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_world.h"
#include "watch/watch_check.h"

namespace {

using testing_support::TempFolder;

// Carries the list from the parent to the child process, joined by newlines, so a path used here
// must not contain one.
const char* const kPathsVariable = "QUENVARD_TEST_CHECK_PATHS";
// Must match the suite and test name of the child below: with another name the filter picks
// nothing and the parent gets no ROUND lines. The DISABLED_ prefix keeps the child out of ordinary
// runs.
const QString kChildCase = QStringLiteral("CheckAsAnotherUserChild.DISABLED_ChecksTheListTwice");
// A user with no right to anything of the test's world.
const char* const kSpareUid = "65534";

std::vector<watch::WatchEntry> entriesOf(const QStringList& paths)
{
    std::vector<watch::WatchEntry> entries;
    for (const QString& path : paths) entries.push_back({path, QFile::encodeName(path), -1});
    return entries;
}

// Run by the parent test under the spare uid: two checks of the list in a
// row, each entry's answer and the lines the activity log gets.
TEST(CheckAsAnotherUserChild, DISABLED_ChecksTheListTwice)
{
    const auto entries = entriesOf(QString::fromLocal8Bit(qgetenv(kPathsVariable)).split('\n'));
    // Kept across both rounds on purpose: what the first update remembers is what silences the
    // second.
    watch::CannotTellNotes notes;
    for (int round = 1; round <= 2; ++round) {
        const watch::CheckResult result = watch::checkEntries(entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            // The result lists rows by their index in entries; a row in neither list counts as
            // present.
            const bool missing = std::count(result.missing.begin(), result.missing.end(), i);
            const bool cannotTell = std::count(result.cannotTell.begin(), result.cannotTell.end(), i);
            std::printf("ROUND %d ENTRY %zu %s\n", round, i, missing ? "missing" : cannotTell ? "cannot-tell" : "present");
        }
        for (const QString& line : notes.update(result, entries))
            std::printf("ROUND %d NOTE %s\n", round, line.toUtf8().constData());
    }
    std::fflush(stdout);
}

TEST(CheckAsAnotherUser, AFileInAFolderItMayNotSearchIsNotMissingAndNamedOnce)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    // Only root may change to another uid; as any other user the child could not be started, so
    // the case is skipped.
    if (geteuid() != 0 || setpriv.isEmpty()) GTEST_SKIP() << "needs root and setpriv to act as another user";

    TempFolder t;
    const QString privateBait = t.write("home-0700/bait.docx");
    const QString listedBait = t.write("list-only/bait.docx");
    t.mkdir("list-only/sub");
    const QString openBait = t.write("open/bait.docx");
    // Others can neither list nor search this folder, so nothing tells them whether the bait is
    // there: the answer has to be cannot-tell.
    ASSERT_EQ(::chmod(QFile::encodeName(t.file("home-0700")).constData(), 0700), 0);
    // Mode 0744 lets others read the names in the folder but not look up a file through it. Only
    // the listing can answer there: bait.docx is in it, gone.docx is not.
    ASSERT_EQ(::chmod(QFile::encodeName(t.file("list-only")).constData(), 0744), 0);  // read, no search
    // The spare user may pass through the test's world to its folders, but
    // lists nothing there.
    QStringList opened;
    // Climbs from the temp folder up to and including the world's folder. With the world at /w/x
    // and the temp folder at /w/x/t, it opens /w/x/t and /w/x and stops at /w.
    for (QString folder = t.path(); folder != QFileInfo(QString::fromLocal8Bit(qgetenv("QUENVARD_WORLD"))).path();
         folder = QFileInfo(folder).path()) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0) << folder.toStdString();
        opened << folder;
        // Without a world there is no folder to stop at, so only the temp folder itself is opened.
        if (qgetenv("QUENVARD_WORLD").isEmpty()) break;
    }
    ASSERT_EQ(::chmod(QFile::encodeName(t.file("open")).constData(), 0755), 0);

    // The position here is the ENTRY number in the child's output. Row 3 is a folder: its name
    // exists, but it is no file and so counts as missing.
    const QStringList paths{privateBait, listedBait, t.file("list-only/gone.docx"), t.file("list-only/sub"),
                            openBait, t.file("open/gone.docx")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPathsVariable, paths.join('\n'));
    environment.insert("XDG_RUNTIME_DIR", "/nonexistent");
    // Runs this same test program again under the spare uid. The group is changed and the extra
    // groups dropped too, or root's groups could still grant access.
    const auto run = testing_support::runProgram(
        setpriv,
        {"--reuid=" + QString(kSpareUid), "--regid=" + QString(kSpareUid), "--clear-groups", "--",
         QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + kChildCase},
        environment);
    // Closed again before the first assertion on the run, since a failed ASSERT returns at once
    // and would leave the folders passable.
    for (const QString& folder : opened) ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    // Drops what gtest itself prints in the child.
    QStringList lines;
    for (const QString& line : run.out.split('\n'))
        if (line.startsWith("ROUND ")) lines << line;
    const QString note = "NOTE " + watch::cannotTellLine(privateBait);
    // The note comes in round 1 only: in round 2 row 0 still cannot be told, but it has been named
    // already.
    EXPECT_EQ(lines, QStringList({"ROUND 1 ENTRY 0 cannot-tell", "ROUND 1 ENTRY 1 present", "ROUND 1 ENTRY 2 missing",
                                  "ROUND 1 ENTRY 3 missing", "ROUND 1 ENTRY 4 present", "ROUND 1 ENTRY 5 missing",
                                  "ROUND 1 " + note, "ROUND 2 ENTRY 0 cannot-tell", "ROUND 2 ENTRY 1 present",
                                  "ROUND 2 ENTRY 2 missing", "ROUND 2 ENTRY 3 missing", "ROUND 2 ENTRY 4 present",
                                  "ROUND 2 ENTRY 5 missing"}))
        << run.out.toStdString() << run.err.toStdString();
}

TEST(CannotTellNotes, EachFileIsNamedOnceWhileItStaysSoAndAgainWhenItComesBack)
{
    // Each result below is written as {missing, cannotTell}, both as row indexes into these
    // entries.
    const auto entries = entriesOf({"/a/one", "/b/two", "/c/three"});
    watch::CannotTellNotes notes;
    using watch::cannotTellLine;
    EXPECT_EQ(notes.update({{}, {0, 2}}, entries), QStringList({cannotTellLine("/a/one"), cannotTellLine("/c/three")}));
    EXPECT_EQ(notes.update({{}, {0, 2}}, entries), QStringList());
    EXPECT_EQ(notes.update({{1}, {0}}, entries), QStringList());  // told meanwhile: three may be named again
    // Row 0 has stayed untold throughout and is not repeated; row 1 is new, and row 2 was
    // forgotten in the step before, so both are named.
    EXPECT_EQ(notes.update({{}, {0, 1, 2}}, entries), QStringList({cannotTellLine("/b/two"), cannotTellLine("/c/three")}));
    // An empty result means every file could be told, which forgets all the names; row 0 is
    // therefore named again next.
    EXPECT_EQ(notes.update({}, entries), QStringList());
    EXPECT_EQ(notes.update({{}, {0}}, entries), QStringList({cannotTellLine("/a/one")}));
}

}  // namespace
