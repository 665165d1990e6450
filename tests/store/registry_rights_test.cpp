// Who may reach the store: the rights a new store, its folder and its journal
// files get, and the stores root refuses to open.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/registry.h"
#include "support/temp_world.h"

using store::Registry;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\WOW6432Node\\Quenvard Monitor");

struct Rights {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

Rights rightsOf(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {0, 0, 0};
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// A umask that would leave a new file readable by everyone.
class StoreRights : public ::testing::Test {
protected:
    void SetUp() override { savedMask = ::umask(022); }
    void TearDown() override { ::umask(savedMask); }

    void writeFlag(const QString& store)
    {
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kKey, true)) << registry.lastError().toStdString();
        registry.writeString("Infected", "flag");
        // The log files exist while a connection is open and stay after it.
        for (const char* suffix : {"-wal", "-shm"}) {
            ASSERT_TRUE(QFile::exists(store + suffix)) << suffix;
        }
    }

    mode_t savedMask = 0;
    testing_support::TempFolder folder;
};

TEST_F(StoreRights, ANewStoreIsPrivateToItsOwnerAndSoAreItsJournalFiles)
{
    const QString store = folder.file("state/quenvard-monitor/registry.db");
    writeFlag(store);
    EXPECT_EQ(rightsOf(folder.file("state/quenvard-monitor")).mode, 0700u);
    for (const QString& file : {store, store + "-wal", store + "-shm"}) {
        EXPECT_EQ(rightsOf(file).mode, 0600u) << file.toStdString();
    }
}

TEST_F(StoreRights, InASharedFolderTheStoreAndItsJournalFilesBelongToTheFoldersGroup)
{
    const QString shared = folder.mkdir("shared");
    const QByteArray path = QFile::encodeName(shared);
    // The group of the folder, handed on (setgid); as root, a group that is
    // not root's own, to see it come from the folder.
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(path.constData(), 0, 65534), 0);
    }
    ASSERT_EQ(::chmod(path.constData(), 03770), 0);
    const gid_t group = rightsOf(shared).group;
    const QString store = shared + "/registry.db";
    writeFlag(store);
    for (const QString& file : {store, store + "-wal", store + "-shm"}) {
        EXPECT_EQ(rightsOf(file).mode, 0660u) << file.toStdString();
        EXPECT_EQ(rightsOf(file).group, group) << file.toStdString();
    }
}

TEST_F(StoreRights, TheUsersOwnStoreFromBeforeIsClosedToOthers)
{
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(folder.file("state")));
    const QString store = folder.write("state/quenvard-monitor/registry.db", QByteArray());
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file("state/quenvard-monitor")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0644), 0);
    // Named explicitly: as root the default store would be the machine's.
    Registry registry(store);
    EXPECT_TRUE(registry.openKey(kKey, true)) << registry.lastError().toStdString();
    qputenv("XDG_STATE_HOME", savedState);
    EXPECT_EQ(rightsOf(folder.file("state/quenvard-monitor")).mode, 0700u);
    EXPECT_EQ(rightsOf(store).mode, 0600u);
}

TEST_F(StoreRights, RootRefusesALinkedStoreAndOneItDoesNotOwn)
{
    const QString target = folder.write("target.db", "untouched");
    const QString link = folder.file("link.db");
    ASSERT_TRUE(QFile::link(target, link));
    // A file of our own is someone else's for root unless we are root; as
    // root, hand it to another user.
    const QString foreign = folder.write("foreign.db", QByteArray());
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    EXPECT_NE(store::storeRefusal(link, 0).indexOf("symbolic link"), -1);
    EXPECT_NE(store::storeRefusal(foreign, 0).indexOf("belongs to user"), -1);
    EXPECT_EQ(store::storeRefusal(folder.file("missing.db"), 0), QString());
    // Any other user is bound by the file's rights only.
    EXPECT_EQ(store::storeRefusal(link, 1000), QString());

    if (geteuid() != 0) GTEST_SKIP() << "the end-to-end part needs root";
    const QString owned = folder.file("owned.db");
    EXPECT_EQ(store::storeRefusal(owned, 0), QString());
    for (const QString& store : {link, foreign}) {
        Registry registry(store);
        EXPECT_FALSE(registry.openKey(kKey, true)) << store.toStdString();
        EXPECT_TRUE(registry.lastError().startsWith("refusing the store")) << registry.lastError().toStdString();
    }
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "untouched");
    EXPECT_EQ(QFileInfo(foreign).size(), 0);

    // The outside editor says why and changes nothing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUENVARD_STORE", link);
    const auto result = testing_support::runProgram(testing_support::builtProgram("quenvard-reg"),
                                                    {"query", "HKLM\\" + kKey}, environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.indexOf("symbolic link"), -1) << result.err.toStdString();
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.readAll(), "untouched");
}

}  // namespace
