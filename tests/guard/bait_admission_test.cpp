// Which paths a monitor may have the service watch, looked up with the
// listing user's own rights: a table of paths a user could hand the root
// service, on real files of another user, root and the listing user.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "guard/bait_admission.h"

namespace guard {
namespace {

constexpr uid_t kUser = 65534;  // nobody: a user with no rights of its own here
constexpr gid_t kUserGroup = 65534;

class BaitAdmissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
        ASSERT_TRUE(folder_.isValid());
        ::chmod(QFile::encodeName(folder_.path()).constData(), 0755);
        mine_ = make("mine.docx", kUser, 0600);
        roots_ = make("roots.docx", 0, 0644);
        QDir(folder_.path()).mkdir("closed");
        ::chmod(QFile::encodeName(path("closed")).constData(), 0700);
        make("closed/inside.docx", kUser, 0600);
        QDir(folder_.path()).mkdir("sub");
        make("sub/deep.docx", kUser, 0600);
        ::symlink(QFile::encodeName(mine_).constData(), QFile::encodeName(path("link.docx")).constData());
        ::symlink("sub", QFile::encodeName(path("linked-folder")).constData());
    }

    QString path(const QString& name) const { return folder_.path() + "/" + name; }
    QString make(const QString& name, uid_t owner, mode_t mode)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bait");
        file.close();
        const QByteArray native = QFile::encodeName(file.fileName());
        EXPECT_EQ(::chown(native.constData(), owner, owner == 0 ? 0 : kUserGroup), 0);
        ::chmod(native.constData(), mode);
        return file.fileName();
    }

    QTemporaryDir folder_{QStringLiteral("/tmp/quenvard-admission-XXXXXX")};
    QString mine_;
    QString roots_;
};

TEST_F(BaitAdmissionTest, TakesOnlyTheListingUsersOwnFilesOutsideTheSystem)
{
    struct Case {
        std::string path;
        uid_t peer;
        const char* reason;  // "" when admitted
    };
    const std::string base = folder_.path().toStdString();
    const std::vector<Case> cases = {
        {base + "/mine.docx", kUser, ""},
        {base + "/sub/deep.docx", kUser, ""},
        {base + "/roots.docx", 0, ""},
        {base + "/mine.docx", 0, ""},  // root may list any user's file
        {"a", kUser, "not an absolute, normal path"},
        {"", kUser, "not an absolute, normal path"},
        {"/", kUser, "not an absolute, normal path"},
        {base + "/sub/../mine.docx", kUser, "not an absolute, normal path"},
        {base + "//mine.docx", kUser, "not an absolute, normal path"},
        {base + "/./mine.docx", kUser, "not an absolute, normal path"},
        {base + "/mine.docx/", kUser, "not an absolute, normal path"},
        {"/" + std::string(5000, 'a'), kUser, "not an absolute, normal path"},
        {"/etc/passwd", kUser, "a file of the system"},
        {"/etc/passwd", 0, "a file of the system"},
        {"/usr/bin/env", 0, "a file of the system"},
        {"/var/lib/quenvard-monitor/registry.db", 0, "a file of the system"},
        {"/proc/1/environ", 0, "a file of the system"},
        {base + "/roots.docx", kUser, "another user's file"},
        {base + "/closed/inside.docx", kUser, "this user cannot reach it"},
        {base + "/missing.docx", kUser, "no such file"},
        {base + "/link.docx", kUser, "a symbolic link"},
        {base + "/linked-folder/deep.docx", kUser, "reached through a link"},
        {base + "/sub", kUser, "not a regular file"},
    };
    for (const Case& c : cases) {
        const PeerRights peer{::getpid(), c.peer, c.peer == 0 ? 0 : kUserGroup, {}};
        const Admission admission = admitBait(c.path, peer);
        EXPECT_EQ(admission.reason, c.reason) << c.path.substr(0, 80) << " for uid " << c.peer;
        if (admission.reason.empty()) EXPECT_EQ(admission.owner, c.path.find("roots") != std::string::npos ? 0u : kUser);
    }
    // The service's own rights are back after each look.
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
}

TEST(BaitAdmission, SystemTreesAndWhatLiesBelowThem)
{
    for (const char* path : {"/etc", "/etc/shadow", "/run/user/1000/x", "/boot/vmlinuz", "/var/lib/quenvard-monitor"})
        EXPECT_TRUE(inSystemTree(path)) << path;
    for (const char* path : {"/etcetera/x", "/home/u/etc/x", "/tmp/x", "/var/lib/other", "/srv/usr"})
        EXPECT_FALSE(inSystemTree(path)) << path;
}

}  // namespace
}  // namespace guard
