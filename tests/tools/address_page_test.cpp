// Reading the address back out of the saved page: the "green" … "</fon"
// rule, and the page loaded as text lines whatever its encoding.

#include <QStringDecoder>
#include <gtest/gtest.h>
#include <optional>

#include "support/temp_world.h"
#include "tools/address_page.h"
#include "tools/text_lines.h"

namespace {

// The address has three outcomes: nullopt when the line has no "green", an empty string when it
// has one but no text can be cut out, and otherwise the text.
struct LineCase {
    const char* what;
    QString line;
    std::optional<QString> address;
};

TEST(AddressInLine, FollowsTheGreenAndFontEndPositions)
{
    // The text starts one character after "green" and ends before the first "</fon". In the last
    // row green covers positions 3 to 7 and the colon 8, so the address is 9 to 12, with "</fon"
    // at 13; counted in UTF-8 bytes these would be other numbers.
    const LineCase cases[] = {
        {"unquoted colour: the skipped character is the tag's bracket",
         "<p>Your IP: <font color=green>203.0.113.7</font></p>", QStringLiteral("203.0.113.7")},
        {"quoted colour: the skipped character is the quote", "<font color=\"green\">2001:db8::1</font>",
         QStringLiteral(">2001:db8::1")},
        {"no green at all", "<font color=red>203.0.113.7</font>", std::nullopt},
        {"other capitals do not match", "<font color=Green>203.0.113.7</font> GREEN", std::nullopt},
        {"green without </fon", "<font color=green>203.0.113.7", QString()},
        {"</fon before green", "</font><font color=green>203.0.113.7", QString()},
        {"</fon right after the skipped character", "<font color=green></font>", QString()},
        {"green at the very end of the line", "color=green", QString()},
        {"only the first green and the first </fon count",
         "<font color=green>198.51.100.1</font><font color=green>198.51.100.2</font>", QStringLiteral("198.51.100.1")},
        {"an empty line", "", std::nullopt},
        {"positions count UTF-16 code units", QStringLiteral("位址 green:我的位址</font>"), QStringLiteral("我的位址")},
    };
    for (const LineCase& c : cases) EXPECT_EQ(tools::addressInLine(c.line), c.address) << c.what;
}

TEST(AddressLogLines, OneLinePerGreenLineInPageOrder)
{
    // Lines two, four and five hold "green". The fourth has no "</fon" and still gives an entry,
    // with nothing after the colon; the other two lines give none.
    const QStringList page{"<html>", "<font color=green>192.0.2.10</font>", "no colour here",
                           "<b>green</b> with no font end", "<font color=green>192.0.2.20</font>"};
    EXPECT_EQ(tools::addressLogLines(page),
              (QStringList{QStringLiteral("我的IP：192.0.2.10"), QStringLiteral("我的IP："),
                           QStringLiteral("我的IP：192.0.2.20")}));
    EXPECT_TRUE(tools::addressLogLines({"<html>", "<font color=red>x</font>"}).isEmpty());
}

QByteArray utf16(const QString& text, QStringConverter::Encoding encoding)
{
    // Without the WriteBom flag the encoder writes no mark, so the cases put it in front
    // themselves.
    QStringEncoder encoder(encoding);
    return encoder(text);
}

TEST(TextLines, DecodesByByteOrderMarkAndSplitsAtEveryLineEnd)
{
    // Has CR LF, CR and LF as line ends, CR LF counting as one. The double LF encloses an empty
    // line, and the last line has no end at all, giving five lines.
    const QString text = QStringLiteral("第一行 green>1.2.3.4</font>\r\n二\r三\n\n四");
    const QStringList expected{QStringLiteral("第一行 green>1.2.3.4</font>"), QStringLiteral("二"),
                               QStringLiteral("三"), QString(), QStringLiteral("四")};
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The last row holds only where the tests run in a UTF-8 locale.
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE with its mark", QByteArray("\xFF\xFE", 2) + utf16(text, QStringConverter::Utf16LE)},
        {"UTF-16 BE with its mark", QByteArray("\xFE\xFF", 2) + utf16(text, QStringConverter::Utf16BE)},
        {"no mark: the locale's character set (UTF-8 here)", text.toUtf8()},
    };
    for (const Case& c : cases) EXPECT_EQ(tools::textLines(c.bytes), expected) << c.what;
}

TEST(TextLines, EndsAndEmptiness)
{
    EXPECT_TRUE(tools::textLines({}).isEmpty());
    EXPECT_TRUE(tools::textLines("\xEF\xBB\xBF").isEmpty());
    EXPECT_EQ(tools::textLines("a\r\n"), QStringList{"a"});
    // LF CR is two line ends, not one pair, so an empty line follows; a line end at the close of
    // the text opens no further line.
    EXPECT_EQ(tools::textLines("a\n\r"), (QStringList{"a", ""}));
    EXPECT_EQ(tools::textLines("\r\n\r\n"), (QStringList{"", ""}));
}

TEST(LoadTextLines, ReadsNoMoreThanItsLimitAndLeavesOutALineItCuts)
{
    testing_support::TempFolder folder;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 limit;
        QStringList lines;
    };
    // "one" and "two" with their LFs are 8 bytes: limit 8 ends on a line end and keeps both, limit
    // 10 leaves "th" over, which is dropped. In UTF-16 the mark takes 2 bytes and "one" with its
    // LF 8, so limit 12 cuts after the t.
    const Case cases[] = {
        {"the whole file within the limit", "one\ntwo", 8, {"one", "two"}},
        {"the limit right after a line end", "one\ntwo\nthree", 8, {"one", "two"}},
        {"the limit inside a line", "one\ntwo\nthree", 10, {"one", "two"}},
        {"the limit inside the first line", "one two three", 5, {}},
        {"UTF-16 cut inside a line", QByteArrayLiteral("\xFF\xFEo\0n\0e\0\n\0t\0w\0o\0"), 12, {"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = folder.write("page.html", c.bytes);
        // The first path is read; the second is just the name that error messages show.
        EXPECT_EQ(tools::loadTextLines(page, "f:\\myip.html", c.limit), c.lines);
    }
}

TEST(LoadTextLines, ReadsAFileAndNamesAMissingOneAsShown)
{
    testing_support::TempFolder folder;
    const QString page = folder.write("page.html", "\xEF\xBB\xBF<font color=green>192.0.2.1</font>\r\n");
    EXPECT_EQ(tools::loadTextLines(page, "f:\\myip.html", 1024), QStringList{"<font color=green>192.0.2.1</font>"});
    try {
        tools::loadTextLines(folder.file("missing.html"), "f:\\myip.html", 1024);
        FAIL() << "a missing file must end the reading";
    } catch (const std::runtime_error& error) {
        // Compares the beginning alone, so the test does not depend on what follows the name.
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Cannot open file \"f:\\myip.html\"")) << error.what();
    }
}

}  // namespace
