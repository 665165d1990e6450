/*
 * Runs registry commands in-process by handing argument lists to runCommand and checking the exit
 * code, the output text and the error text it returns. Values added by one command are read back
 * by later query commands or directly through store::Registry, so the tests cover both the parsing
 * of arguments and what reaches the store. The commands within a test build on each other and must
 * keep their order.
 */
#include <gtest/gtest.h>

#include "reg/reg_command.h"
#include "store/registry.h"

using reg::runCommand;

namespace {

const QString kKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");

reg::CommandResult run(const QStringList& arguments) { return runCommand(arguments); }

TEST(RegCommand, AddQueryAndDeleteLikeTheWindowsTool)
{
    EXPECT_EQ(run({"add", kKey, "/v", "Mail-Host", "/d", "smtp.example.net"}).exitCode, 0);
    // The long root name and other letter case reach the same key as kKey: the query below lists
    // Count beside Mail-Host.
    EXPECT_EQ(run({"add", "HKEY_LOCAL_MACHINE\\software\\wow6432node\\quenvard monitor", "/v", "Count", "/t",
                   "REG_DWORD", "/d", "0x10", "/f"})
                  .exitCode,
              0);
    EXPECT_EQ(run({"add", kKey, "/v", "Body", "/d", "line1\r\nline2"}).exitCode, 0);

    const auto all = run({"query", kKey});
    EXPECT_EQ(all.exitCode, 0);
    // Values are listed in the order they were added, not by name. The line end inside Body is
    // printed as a visible \r\n, so each value keeps to one line.
    EXPECT_EQ(all.out, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Quenvard Monitor\n"
                                      "    Mail-Host    REG_SZ    smtp.example.net\n"
                                      "    Count    REG_DWORD    0x10\n"
                                      "    Body    REG_SZ    line1\\r\\nline2\n"));
    const auto one = run({"query", kKey, "/v", "mail-host"});
    EXPECT_TRUE(one.out.endsWith("    Mail-Host    REG_SZ    smtp.example.net\n")) << one.out.toStdString();

    EXPECT_EQ(run({"delete", kKey, "/v", "MAIL-HOST", "/f"}).exitCode, 0);
    EXPECT_EQ(run({"query", kKey, "/v", "Mail-Host"}).exitCode, 1);
}

TEST(RegCommand, DataAfterSlashDIsAlwaysData)
{
    // The argument after /d is taken whole, even when it looks like a switch.
    ASSERT_EQ(run({"add", kKey, "/v", "Quenvard 01", "/d", "/f"}).exitCode, 0);
    ASSERT_EQ(run({"add", kKey, "/v", "Quenvard 02", "/d", "/v"}).exitCode, 0);
    store::Registry registry;
    ASSERT_TRUE(registry.openKey("SOFTWARE\\WOW6432Node\\Quenvard Monitor", false));
    EXPECT_EQ(registry.readString("Quenvard 01"), "/f");
    EXPECT_EQ(registry.readString("Quenvard 02"), "/v");
}

TEST(RegCommand, ErrorsExitWithOneAndAMessage)
{
    // The numeric limit is 32 bits: 0x100000000 is one more than the largest value a REG_DWORD
    // holds.
    const QStringList bad[] = {
        {},
        {"query"},
        {"query", "HKCU\\Software"},
        {"query", "HKLM\\SOFTWARE\\Missing"},
        {"add", kKey, "/d", "no name"},
        {"add", kKey, "/v", "N", "/t", "REG_BINARY", "/d", "00"},
        {"add", kKey, "/v", "N", "/t", "REG_DWORD", "/d", "twelve"},
        {"add", kKey, "/v", "N", "/t", "REG_DWORD", "/d", "0x100000000"},
        {"add", kKey, "/v"},
        {"add", kKey, "/v", "N", "/x"},
        {"delete", kKey, "/v", "Never Written"},
        {"rename", kKey},
    };
    for (const QStringList& arguments : bad) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_FALSE(result.err.isEmpty()) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
}

}  // namespace
