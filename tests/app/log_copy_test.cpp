// The standard-output copy of the activity log: what a peer's reply or a
// file name can send to the terminal.

#include <gtest/gtest.h>

#include "app/log_copy.h"

namespace {

TEST(LogCopy, ControlCharactersOtherThanTabAndLineFeedAreShownEscaped)
{
    struct Case {
        QString entry;
        QByteArray line;
    };
    const Case cases[] = {
        {QStringLiteral("恭喜，檔案都還在！"), QStringLiteral("恭喜，檔案都還在！\n").toUtf8()},
        {"a\tb", "a\tb\n"},
        {"two\nlines", "two\nlines\n"},
        {"250 ok\x1b[2J\x1b]0;title\x07", "250 ok\\x1B[2J\\x1B]0;title\\x07\n"},
        {"over\rwrite", "over\\rwrite\n"},
        {QString("nul") + QChar(0) + "x", "nul\\x00x\n"},
        {"del\x7f", "del\\x7F\n"},
        {QString("csi") + QChar(0x9B) + "2J", "csi\\u009B2J\n"},
        {QString("bell\x08"), "bell\\x08\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::standardOutputLine(c.entry), c.line) << c.line.toStdString();
}

}  // namespace
