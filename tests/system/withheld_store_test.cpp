// A user outside the group of the machine-wide store is told at start, in
// the activity log, that the program runs on a store of the user's own and
// that the machine's infected flag is out of sight; a member and a machine
// without the store hear nothing of it.
//
// The built monitor runs as the spare user in a mount namespace of its own,
// with an empty tmpfs over /var/lib holding the machine-wide folder the case
// sets up: the machine's real store is never reached.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "store/registry.h"
#include "support/running_program.h"
#include "support/temp_world.h"
#include "support/world_environment.h"

namespace {

using testing_support::builtProgram;
using testing_support::RunningProgram;
using testing_support::TempFolder;

constexpr uid_t kSpareUid = 65534;
const QString kWithheldNote = QStringLiteral("存檔：本使用者不在群組 quenvard");
const QString kProtectionLine = QStringLiteral("防護：");  // start-up's last line

struct WithheldCase {
    const char* name;
    const char* setUp;  // shell commands run as root inside the namespace
    bool told;
    bool ownStore;  // the user's own store is the one in use
    const char* storeNote;  // what standard error says of the store in use
};

void PrintTo(const WithheldCase& c, std::ostream* os) { *os << c.name; }

class WithheldStore : public ::testing::TestWithParam<WithheldCase> {};

TEST_P(WithheldStore, IsToldAtStartExactlyWhenTheMachineStoreIsThereButNotUsable)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (geteuid() != 0 || setpriv.isEmpty() || unshare.isEmpty() ||
        testing_support::runProgram(unshare, {"-m", "true"}).exitCode != 0)
        GTEST_SKIP() << "needs root, setpriv and a mount namespace to act as another user";

    TempFolder t;
    // The spare user's own world: its runtime folder private to it.
    const QString home = t.mkdir("home");
    QProcessEnvironment environment = testing_support::worldEnvironment(home);
    environment.remove("QUENVARD_STORE");
    environment.insert("HOME", home);
    ASSERT_EQ(testing_support::runProgram("chown", {"-R", QString::number(kSpareUid), home}).exitCode, 0);
    // ...reachable through the test's folders, which list nothing to it.
    std::vector<std::pair<QByteArray, mode_t>> opened;
    for (QString folder = t.path(); folder != "/"; folder = QFileInfo(folder).path()) {
        const QByteArray path = QFile::encodeName(folder);
        struct stat info{};
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        if (info.st_mode & S_IXOTH) break;
        ASSERT_EQ(::chmod(path.constData(), (info.st_mode & 07777) | 0011), 0);
        opened.emplace_back(path, info.st_mode & 07777);
    }

    const QString script = QStringLiteral("mount -t tmpfs -o mode=0755 quenvard-test /var/lib && %1 && exec %2 "
                                          "--reuid=%3 --regid=%3 --clear-groups -- \"$0\"")
                               .arg(QString::fromUtf8(GetParam().setUp), setpriv)
                               .arg(kSpareUid);
    RunningProgram program(unshare, {"-m", "sh", "-c", script, builtProgram("quenvard-monitor")}, environment);
    ASSERT_TRUE(program.started());
    const bool startedUp = program.waitForOutput(kProtectionLine);
    for (const auto& [path, mode] : opened) ::chmod(path.constData(), mode);
    ASSERT_TRUE(startedUp) << program.output().toStdString() << program.errors().toStdString();

    const QString output = program.output();
    EXPECT_EQ(output.contains(kWithheldNote), GetParam().told) << output.toStdString();
    if (GetParam().told) {
        // Names both stores, said once.
        EXPECT_TRUE(output.contains(store::machineStoreFolder())) << output.toStdString();
        EXPECT_TRUE(output.contains(home + "/state/quenvard-monitor/registry.db")) << output.toStdString();
        EXPECT_EQ(output.count(kWithheldNote), 1);
    }
    EXPECT_EQ(QFile::exists(home + "/state/quenvard-monitor/registry.db"), GetParam().ownStore);
    // Standard error gives the log's reason, never another one.
    const QString errors = program.errors();
    EXPECT_TRUE(errors.contains(QString::fromUtf8(GetParam().storeNote))) << errors.toStdString();
    EXPECT_FALSE(errors.contains("not set up for this user")) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Machine, WithheldStore,
    ::testing::Values(
        // Installed: the folder is root's and its group's, the user is in neither.
        WithheldCase{"OutsideTheGroup", "mkdir -m 3770 /var/lib/quenvard-monitor", true, true,
                     "this user is not in the group quenvard, so the machine-wide store /var/lib/quenvard-monitor and "
                     "its infected flag are out of reach"},
        // A folder the user may write stands for a member of the group.
        WithheldCase{"Member", "mkdir -m 3777 /var/lib/quenvard-monitor", false, false,
                     "machine-wide store: /var/lib/quenvard-monitor/registry.db"},
        WithheldCase{"NotInstalled", "true", false, true,
                     "no machine-wide store is installed (/var/lib/quenvard-monitor does not exist)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
