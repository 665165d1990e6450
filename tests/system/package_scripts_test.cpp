// The Debian package's maintainer scripts, run into a staged root as
// dpkg --root runs them (DPKG_ROOT): the store and its rights on the first
// configure, repaired and its content kept on an upgrade, and still there
// after removal and purge; the ping range goes with the package. And what
// debhelper adds to them for the units: the guard service started, the
// power-off unit never.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <grp.h>

#include "support/running_program.h"
#include "support/temp_world.h"
#include "system/staged_root.h"

namespace {

using testing_support::TempFolder;
using namespace install_testing;

const QString source = QStringLiteral(QUENVARD_SOURCE_DIR);
const QString store = "/var/lib/quenvard-monitor";
const QString dropIn = "/etc/sysctl.d/60-quenvard-ping.conf";

class PackageScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What the package ships under /usr/share, as debian/install lists it.
        const QStringList lines = readAll(source + "/debian/install").split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
            ASSERT_EQ(fields.size(), 2) << line.toStdString();
            const QString folderInRoot = root + "/" + fields[1];
            QDir().mkpath(folderInRoot);
            const QString from = source + "/" + fields[0];
            ASSERT_TRUE(QFile::copy(from, folderInRoot + "/" + QFileInfo(from).fileName())) << from.toStdString();
        }
    }
    testing_support::ProcessResult run(const char* script, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DESTDIR");
        environment.insert("DPKG_ROOT", root);
        environment.insert("GROUP", group);
        return testing_support::runProgram("sh", QStringList{source + "/debian/" + script} + arguments, environment, 60000);
    }
    QString at(const QString& path) const { return root + path; }
    void expectStoreRights()
    {
        EXPECT_EQ(rightsOf(at(store)), stagedRights("3770", group, true));
        EXPECT_EQ(rightsOf(at(store + "/registry.db")), stagedRights("660", group, true));
    }

    TempFolder folder;
    QString root = folder.mkdir("root");
    QString group = stagingGroup();
};

TEST_F(PackageScripts, InstallUpgradeRemoveAndPurgeKeepTheStore)
{
    auto result = run("postinst", {"configure"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    expectStoreRights();
    const QString gid = QString::number(getgrnam(group.toLocal8Bit().constData())->gr_gid);
    EXPECT_TRUE(readAll(at(dropIn)).contains("net.ipv4.ping_group_range = " + gid + " " + gid)) << readAll(at(dropIn)).toStdString();

    // A flag set meanwhile, and rights spoilt by hand: the upgrade repairs the
    // rights and leaves the content as it was.
    const QString db = at(store + "/registry.db");
    {
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the infected flag");
    }
    ::chmod(QFile::encodeName(db).constData(), 0644);
    ::chmod(QFile::encodeName(at(store)).constData(), 0755);
    const QByteArray before = testing_support::folderSnapshot(at(store));
    ASSERT_EQ(run("prerm", {"upgrade", "0.1.0"}).exitCode, 0);
    EXPECT_TRUE(QFile::exists(at(dropIn)));
    result = run("postinst", {"configure", "0.1.0"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    expectStoreRights();
    EXPECT_EQ(testing_support::folderSnapshot(at(store)), before);

    result = run("prerm", {"remove"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(at(dropIn)));
    EXPECT_TRUE(result.out.contains("Kept the store")) << result.out.toStdString();
    // dpkg now takes the package's own files away; postrm runs without them.
    ASSERT_TRUE(QDir(at("/usr")).removeRecursively());
    ASSERT_EQ(run("postrm", {"remove"}).exitCode, 0);
    result = run("postrm", {"purge"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("Kept the store")) << result.out.toStdString();

    EXPECT_EQ(filesUnder(root), QStringList{store + "/registry.db"});
    expectStoreRights();
    EXPECT_EQ(testing_support::folderSnapshot(at(store)), before);
}

// Removing the package cannot end a monitor running in a user's session:
// the prerm (and make uninstall) names it, here the built one in this
// test's world. A staged root has no processes of its own: nothing is said.
TEST(PackageRemoval, SaysWhichMonitorsStillRun)
{
    testing_support::RunningProgram monitor(testing_support::builtProgram("quenvard-monitor"), {});
    ASSERT_TRUE(monitor.waitForOutput(QStringLiteral(" 存檔取回成功"))) << monitor.errors().toStdString();
    const QString script = ". \"$0\" && say_what_is_left";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DESTDIR");
    auto result = testing_support::runProgram("sh", {"-c", script, source + "/scripts/install.d/common.inc"}, environment);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("Still running: quenvard-monitor, PID " + QString::number(monitor.pid()) + ", user "))
        << result.out.toStdString();

    environment.insert("DESTDIR", "/staged");
    result = testing_support::runProgram("sh", {"-c", script, source + "/scripts/install.d/common.inc"}, environment);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QString());
}

// The README's install line is the one that installs the package's
// dependencies too: dpkg -i alone leaves it unconfigured on a fresh machine.
TEST(PackageReadme, InstallsThePackageWithApt)
{
    const QString readme = readAll(source + "/README.md");
    EXPECT_TRUE(readme.contains("\nsudo apt install ./build-deb/quenvard-monitor_*.deb\n")) << "README install line";
    EXPECT_FALSE(readme.contains("dpkg -i")) << "README still names dpkg -i";
}

// Every step of make install reaches the package once: the ones that only
// put files in place in debian/rules, the ones that need the machine's group
// in the postinst. A new step missing from both would be missing from the
// package.
TEST(PackageSteps, EveryInstallStepIsRunOnceByThePackage)
{
    const QString rules = readAll(source + "/debian/rules");
    const QString postinst = readAll(source + "/debian/postinst");
    const QStringList steps = QDir(source + "/scripts/install.d").entryList({"[0-9][0-9]-*.sh"}, QDir::Files);
    ASSERT_FALSE(steps.isEmpty());
    for (QString step : steps) {
        step.chop(3);
        const QRegularExpression named("(?<![\\w-])" + QRegularExpression::escape(step) + "(?![\\w-])");
        const qsizetype inRules = rules.count(named), inPostinst = postinst.count(named);
        EXPECT_EQ(inRules + inPostinst, 1) << step.toStdString() << ": rules " << inRules << ", postinst " << inPostinst;
    }
}

// Starting the power-off unit powers the machine off, so the package must
// never start it: debhelper's own snippets, as debian/rules has them made for
// the two units the package ships, name the guard service only.
TEST(PackageUnits, OnlyTheGuardServiceIsEnabledAndStarted)
{
    TempFolder folder;
    const QString tree = folder.mkdir("tree");
    const QString units = tree + "/debian/quenvard-monitor/lib/systemd/system";
    ASSERT_TRUE(QDir().mkpath(units));
    for (const char* file : {"control", "changelog", "rules"})
        ASSERT_TRUE(QFile::copy(source + "/debian/" + file, tree + "/debian/" + file)) << file;
    ASSERT_TRUE(QFile::copy(source + "/dist/systemd/quenvard-guardd.service.in", units + "/quenvard-guardd.service"));
    ASSERT_TRUE(QFile::copy(source + "/dist/systemd/quenvard-poweroff.service", units + "/quenvard-poweroff.service"));

    const auto result = testing_support::runProgram("sh", {"-c", "cd \"$0\" && make -s -f debian/rules override_dh_installsystemd", tree},
                                                    QProcessEnvironment::systemEnvironment(), 60000);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    // Every snippet debhelper made, wherever this version of it keeps them.
    QString snippets;
    for (const QString& path : filesUnder(tree + "/debian")) {
        static const QStringList given = {"/control", "/changelog", "/rules"};
        if (given.contains(path) || path.startsWith("/quenvard-monitor/")) continue;
        snippets += "== " + path + "\n" + readAll(tree + "/debian" + path);
    }
    EXPECT_TRUE(snippets.contains(QRegularExpression("deb-systemd-helper[^\\n]* enable 'quenvard-guardd.service'")))
        << snippets.toStdString();
    EXPECT_TRUE(snippets.contains(QRegularExpression("deb-systemd-invoke [^\\n]* 'quenvard-guardd.service'")))
        << snippets.toStdString();
    EXPECT_FALSE(snippets.contains("quenvard-poweroff")) << snippets.toStdString();
}

}  // namespace
