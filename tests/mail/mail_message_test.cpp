// The message as it goes to the server: character sets, quoted-printable,
// encoded words, folding, addresses and the data section.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTimeZone>
#include <set>

#include "mail/mail_address.h"
#include "mail/mail_message.h"
#include "mail/mime_encoding.h"
#include "mail/smtp_client.h"

namespace {

using mail::MailAddress;

// Returns the lines before the first empty line, without their CRLF: "A: 1\r\nB: 2\r\n\r\nbody"
// gives "A: 1" and "B: 2". Folded lines stay separate here, so their lengths can be measured.
std::vector<std::string> headerLines(const std::string& message)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = message.find("\r\n", start);
        // end == start is the empty line that closes the header. Text after the last CRLF is not
        // returned.
        if (end == std::string::npos || end == start) return lines;
        lines.push_back(message.substr(start, end - start));
        start = end + 2;
    }
}

// Joins a field's continuation lines to its value. The blank after the colon and the blank that
// begins each continuation are kept, which is why expected values in these tests start with a
// blank. A missing field gives an empty string, and of repeated fields the last one wins.
std::string unfoldedField(const std::string& message, const std::string& name)
{
    std::string value;
    bool inField = false;
    for (const std::string& line : headerLines(message)) {
        // Reading the first character needs no length check, since headerLines never returns an
        // empty line. Continuations of other fields are skipped.
        if (line[0] == ' ' || line[0] == '\t') {
            if (inField) value += line;
            continue;
        }
        // The name must stand at the start of the line and be followed by the colon, so "Priority"
        // does not pick up "X-Priority".
        inField = line.rfind(name + ":", 0) == 0;
        if (inField) value = line.substr(name.size() + 1);
    }
    return value;
}

TEST(MimeEncoding, Big5CarriesTheAlertTextAndRefusesWhatItCannot)
{
    // Each character takes two bytes, and the second may fall in the ASCII range, as 0x72 does
    // here. Code that handles Big5 byte by byte must not take such a byte for a letter.
    EXPECT_EQ(mail::encodeText(QStringLiteral("中毒"), "big5"), std::string("\xA4\xA4\xAC\x72"));
    EXPECT_EQ(mail::encodeText(QStringLiteral("Dear Sir"), "big5"), std::string("Dear Sir"));
    // A single character without a Big5 code refuses the whole text. Nothing is replaced or
    // dropped, so the caller can fall back to another charset.
    EXPECT_FALSE(mail::encodeText(QStringLiteral("病毒 \U0001F600"), "big5").has_value());
    EXPECT_FALSE(mail::encodeText(QStringLiteral("Ελληνικά ä"), "big5").has_value());
    EXPECT_EQ(mail::encodeText(QStringLiteral("\U0001F600"), "utf-8"), std::string("\xF0\x9F\x98\x80"));
}

TEST(MimeEncoding, QuotedPrintableKeepsLinesAndBoundsTheirLength)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // A line may hold 76 characters including the "=" of a soft break, so 80 letters split into 75
    // plus "=" and 5. An escape is not divided: after 74 letters "=FF" would reach 77, and the
    // break comes before it. Blanks and tabs are escaped only at a line end, where a mail relay
    // may strip them. Lone CR and LF become CRLF, and dots are left for dataSection.
    const std::vector<Case> cases = {
        {"plain line\r\n", "plain line\r\n"},
        {"a=b\r\n", "a=3Db\r\n"},
        {"trailing blank \r\n", "trailing blank=20\r\n"},
        {"tab\t\r\nx", "tab=09\r\nx"},
        {"\xA4\xA4\r\n", "=A4=A4\r\n"},
        {".\r\n..\r\n", ".\r\n..\r\n"},
        {"lf\nonly\rcr\r\n", "lf\r\nonly\r\ncr\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {std::string(80, 'x') + "\r\n", std::string(75, 'x') + "=\r\n" + std::string(5, 'x') + "\r\n"},
        {std::string(74, 'x') + "\xFF", std::string(74, 'x') + "=\r\n=FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(mail::quotedPrintable(c.in), c.out) << c.in;
}

TEST(MimeEncoding, EncodedWordsNeverSplitACharacterAndStayShort)
{
    // One-byte letters mixed with multi-byte characters make a cut at a fixed byte count likely to
    // land inside a character. The 40 repeats make the text too long for one word.
    const QString text = QStringLiteral("PC,可能中毒了！不要再開機，找 Tavick 處理！") + QString(40, QChar(0x6BD2));
    for (const std::string charset : {"big5", "utf-8"}) {
        // Where one character's bytes end and the next begin.
        std::set<size_t> boundaries{0};
        size_t total = 0;
        // Adds up the encoded sizes and records each running total. For "PC,可" that is 1, 2, 3 and
        // 5 in Big5, and 1, 2, 3 and 6 in UTF-8. Going by QChar works because the text has no
        // surrogate pairs.
        for (const QChar c : text) boundaries.insert(total += mail::encodeText(QString(c), charset)->size());

        const std::vector<std::string> words = mail::encodedWords(text, charset);
        ASSERT_GT(words.size(), 1u);
        const std::string prefix = "=?" + charset + "?B?";
        std::string joined;
        for (const std::string& word : words) {
            // A tighter bound than the 75 characters RFC 2047 allows for an encoded word.
            EXPECT_LE(word.size(), 66u);
            ASSERT_EQ(word.rfind(prefix, 0), 0u) << word;
            ASSERT_TRUE(word.ends_with("?=")) << word;
            // What remains between the prefix and the closing "?=" is the Base64 payload.
            const std::string payload = word.substr(prefix.size(), word.size() - prefix.size() - 2);
            // Each word is decoded on its own, as a mail reader does, so its Base64 has to be
            // complete by itself.
            joined += QByteArray::fromBase64(QByteArray::fromStdString(payload)).toStdString();
            // The length decoded so far is the offset where this word ended, and it must be one of
            // the recorded character ends.
            EXPECT_TRUE(boundaries.count(joined.size())) << charset << " word ends inside a character";
        }
        EXPECT_EQ(joined, mail::encodeText(text, charset).value()) << charset;
    }
}

TEST(MimeEncoding, FoldingKeepsLinesWithin78AndUnfoldsToTheSameText)
{
    std::vector<std::string> words;
    QStringList expected;
    // Thirty words with their blanks come to about 200 characters, more than two lines can hold.
    for (int i = 0; i < 30; ++i) {
        words.push_back("word" + std::to_string(i));
        expected << QStringLiteral("word%1").arg(i);
    }
    const std::string header = mail::foldedHeader("Subject", words);
    ASSERT_TRUE(header.ends_with("\r\n"));
    size_t lines = 0;
    for (const std::string& line : headerLines(header + "\r\n")) {
        EXPECT_LE(line.size(), 78u) << line;
        ++lines;
    }
    EXPECT_GT(lines, 1u);
    // mid(1) drops the blank after the colon. The rest matches only if each fold kept exactly one
    // blank between two words.
    EXPECT_EQ(QString::fromStdString(unfoldedField(header + "\r\n", "Subject")).mid(1), expected.join(' '));
}

TEST(MailAddress, RecipientTextSplitsAsTheMailTabExpects)
{
    struct Case {
        QString text;
        std::vector<std::pair<QString, QString>> expected;  // name, address
    };
    const std::vector<Case> cases = {
        {"it-desk@example.net;security@example.net", {{"", "it-desk@example.net"}, {"", "security@example.net"}}},
        {"  a@x.test , b@y.test  ", {{"", "a@x.test"}, {"", "b@y.test"}}},
        {"\"Doe, Jane\" <jane@x.test>; k@y.test", {{"Doe, Jane", "jane@x.test"}, {"", "k@y.test"}}},
        {"資訊室 <it@x.test>", {{"資訊室", "it@x.test"}}},
        {"a@x.test (Desk; night)", {{"Desk; night", "a@x.test"}}},
        {"a@x.test;;b@x.test;", {{"", "a@x.test"}, {"", "b@x.test"}}},
        // The full-width separators a Chinese input method types.
        {"a@x.test；b@y.test，c@z.test", {{"", "a@x.test"}, {"", "b@y.test"}, {"", "c@z.test"}}},
        {"資訊室 <it@x.test> ； k@y.test；", {{"資訊室", "it@x.test"}, {"", "k@y.test"}}},
        {"\"王，小明\" <w@x.test>；a@x.test (值班；夜間)", {{"王，小明", "w@x.test"}, {"值班；夜間", "a@x.test"}}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<MailAddress> list = mail::parseAddressList(c.text);
        // The sizes must agree before both lists are indexed by the same i.
        ASSERT_EQ(list.size(), c.expected.size()) << c.text.toStdString();
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].name, c.expected[i].first) << c.text.toStdString();
            EXPECT_EQ(list[i].address, c.expected[i].second) << c.text.toStdString();
        }
    }
}

TEST(MailAddress, ControlCharactersAndStrayBracketsAreRefused)
{
    for (const QString& text : {QStringLiteral("a@x.test\r\nRCPT TO:<evil@y.test>"), QStringLiteral("a@x.test\n"),
                               QStringLiteral("Name\r\nBcc: evil@y.test <a@x.test>"), QStringLiteral("a@x\ttest"),
                               QStringLiteral("a@x.test>\r\nDATA"), QStringLiteral("<a@x.test"), QStringLiteral("\r\n")}) {
        EXPECT_THROW(mail::parseAddressList(text), mail::AddressError) << text.toStdString();
        // The parser for a single address has to refuse the same texts, since the sender does not
        // pass through the list parser.
        EXPECT_THROW(mail::parseAddress(text), mail::AddressError) << text.toStdString();
    }
}

// The message the tests below start from, built anew on each call so that changes do not carry
// over. Subject and sender name need encoded words, and the body mixes Chinese, ASCII and a line
// with a lone dot.
mail::MailMessage alertMessage()
{
    mail::MailMessage message;
    message.subject = QStringLiteral("PC,可能中毒了！不要再開機，找 Tavick 處理！");
    message.body = QStringLiteral("檔案遺失自動告警：\r\nDear Sir/Madam,\r\n.\r\n");
    message.setFrom(QStringLiteral("監控 <monitor@example.net>"));
    message.setRecipients(QStringLiteral("it-desk@example.net;security@example.net"));
    return message;
}

TEST(MailMessage, CarriesTheHeaderFieldsOfAnUrgentPlainTextMessage)
{
    // A fixed UTC time makes the Date field exact whatever the machine's zone. The second argument
    // is the host that ends the Message-ID.
    const mail::ComposedMessage composed =
        alertMessage().compose(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC), "host.test");
    EXPECT_EQ(composed.charset, "big5");
    const std::string& m = composed.bytes;
    // The recipients were given with a semicolon, but the header joins them with a comma, which is
    // what the mail format requires.
    EXPECT_EQ(unfoldedField(m, "To"), " it-desk@example.net, security@example.net");
    EXPECT_EQ(unfoldedField(m, "Date"), " 05 Mar 2026 14:07:09 +0000");
    EXPECT_EQ(unfoldedField(m, "Content-Type"), " text/plain; charset=\"big5\"");
    EXPECT_EQ(unfoldedField(m, "Content-Transfer-Encoding"), " quoted-printable");
    EXPECT_EQ(unfoldedField(m, "MIME-Version"), " 1.0");
    EXPECT_EQ(unfoldedField(m, "Priority"), " urgent");
    EXPECT_EQ(unfoldedField(m, "X-Priority"), " 1");
    EXPECT_EQ(unfoldedField(m, "Importance"), " high");
    // Only the end is checked, as the part before the at sign is not fixed by the arguments.
    EXPECT_TRUE(unfoldedField(m, "Message-ID").ends_with("@host.test>"));
    EXPECT_TRUE(unfoldedField(m, "Subject").starts_with(" =?big5?B?"));
    EXPECT_TRUE(unfoldedField(m, "From").ends_with(" <monitor@example.net>"));
    // However the text was encoded, each header line must stay within 78 characters and hold
    // nothing but printable ASCII.
    for (const std::string& line : headerLines(m)) {
        EXPECT_LE(line.size(), 78u) << line;
        for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
    // The second bytes of two Big5 characters are ASCII letters and stay as they are: A7 69 is
    // written "=A7i" and A1 47 is written "=A1G". The lone dot is not doubled here, because that
    // belongs to the data section.
    EXPECT_TRUE(m.ends_with("\r\n\r\n=C0=C9=AE=D7=BF=F2=A5=A2=A6=DB=B0=CA=A7i=C4=B5=A1G\r\nDear Sir/Madam,\r\n.\r\n"));
    // The envelope takes bare addresses without the display name, ready for MAIL FROM and RCPT TO.
    EXPECT_EQ(alertMessage().envelopeFrom(), "monitor@example.net");
    EXPECT_EQ(alertMessage().envelopeRecipients(), (std::vector<std::string>{"it-desk@example.net", "security@example.net"}));
}

TEST(MailMessage, LineBreaksInTheSubjectNeverStartAHeaderLine)
{
    // Covers all three kinds of break: CRLF, LF alone and CR alone. The last one comes with
    // Chinese text, so it also goes through the encoded words.
    for (const QString& subject : {QStringLiteral("Alert\r\nBcc: evil@y.test"), QStringLiteral("Alert\nX-Evil: 1"),
                                  QStringLiteral("中毒\rBcc: evil@y.test")}) {
        mail::MailMessage message = alertMessage();
        message.subject = subject;
        const std::string m = message.compose(QDateTime::currentDateTime(), "host.test").bytes;
        for (const std::string& line : headerLines(m)) {
            // The unwanted text may still appear inside the Subject value. What matters is that no
            // line begins with it, since that would make it a field of its own.
            EXPECT_NE(line.rfind("Bcc", 0), 0u) << line;
            EXPECT_NE(line.rfind("X-Evil", 0), 0u) << line;
        }
    }
    mail::MailMessage message = alertMessage();
    message.subject = QStringLiteral("Alert\r\nBcc: evil@y.test");
    // The CRLF pair becomes one blank, not two, and the words after it stay part of the subject.
    EXPECT_EQ(unfoldedField(message.compose(QDateTime::currentDateTime(), "h").bytes, "Subject"), " Alert Bcc: evil@y.test");
}

// Each part goes out in Big5 where standard Big5 carries it, else in UTF-8:
// code-page-950 additions (€, 恒, box drawing) and the characters glibc maps
// to a look-alike (～) are not standard Big5.
TEST(MailMessage, APartBig5CannotCarryGoesOutInUtf8AndTheOthersStayBig5)
{
    // In each case only one of the three parts needs UTF-8, so a charset chosen once for the whole
    // message would fail.
    struct Case {
        QString subject, body, fromName;
        const char* subjectCharset;  // of the subject's encoded words
        const char* bodyCharset;
        const char* fromCharset;     // of the sender's display name
    };
    const std::vector<Case> cases = {
        {QStringLiteral("中毒 \U0001F600"), QStringLiteral("中毒\r\n"), QStringLiteral("監控"), "utf-8", "big5", "big5"},
        {QStringLiteral("中毒"), QStringLiteral("Grüße\r\n"), QStringLiteral("監控"), "big5", "utf-8", "big5"},
        {QStringLiteral("中毒"), QStringLiteral("中毒\r\n"), QStringLiteral("Łukasz 監控"), "big5", "big5", "utf-8"},
        {QStringLiteral("裏面的恒溫箱壞了"), QStringLiteral("中毒\r\n"), QStringLiteral("監控"), "utf-8", "big5", "big5"},
        {QStringLiteral("中毒"), QStringLiteral("費用 100€\r\n"), QStringLiteral("監控"), "big5", "utf-8", "big5"},
        {QStringLiteral("中毒"), QStringLiteral("╔═╗\r\n"), QStringLiteral("監控"), "big5", "utf-8", "big5"},
        {QStringLiteral("中毒～"), QStringLiteral("中毒\r\n"), QStringLiteral("監控"), "utf-8", "big5", "big5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.toStdString() + " / " + c.body.toStdString() + " / " + c.fromName.toStdString());
        mail::MailMessage message = alertMessage();
        message.subject = c.subject;
        message.body = c.body;
        // Only the display name is replaced, and the sender's address from alertMessage stays.
        message.from.name = c.fromName;
        const mail::ComposedMessage composed = message.compose(QDateTime::currentDateTime(), "h");
        // The charset reported for the message is that of its body. Subject and sender name state
        // theirs in their own encoded words.
        EXPECT_EQ(composed.charset, c.bodyCharset);
        EXPECT_EQ(unfoldedField(composed.bytes, "Content-Type"), std::string(" text/plain; charset=\"") + c.bodyCharset + "\"");
        EXPECT_TRUE(unfoldedField(composed.bytes, "Subject").starts_with(std::string(" =?") + c.subjectCharset + "?B?"));
        EXPECT_TRUE(unfoldedField(composed.bytes, "From").starts_with(std::string(" =?") + c.fromCharset + "?B?"));
    }
}

// Standard Big5 only: what glibc's Big5 table holds beyond it is refused.
TEST(MimeEncoding, Big5IsTheStandardTableOnly)
{
    // An empty optional means the text must be refused.
    struct Case {
        QString text;
        std::optional<std::string> bytes;
    };
    // The accepted texts include phonetic signs, a line-drawing stroke and full-width punctuation,
    // which standard Big5 does carry. In "a€" the letter alone would pass, yet the whole text is
    // refused. U+F6B1 is a private-use character and must not be given a code either.
    const std::vector<Case> cases = {
        {QStringLiteral("中文"), std::string("\xA4\xA4\xA4\xE5")},
        {QStringLiteral("ㄅ─　，"), std::string("\xA3\x74\xA2\x77\xA1\x40\xA1\x41")},
        {QStringLiteral("嗀"), std::string("\xDC\xD1")},
        {QStringLiteral("a€"), std::nullopt},
        {QStringLiteral("恒"), std::nullopt},
        {QStringLiteral("碁"), std::nullopt},
        {QStringLiteral("▓"), std::nullopt},
        {QStringLiteral("╬"), std::nullopt},
        {QStringLiteral("～"), std::nullopt},
        {QStringLiteral("‧"), std::nullopt},
        {QStringLiteral("￥"), std::nullopt},
        {QString(QChar(0xF6B1)), std::nullopt},
        {QStringLiteral("Grüße"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(mail::encodeText(c.text, "big5"), c.bytes) << c.text.toStdString();
}

TEST(MailMessage, LongPlainSubjectIsFoldedAtBlanks)
{
    mail::MailMessage message = alertMessage();
    QStringList words;
    // Forty words make a subject of about 300 characters, all ASCII.
    for (int i = 0; i < 40; ++i) words << QStringLiteral("alert%1").arg(i);
    message.subject = words.join(' ');
    const std::string m = message.compose(QDateTime::currentDateTime(), "h").bytes;
    // Equality with the plain text shows two things: no encoded words were used, and each fold
    // stands at a blank that was already there.
    EXPECT_EQ(unfoldedField(m, "Subject"), " " + message.subject.toStdString());
    for (const std::string& line : headerLines(m)) EXPECT_LE(line.size(), 78u) << line;
}

TEST(DataSection, DotStuffsAndEndsWithTheLoneDot)
{
    struct Case {
        std::string message, data;
    };
    // A dot is doubled only at the start of a line, so "a.b" is unchanged and "..two" becomes
    // "...two". A last line without an end gets its CRLF before the closing dot, or the dot would
    // not stand alone. LF alone also counts as a line end: "lf\n.\n" needs its dot doubled. An
    // empty message is just the closing dot, with no empty line before it.
    const std::vector<Case> cases = {
        {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
        {".hidden\r\n..two\r\n", "..hidden\r\n...two\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {"no end", "no end\r\n.\r\n"},
        {"lf\n.\n", "lf\r\n..\r\n.\r\n"},
        {"", ".\r\n"},
        {"a.b\r\n", "a.b\r\n.\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(mail::dataSection(c.message), c.data) << c.message;
}

}  // namespace
