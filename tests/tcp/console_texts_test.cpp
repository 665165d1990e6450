/*
 * Pins the exact wording of the TCP console's log lines and the way received bytes become text.
 * The fixture holds the platform clock at one moment and builds the expected lines from that
 * moment with the platform's own date and time functions, so these tests check the order and
 * joining of the parts, not the date format. The decoding test needs no clock and runs one table
 * of byte strings through both the line and the piece function.
 */
#include <gtest/gtest.h>

#include "platform/date_time_text.h"
#include "tcp/console_texts.h"

namespace {

using namespace std::string_literals;

class ConsoleTexts : public ::testing::Test {
protected:
    void SetUp() override { platform::setClockForTesting([this] { return at; }); }
    // The clock set above reads a member through this, so it has to be taken out before the
    // fixture is destroyed.
    void TearDown() override { platform::setClockForTesting({}); }
    QString time() const { return platform::timeText(at); }
    QString date() const { return platform::dateText(at); }
    const QDateTime at{QDate(2026, 12, 31), QTime(23, 59, 58)};
};

TEST_F(ConsoleTexts, ServerLinesJoinTheirPartsWithNothingBetween)
{
    EXPECT_EQ(tcp::serverStartLine(), ">" + date() + time() + "，啟動伺服器：");
    EXPECT_EQ(tcp::acceptLine("10.0.0.7"), "10.0.0.7 連線: " + time() + "，" + date());
    EXPECT_EQ(tcp::goneLine("::1"), "::1 斷線: " + time() + "，" + date());
    EXPECT_EQ(tcp::serverStopLine(), "關閉伺服器：" + time() + "，" + date());
    EXPECT_EQ(tcp::greeting("10.0.0.7"), "chinese中文10.0.0.7連線");
    EXPECT_EQ(tcp::answer("10.0.0.7"), "Welcome歡迎10.0.0.7 連線");
}

TEST_F(ConsoleTexts, ClientLinesJoinTheirPartsWithNothingBetween)
{
    EXPECT_EQ(tcp::endpointLine("192.168.1.5", "mail.example.org", 51),
              ">" + date() + time() + " 192.168.1.5:0-->mail.example.org:51");
    // An empty local address leaves its space and the :0 in place.
    EXPECT_EQ(tcp::endpointLine("", "127.0.0.1", 51688), ">" + date() + time() + " :0-->127.0.0.1:51688");
    EXPECT_EQ(tcp::clientDisconnectLine(), "Client斷線，" + time() + "，" + date());
}

TEST_F(ConsoleTexts, LinesAboutWhatTheConsoleTurnedAwayNameTheirCause)
{
    EXPECT_EQ(tcp::refusedLine("10.0.0.7"), "10.0.0.7 拒絕連線（連線已滿）: " + time() + "，" + date());
    EXPECT_EQ(tcp::droppedBytesLine("::1", 123456), "::1 超過每秒 65536 位元組的紀錄上限，略過 123456 位元組");
    // Without a peer, both the address and the space after it are left out.
    EXPECT_EQ(tcp::droppedBytesLine("", 7), "超過每秒 65536 位元組的紀錄上限，略過 7 位元組");
    EXPECT_EQ(tcp::droppedLinesLine(3), "紀錄過多，略過 3 行");
}

TEST(ReceivedText, DecodesUtf8AndShowsWhatIsNotWithTheReplacementCharacter)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString line;
        QString piece;
    };
    // The s suffix or an explicit length keeps the bytes behind a NUL, where a plain literal would
    // stop. For ab, NUL, cd, CR LF, ef, CR LF, gh, CR LF the line text ends at the NUL as ab,
    // while the piece text drops only cd and its CR, then goes on after the line feed with ef and
    // gh.
    const std::vector<Case> cases = {
        {"plain", "ehlo", "ehlo", "ehlo"},
        {"UTF-8", "中文", "中文", "中文"},
        {"a stray byte", "a\xff" "b", "a\uFFFDb", "a\uFFFDb"},
        {"a character cut at the end", "x\xe4\xb8", "x\uFFFD\uFFFD", "x\uFFFD\uFFFD"},
        {"a NUL ends the text", std::string("ab\0cd", 5), "ab", "ab"},
        // A piece's lines stand on their own: a NUL cuts only its own line.
        {"the lines after a NUL stay", "ab\0cd\r\nef\r\ngh\r\n"s, "ab", "ab\nef\ngh\n"},
        {"a NUL right before the line end", "ab\0\r\nef"s, "ab", "ab\nef"},
        {"a NUL in every line", "\0x\n\0y\nz\0"s, "", "\n\nz"},
        {"a NUL between CR and LF", "a\r\0\nb"s, "a\r", "a\nb"},
        {"a lone CR does not end a cut", "a\0b\rc\nd"s, "a", "a\nd"},
        {"UTF-8 after a cut line", "\0\xff\n中文\r\n"s, "", "\n中文\n"},
        {"CR LF in a piece shows as a line end", "a\r\nb\r\n", "a\r\nb\r\n", "a\nb\n"},
        {"a lone CR stays", "a\rb", "a\rb", "a\rb"},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tcp::receivedLineText(c.bytes), c.line);
        EXPECT_EQ(tcp::receivedPieceText(c.bytes), c.piece);
    }
}

}  // namespace
