// The manual pages are built, and the monitor's page names every setting
// the program reads, so a new one cannot be left out of it.

#include <QFile>
#include <gtest/gtest.h>
#include <variant>

#include "platform/environment_settings.h"

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ManualPages, BuiltFromTheirSources)
{
    for (const char* page : {"quenvard-monitor.1", "quenvard-reg.8", "quenvard-guardd.8"}) {
        const QString built = readText(QStringLiteral(QUENVARD_BINARY_DIR "/man/") + page);
        EXPECT_TRUE(built.contains(".TH ")) << page;  // a roff page with its title line
        EXPECT_TRUE(built.contains("EXIT STATUS")) << page;
    }
}

TEST(ManualPages, TheMonitorsPageNamesEverySetting)
{
    const QString page = readText(QStringLiteral(QUENVARD_SOURCE_DIR "/doc/man/quenvard-monitor.1.scd"));
    ASSERT_FALSE(page.isEmpty());
    for (const platform::AnySetting& setting : platform::allSettings()) {
        const char* name = std::visit([](const auto& s) { return s.name; }, setting);
        EXPECT_TRUE(page.contains(QString::fromLatin1(name) + "*")) << name;
    }
}

}  // namespace
