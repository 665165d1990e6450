// The service beside real ways of saving a bait: none of them ends in a
// power-off or leaves its saver stopped, and the file a save wrote stays a
// bait. And the ways around the hold an encryptor might take: renaming the
// bait folder's parent first.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "guard_fixture.h"
#include "support/temp_world.h"

namespace guard_testing {
namespace {

using guardlink::Culprit;
using testing_support::recordLines;


struct SaveCase {
    const char* name;
    // The saving program's arguments, from the bait and two other files of
    // the user's it may read.
    std::function<QStringList(const QString& bait, const QString& other1, const QString& other2)> arguments;
    QString program = GUARD_ACTOR;
    QByteArray saved = "the saved text";
};

const std::vector<SaveCase> kSaves = {
    {"RenameAwayWriteAnewAfter50ms", [](const QString& bait, const QString&, const QString&) {
         return QStringList{"save", bait, "the saved text", "50"};
     }},
    {"RenameAwayWriteAnewAfter100ms", [](const QString& bait, const QString&, const QString&) {
         return QStringList{"save", bait, "the saved text", "100"};
     }},
    {"RenameAwayWriteAnewAfter200ms", [](const QString& bait, const QString&, const QString&) {
         return QStringList{"save", bait, "the saved text", "200"};
     }},
    {"RenameAwayReadTwoOtherFilesWriteAnew", [](const QString& bait, const QString& one, const QString& two) {
         return QStringList{"save", bait, "the saved text", "50", one, two};
     }},
    {"AtomicReplace", [](const QString& bait, const QString&, const QString&) {
         return QStringList{"replace", bait, "the saved text"};
     }},
    {"MoveAwayAndBackFromAShell",
     [](const QString& bait, const QString&, const QString&) {
         return QStringList{"-c", "mv \"$0\" \"$0.bak\" && mv \"$0.bak\" \"$0\"", bait};
     },
     "/bin/sh", QByteArray(512, 'x')},
};

class GuardSaveTest : public GuardTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(GuardSaveTest, ASaveGoesFreeAndItsFileStaysTheBait)
{
    const QString folder = makeFolder(kFiles);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    const SaveCase& save = GetParam();
    Actor saver(save.arguments(bait, folder + "/" + fileName(1), folder + "/" + fileName(2)),
                ActorOptions::running(save.program));
    EXPECT_EQ(saver.waitForExit(5000), 0) << guard_->errors().toStdString();
    QFile saved(bait);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), save.saved);
    Culprit culprit;
    EXPECT_FALSE(waitForCulprit(*monitor, culprit, 800)) << guard_->errors().toStdString();
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());

    // The file the save left is watched like the one before it.
    Actor encryptor({"encrypt", folder});
    ASSERT_TRUE(waitForCulprit(*monitor, culprit)) << guard_->errors().toStdString();
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    EXPECT_LE(lockedAfter(folder, kBait), kHandful);
}

void PrintTo(const SaveCase& save, std::ostream* out) { *out << save.name; }

INSTANTIATE_TEST_SUITE_P(Saves, GuardSaveTest, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// Renaming a folder above the bait folder takes the bait away as surely as
// renaming the bait: the taker is held as it goes on.
TEST_F(GuardTest, AnEncryptorThatRenamesTheBaitFoldersParentFirstIsHeld)
{
    const QString made = makeFolder(kFiles);
    const QString parent = world_.mkdir(QStringLiteral("parent"));
    const QString name = QFileInfo(made).fileName();
    ASSERT_TRUE(QDir().rename(made, parent + "/" + name));
    const QString folder = parent + "/" + name;
    auto monitor = connectMonitor({folder + "/" + fileName(kBait)});

    Actor encryptor({"encrypt-moved", parent, name});
    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit)) << guard_->errors().toStdString();
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    EXPECT_LE(lockedAfter(parent + ".moved/" + name, 0), kHandful) << guard_->errors().toStdString();

    // The hold of the file system ends though the folder it was taken
    // through is gone from its path: no mark of a whole file system is left
    // (the kernel lists one as "fanotify sdev:" among the group's marks).
    const auto holdsAFileSystem = [&] {
        const QString fds = QStringLiteral("/proc/%1/fdinfo").arg(guard_->pid());
        for (const QString& fd : QDir(fds).entryList(QDir::Files)) {
            QFile info(fds + "/" + fd);
            if (info.open(QIODevice::ReadOnly) && info.readAll().contains("fanotify sdev:")) return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsAFileSystem(); }, 3000));
}

}  // namespace
}  // namespace guard_testing
