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

TEST(FileExists, PresentExactlyForExistingNonDirectoriesAfterLinks)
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
        bool present;
    };
    const std::vector<Case> cases = {
        {QFile::encodeName(file), true},
        {QFile::encodeName(t.file("empty.txt")), true},
        {QFile::encodeName(t.file("link-to-file")), true},
        {QFile::encodeName(t.file("pipe")), true},
        {QFile::encodeName(t.file("folder")), false},
        {QFile::encodeName(t.file("link-to-folder")), false},
        {QFile::encodeName(t.file("dangling")), false},
        {QFile::encodeName(t.file("loop-a")), false},
        {QFile::encodeName(t.file("missing.docx")), false},
        {QFile::encodeName(file + "/inside"), false},
        {QFile::encodeName(t.file(QString(300, 'x'))), false},
        {QByteArray(), false},
        {QFile::encodeName(file) + QByteArray("\0tail", 5), false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::fileExists(c.path), c.present) << c.path.toStdString();

    // One check tests them in a row, sharing each folder it opens: the same answers.
    std::vector<Case> inARow = cases;
    inARow.push_back({QFile::encodeName(t.file("no-such-folder/bait.docx")), false});
    inARow.push_back({QFile::encodeName(file), true});
    platform::ExistenceTester tester;
    for (const Case& c : inARow) EXPECT_EQ(tester.exists(c.path), c.present) << "in a row: " << c.path.toStdString();
}

TEST(FileExists, ALongRunInOneFolderGivesTheSameAnswersAsOneByOne)
{
    TempFolder t;
    std::vector<std::pair<QByteArray, bool>> run;
    for (int i = 0; i < 2 * platform::ExistenceTester::kTestsBeforeListing; ++i)
        run.push_back({QFile::encodeName(t.write(QStringLiteral("f%1.pdf").arg(i))), true});
    const QString target = t.write("target.docx");
    t.mkdir("sub");
    QFile::link(target, t.file("link-to-file"));
    QFile::link(t.file("sub"), t.file("link-to-folder"));
    QFile::link(t.file("gone"), t.file("dangling"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("pipe")).constData(), 0600), 0);
    const std::pair<const char*, bool> specials[] = {
        {"target.docx", true}, {"link-to-file", true}, {"pipe", true},     {"sub", false},
        {"link-to-folder", false}, {"dangling", false}, {"never-there.doc", false}, {".", false},
    };
    for (const auto& [name, present] : specials) run.push_back({QFile::encodeName(t.file(name)), present});

    platform::ExistenceTester tester;
    for (const auto& [path, present] : run) {
        EXPECT_EQ(platform::fileExists(path), present) << path.toStdString();
        EXPECT_EQ(tester.exists(path), present) << "in a run: " << path.toStdString();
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
