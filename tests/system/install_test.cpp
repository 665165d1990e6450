// make install and make uninstall into a staged root (DESTDIR): what each
// puts where, with which rights, and what uninstall leaves behind.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/autostart.h"
#include "support/temp_world.h"
#include "system/staged_root.h"

namespace {

using testing_support::TempFolder;

using namespace install_testing;

class StagedInstall : public ::testing::Test {
protected:
    testing_support::ProcessResult run(const char* script)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DESTDIR", root);
        environment.insert("GROUP", group);
        environment.insert("PREFIX", "/usr/local");
        environment.insert("BUILD_DIR", QUENVARD_BINARY_DIR);
        return testing_support::runProgram("sh", {QStringLiteral(QUENVARD_SOURCE_DIR "/scripts/") + script}, environment,
                                           60000);
    }
    QStringList files() const { return filesUnder(root); }
    QString at(const QString& path) const { return root + path; }
    Rights expect(const char* mode, bool groupOwned = false) const { return stagedRights(mode, group, groupOwned); }

    TempFolder folder;
    QString root = folder.mkdir("root");
    QString group = stagingGroup();
    const QString store = "/var/lib/quenvard-monitor";
};

TEST_F(StagedInstall, EachFileGoesInPlaceWithItsRights)
{
    const auto result = run("install.sh");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    struct Expected {
        QString path;
        Rights rights;
    };
    const Expected expected[] = {
        {"/usr/local/bin/quenvard-monitor", expect("755")},
        {"/usr/local/bin/quenvard-reg", expect("755")},
        {store, expect("3770", true)},
        {store + "/registry.db", expect("660", true)},
        {"/etc/xdg/autostart/quenvard-monitor.desktop", expect("644")},
        {"/etc/systemd/system/quenvard-poweroff.service", expect("644")},
        {"/etc/polkit-1/rules.d/50-quenvard-poweroff.rules", expect("644")},
        {"/etc/sysctl.d/60-quenvard-ping.conf", expect("644")},
        {"/usr/local/sbin/quenvard-guardd", expect("755")},
        {"/etc/systemd/system/quenvard-guardd.service", expect("644")},
    };
    for (const Expected& e : expected) EXPECT_EQ(rightsOf(at(e.path)), e.rights) << e.path.toStdString();
    EXPECT_EQ(files().size(), static_cast<qsizetype>(std::size(expected) - 1));  // all but the folder

    // No capability on the program: ping goes through the group's datagram sockets.
    EXPECT_EQ(::getxattr(QFile::encodeName(at("/usr/local/bin/quenvard-monitor")).constData(), "security.capability",
                         nullptr, 0),
              -1);
    const QString gid = QString::number(getgrnam(group.toLocal8Bit().constData())->gr_gid);
    EXPECT_TRUE(readAll(at("/etc/sysctl.d/60-quenvard-ping.conf")).contains("net.ipv4.ping_group_range = " + gid + " " + gid));
    EXPECT_TRUE(readAll(at("/etc/polkit-1/rules.d/50-quenvard-poweroff.rules")).contains("isInGroup(\"" + group + "\")"));
    EXPECT_TRUE(readAll(at("/etc/xdg/autostart/quenvard-monitor.desktop")).contains("\nExec=\"/usr/local/bin/quenvard-monitor\"\n"));
    EXPECT_TRUE(readAll(at("/etc/xdg/autostart/quenvard-monitor.desktop")).contains("\nTryExec=/usr/local/bin/quenvard-monitor\n"));
}

// The autostart entry has one template (dist/autostart): the installed entry
// is the very text the installed program writes for itself.
TEST_F(StagedInstall, TheInstalledAutostartEntryIsTheOneTheProgramWrites)
{
    ASSERT_EQ(run("install.sh").exitCode, 0);
    EXPECT_EQ(readAll(at("/etc/xdg/autostart/quenvard-monitor.desktop")),
              platform::autostartEntryText("/usr/local/bin/quenvard-monitor"));
}

// cmake --install of the build puts in place every file make install's file
// steps do, the same, and besides them the manual pages and alert rules; the
// store and the ping range, which need the machine's group, stay with
// make install.
TEST_F(StagedInstall, CmakeInstallPutsTheFileStepsFilesInPlace)
{
    ASSERT_EQ(run("install.sh").exitCode, 0);
    const QString cmakeRoot = folder.mkdir("cmake-root");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", cmakeRoot);
    environment.insert("GROUP", group);
    const auto result = testing_support::runProgram(
        "cmake", {"--install", QUENVARD_BINARY_DIR, "--prefix", "/usr/local"}, environment, 60000);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const QStringList byCmake = filesUnder(cmakeRoot);
    const QStringList extras = {"/usr/local/share/man/man1/quenvard-monitor.1", "/usr/local/share/man/man8/quenvard-guardd.8",
                                "/usr/local/share/man/man8/quenvard-reg.8",
                                "/usr/local/share/quenvard-monitor/prometheus/quenvard-monitor.rules.yml"};
    for (const QString& path : extras) EXPECT_TRUE(byCmake.contains(path)) << path.toStdString();
    for (const QString& path : files()) {
        if (path.startsWith(store) || path == "/etc/sysctl.d/60-quenvard-ping.conf") continue;
        ASSERT_TRUE(byCmake.contains(path)) << path.toStdString();
        EXPECT_EQ(rightsOf(cmakeRoot + path).mode, rightsOf(at(path)).mode) << path.toStdString();
        QFile ours(cmakeRoot + path), theirs(at(path));
        ASSERT_TRUE(ours.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ours.readAll() == theirs.readAll()) << path.toStdString();
    }
    EXPECT_EQ(byCmake.size(), files().size() - 2 + extras.size());  // all but the store and the ping range
}

TEST_F(StagedInstall, AnExistingStoreIsRepairedAndItsContentKept)
{
    QDir().mkpath(at(store));
    const QString db = at(store + "/registry.db");
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES('flag');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    int keep = 1;
    sqlite3_file_control(handle, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    sqlite3_close(handle);
    for (const QString& path : {at(store), db, db + "-wal", db + "-shm"}) {
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        ::chmod(QFile::encodeName(path).constData(), path == at(store) ? 0755 : 0644);
    }
    const QByteArray before = testing_support::folderSnapshot(at(store));

    const auto result = run("install.sh");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(rightsOf(at(store)), expect("3770", true));
    for (const QString& path : {db, db + "-wal", db + "-shm"}) EXPECT_EQ(rightsOf(path), expect("660", true)) << path.toStdString();
    EXPECT_EQ(testing_support::folderSnapshot(at(store)), before);
}

TEST_F(StagedInstall, ALinkedStoreIsRefusedAndItsTargetLeftAlone)
{
    const QString target = folder.write("elsewhere.db", "someone else's file");
    ::chmod(QFile::encodeName(target).constData(), 0644);
    QDir().mkpath(at(store));
    ASSERT_TRUE(QFile::link(target, at(store + "/registry.db")));
    const auto result = run("install.sh");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("symbolic link")) << result.err.toStdString();
    EXPECT_EQ(readAll(target), "someone else's file");
    EXPECT_EQ(rightsOf(target).mode, "644");
}

// A member who owns a log file of the store can swap in a link between any
// look at it and a change by name: the repair changes the file it opened,
// without following links, and only a plain file with one name. A hard
// link to another file (the look for symbolic links cannot see one) is
// refused and its target left as it was.
TEST_F(StagedInstall, AHardLinkedStoreFileIsRefusedAndItsTargetLeftAlone)
{
    const QString target = folder.write("elsewhere.db", "a file of root's");
    ::chmod(QFile::encodeName(target).constData(), 0600);
    QDir().mkpath(at(store));
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(at(store + "/registry.db-wal")).constData()), 0);
    const auto result = run("install.sh");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("not a plain file with one name")) << result.err.toStdString();
    EXPECT_EQ(readAll(target), "a file of root's");
    EXPECT_EQ(rightsOf(target).mode, "600");
}

TEST_F(StagedInstall, UninstallRemovesAllButTheStoreAndSaysSo)
{
    ASSERT_EQ(run("install.sh").exitCode, 0);
    const auto result = run("uninstall.sh");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(files(), QStringList{store + "/registry.db"});
    EXPECT_EQ(rightsOf(at(store)), expect("3770", true));
    EXPECT_TRUE(result.out.contains("Kept the store")) << result.out.toStdString();
    // Run again, it changes nothing and still succeeds.
    EXPECT_EQ(run("uninstall.sh").exitCode, 0);
    EXPECT_EQ(files(), QStringList{store + "/registry.db"});
}

}  // namespace
