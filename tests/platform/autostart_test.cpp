/*
 * Checks the desktop entry that starts the monitor at login: where it is written, how the
 * program's path is escaped in it, which programs may be entered, and which paths are refused. The
 * tests that write go to the folder named by QUENVARD_AUTOSTART_DIR and share one entry path
 * there, so a test that expects no entry must remove an earlier one first.
 */
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/autostart.h"
#include "support/temp_world.h"

TEST(Autostart, EntryGoesToTheConfiguredFolder)
{
    ASSERT_FALSE(qgetenv("QUENVARD_AUTOSTART_DIR").isEmpty()) << "tests run in their own world";
    ASSERT_TRUE(platform::writeAutostartEntry(QStringLiteral("/opt/quenvard/quenvard-monitor")));
    QFile entry(platform::autostartEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(platform::autostartEntryPath().startsWith(QString::fromLocal8Bit(qgetenv("QUENVARD_AUTOSTART_DIR"))));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/quenvard/quenvard-monitor\"\n"));
    EXPECT_TRUE(text.contains("\nTryExec=/opt/quenvard/quenvard-monitor\n"));
}

TEST(Autostart, PathsWithBlanksQuotesAndPercentStayOneArgument)
{
    struct Case {
        QString path;
        QString exec;
        QString tryExec;  // a plain path: only the backslash is escaped
    };
    // Exec is escaped twice: once for the quoted argument, then again as a string value, which
    // doubles each backslash. So a quote becomes \" and then \\", and one backslash becomes two
    // and then four. A percent sign is doubled because it starts a field code in Exec. TryExec is
    // a plain string, so there one backslash becomes two and the rest stays as it is.
    const Case cases[] = {
        {"/opt/my tools/monitor", "Exec=\"/opt/my tools/monitor\"", "TryExec=/opt/my tools/monitor"},
        {"/opt/a\"b/monitor", "Exec=\"/opt/a\\\\\"b/monitor\"", "TryExec=/opt/a\"b/monitor"},
        {"/opt/$HOME/`x`", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`\"", "TryExec=/opt/$HOME/`x`"},
        {"/opt/100%/m", "Exec=\"/opt/100%%/m\"", "TryExec=/opt/100%/m"},
        {"/opt/back\\slash", "Exec=\"/opt/back\\\\\\\\slash\"", "TryExec=/opt/back\\\\slash"},
    };
    for (const Case& c : cases) {
        const QString text = platform::autostartEntryText(c.path);
        EXPECT_TRUE(text.contains("\n" + c.exec + "\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\n" + c.tryExec + "\n")) << text.toStdString();
    }
}

TEST(Autostart, OnlyTheInstalledProgramIsStartedAtLogin)
{
    testing_support::TempFolder folder;
    const QString bin = folder.mkdir("usr/local/bin");
    // Creates the file and returns its path, so the table below can build its files in place.
    // write() wants a path relative to the folder, hence the cut. Only root can give a file to
    // another user; otherwise the owner argument has no effect.
    auto program = [&](const QString& path, mode_t mode, uid_t owner) {
        folder.write(path.mid(folder.path().size() + 1), "program");
        ::chmod(QFile::encodeName(path).constData(), mode);
        if (geteuid() == 0) ::chown(QFile::encodeName(path).constData(), owner, 0);
        return path;
    };
    struct Case {
        const char* what;
        QString executable;
        const char* refusal;  // part of the reason, or nullptr: allowed
    };
    // Without root the files belong to the user running the test, who could change them, so even
    // the properly placed program is refused.
    const bool root = geteuid() == 0;
    const Case cases[] = {
        {"a build elsewhere", program(folder.file("build/quenvard-monitor"), 0755, 0), "is not the installed program"},
        {"the install folder's program, changeable by its group", program(bin + "/group-writable", 0775, 0),
         "can be changed"},
        {"the install folder's program, owned by a user", program(bin + "/users", 0755, 1000), "can be changed"},
        {"the installed program", program(bin + "/quenvard-monitor", 0755, 0), root ? nullptr : "can be changed"},
        {"a link in the install folder", bin + "/link", "is not a plain file"},
    };
    // The link's target was created while the table was built, and the link must exist before the
    // loop asks about it.
    QFile::link(bin + "/quenvard-monitor", bin + "/link");
    for (const Case& c : cases) {
        const QString refusal = platform::autostartRefusal(c.executable, bin);
        if (c.refusal) {
            EXPECT_TRUE(refusal.contains(c.refusal)) << c.what << ": " << refusal.toStdString();
        } else {
            EXPECT_EQ(refusal, QString()) << c.what;
        }
    }
}

TEST(Autostart, APathWithALineBreakIsRefusedAndNoEntryIsWritten)
{
    // An entry left by an earlier test would make the check for a missing file fail.
    QFile::remove(platform::autostartEntryPath());
    // A line feed would start a second line in the entry; a carriage return and an escape
    // character are refused as well.
    for (const QString& path : {QStringLiteral("/opt/a\n/usr/bin/other"), QStringLiteral("/opt/a\r/m"),
                                QStringLiteral("/opt/\x1b[2J/m")}) {
        try {
            platform::writeAutostartEntry(path);
            ADD_FAILURE() << "written for " << path.toStdString();
        } catch (const platform::AutostartError& error) {
            EXPECT_NE(std::string(error.what()).find("no autostart entry is written"), std::string::npos);
        }
        EXPECT_FALSE(QFile::exists(platform::autostartEntryPath()));
    }
}
