// The existence test of the watch cycle against real entries of the file
// system.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_exists.h"
#include "support/temp_world.h"

namespace {

using testing_support::TempFolder;

using platform::Existence;
constexpr Existence P = Existence::Present;
constexpr Existence M = Existence::Missing;
constexpr Existence C = Existence::CannotTell;

TEST(FileExists, PresentForPlainFilesMissingOnlyForNoEntryNotAFolderOrAnotherKind)
{
    TempFolder t;
    const QString file = t.write("bait.docx");
    t.mkdir("folder");
    QFile::link(file, t.file("link-to-file"));
    QFile::link(t.file("folder"), t.file("link-to-folder"));
    QFile::link(t.file("gone"), t.file("dangling"));
    QFile::link(t.file("loop-b"), t.file("loop-a"));
    QFile::link(t.file("loop-a"), t.file("loop-b"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("pipe")).constData(), 0600), 0);
    QFile empty(t.file("empty.txt"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    struct Case {
        QByteArray path;
        Existence existence;
    };
    const std::vector<Case> cases = {
        {QFile::encodeName(file), P},
        {QFile::encodeName(t.file("empty.txt")), P},
        {QFile::encodeName(t.file("link-to-file")), P},
        {QFile::encodeName(t.file("pipe")), M},  // another kind of entry where the file was
        {QFile::encodeName(t.file("folder")), M},
        {QFile::encodeName(t.file("link-to-folder")), M},
        {QFile::encodeName(t.file("dangling")), M},
        {QFile::encodeName(t.file("missing.docx")), M},
        {QFile::encodeName(file + "/inside"), M},
        {QFile::encodeName(t.file(QString(300, 'x'))), M},  // cannot be named, and its folder's listing lacks it
        {QByteArray(), M},
        {QFile::encodeName(t.file("loop-a")), C},  // a link that leads nowhere a look can end
        {QFile::encodeName(file) + QByteArray("\0tail", 5), C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fileExistence(c.path), c.existence) << c.path.toStdString();
        EXPECT_EQ(platform::fileExists(c.path), c.existence != M) << c.path.toStdString();
    }

    // One check tests them in a row, sharing each folder it opens: the same answers.
    std::vector<Case> inARow = cases;
    inARow.push_back({QFile::encodeName(t.file("no-such-folder/bait.docx")), M});
    inARow.push_back({QFile::encodeName(file), P});
    platform::ExistenceTester tester;
    for (const Case& c : inARow)
        EXPECT_EQ(tester.existence(c.path), c.existence) << "in a row: " << c.path.toStdString();
}

TEST(FileExists, ALongRunInOneFolderGivesTheSameAnswersAsOneByOne)
{
    TempFolder t;
    std::vector<std::pair<QByteArray, Existence>> run;
    for (int i = 0; i < 2 * platform::ExistenceTester::kTestsBeforeListing; ++i)
        run.push_back({QFile::encodeName(t.write(QStringLiteral("f%1.pdf").arg(i))), P});
    const QString target = t.write("target.docx");
    t.mkdir("sub");
    QFile::link(target, t.file("link-to-file"));
    QFile::link(t.file("sub"), t.file("link-to-folder"));
    QFile::link(t.file("gone"), t.file("dangling"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("pipe")).constData(), 0600), 0);
    QFile::link(t.file("loop-b"), t.file("loop-a"));
    QFile::link(t.file("loop-a"), t.file("loop-b"));
    const std::pair<const char*, Existence> specials[] = {
        {"target.docx", P},    {"link-to-file", P}, {"pipe", M},            {"sub", M}, {"link-to-folder", M},
        {"dangling", M},       {"never-there.doc", M}, {".", M},            {"loop-a", C},
    };
    for (const auto& [name, present] : specials) run.push_back({QFile::encodeName(t.file(name)), present});

    platform::ExistenceTester tester;
    for (const auto& [path, existence] : run) {
        EXPECT_EQ(platform::fileExistence(path), existence) << path.toStdString();
        EXPECT_EQ(tester.existence(path), existence) << "in a run: " << path.toStdString();
    }
    // A file that appears after the folder was listed is found by its name.
    const QString late = t.write("late.pdf");
    EXPECT_TRUE(tester.exists(QFile::encodeName(late)));
}

TEST(FileExists, ATestNeverOpensTheWatchedFile)
{
    // A file nobody may read is still present: the test looks at the entry,
    // not at the content.
    TempFolder t;
    const QString file = t.write("locked.docx");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions()));
    EXPECT_TRUE(platform::fileExists(QFile::encodeName(file)));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace
