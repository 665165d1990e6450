#include <QFile>
#include <gtest/gtest.h>

#include "platform/autostart.h"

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
}

TEST(Autostart, PathsWithBlanksQuotesAndPercentStayOneArgument)
{
    struct Case {
        QString path;
        QString exec;
    };
    const Case cases[] = {
        {"/opt/my tools/monitor", "Exec=\"/opt/my tools/monitor\""},
        {"/opt/a\"b/monitor", "Exec=\"/opt/a\\\\\"b/monitor\""},
        {"/opt/$HOME/`x`", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
        {"/opt/100%/m", "Exec=\"/opt/100%%/m\""},
        {"/opt/back\\slash", "Exec=\"/opt/back\\\\\\\\slash\""},
    };
    for (const Case& c : cases) {
        const QString text = platform::autostartEntryText(c.path);
        EXPECT_TRUE(text.contains("\n" + c.exec + "\n")) << text.toStdString();
    }
}
