// The alert mail delivered to a real mail server (Debian's aiosmtpd on
// loopback); what arrives is decoded by Python's own mail package.

#include <gtest/gtest.h>

#include <QStringList>

#include "mail/alert_mail.h"
#include "mail/support/mail_runs.h"
#include "mail/support/smtp_sink.h"

namespace {

using testing_support::jsonStrings;
using testing_support::SmtpSink;

QString defaultBody()
{
    const QStringList lines = {
        "檔案遺失自動告警：", "公司名稱、部門、使用者、電腦名稱、IP、MAC...。", "Name , 192.168.1.xx", "",
        "Dear Sir/Madam,", "    您的電腦可能感染病毒了！請不要再開機，趕快找 Morvath 幫忙處理！",
        "    Your computer may be infected by ransomware! Please don't turn it on again, ask Morvath for help ASAP!",
        "-----------", "BR", "Quenvard Monitor.(中毒自動發送郵件告警)"};
    // join() puts CRLF only between the lines, so the last line needs its own.
    return lines.join("\r\n") + "\r\n";
}

// A user name is set but no password, so tests that use these fields unchanged go through without
// a login.
settings::MailFields alertFields()
{
    settings::MailFields f;
    f.subject = QStringLiteral("PC,可能中毒了！不要再開機，找 Tavick 處理！");
    f.body = defaultBody();
    f.from = QStringLiteral("監控主機 <monitor@example.net>");
    // Recipients are separated by semicolons, and the second one has a comma inside its quoted
    // name. Splitting at that comma would give three recipients where the tests expect two.
    f.recipients = QStringLiteral("it-desk@example.net;\"Security, Night\" <security@example.net>");
    f.host = QStringLiteral("127.0.0.1");
    f.username = QStringLiteral("帳號");
    return f;
}

using Delivery = testing_support::AlertMailResult;

mail::AlertMailRun runOn(const SmtpSink& sink)
{
    mail::AlertMailRun run;
    run.port = sink.port();
    return run;
}

// The caller owns the client and the message, so two deliveries can share them and show whether
// anything is left over from the first.
Delivery deliver(const SmtpSink& sink, const settings::MailFields& fields, mail::SmtpClient& client,
                 mail::MailMessage& message)
{
    return testing_support::sendAlertMailLogged(client, message, fields, runOn(sink));
}

Delivery deliver(const SmtpSink& sink, const settings::MailFields& fields)
{
    return testing_support::sendAlertMailLogged(fields, runOn(sink));
}

// Takes its argument by value because QString::replace changes the string in place. Both sides of
// a comparison go through it, so only the line ending is ignored, not the text.
QString lf(QString text) { return text.replace("\r\n", "\n"); }

TEST(AlertMailDelivery, ArrivesWithExactSubjectBodySenderAndBothRecipients)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.started());
    const settings::MailFields fields = alertFields();
    const Delivery delivery = deliver(sink, fields);
    ASSERT_TRUE(delivery.accepted) << delivery.log.join('\n').toStdString();
    // Four lines is the log of a plain delivery; the other tests count from it, one more for each
    // remark about a login or a refused recipient.
    EXPECT_EQ(delivery.log.size(), 4);

    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    const QJsonObject& m = messages[0];
    EXPECT_EQ(m["mail_from"].toString(), "monitor@example.net");
    // The envelope carries bare addresses, while the To header below keeps the display names and
    // joins them with a comma instead of the semicolon typed.
    EXPECT_EQ(jsonStrings(m["rcpt_tos"]), QStringList({"it-desk@example.net", "security@example.net"}));
    EXPECT_EQ(m["subject"].toString(), fields.subject);
    EXPECT_EQ(m["from"].toString(), "監控主機 <monitor@example.net>");
    EXPECT_EQ(m["to"].toString(), "it-desk@example.net, \"Security, Night\" <security@example.net>");
    EXPECT_EQ(m["charset"].toString(), "big5");
    EXPECT_EQ(m["content_type"].toString(), "text/plain");
    EXPECT_EQ(lf(m["body"].toString()), lf(fields.body));
    EXPECT_EQ(m["priority"].toString(), "urgent");
    EXPECT_EQ(m["x_priority"].toString(), "1");
    EXPECT_EQ(m["importance"].toString(), "high");
    // Date and message id differ with every run, so only their presence can be checked.
    EXPECT_FALSE(m["date"].toString().isEmpty());
    EXPECT_FALSE(m["message_id"].toString().isEmpty());
}

// Each part arrives as typed through Python's own mail package: in Big5
// when standard Big5 carries it, in UTF-8 (so labelled) when it holds a
// code-page-950 addition (€, 恒, box drawing), a character glibc would turn
// into a look-alike (～ ‧ ￥) or anything else outside Big5.
TEST(AlertMailDelivery, BodiesThatCouldEndTheMessageEarlyOrThatBig5CannotCarryArriveIntact)
{
    struct Case {
        const char* name;
        // An empty subjectCharset means that the subject is plain ASCII and must arrive without
        // any encoded word.
        QString subject, body, subjectCharset, bodyCharset;
    };
    // In SMTP a line holding a single dot ends the message, so the client doubles a leading dot
    // and the server removes one; "." and ".." must both come back as typed. The long line is 300
    // characters of two bytes each in Big5, 600 bytes, and the one after it ends in a space that
    // must survive.
    const std::vector<Case> cases = {
        {"lone dot lines", "中毒", "first\r\n.\r\n..\r\n.hidden\r\nlast\r\n", "big5", "big5"},
        {"long line", "中毒", QString(300, QChar(0x6BD2)) + "\r\n" + QString(200, 'x') + " \r\n", "big5", "big5"},
        {"outside big5", "中毒 \U0001F6A8 Grüße", "Warnung: Datei fehlt \U0001F6A8\r\n中毒\r\n", "utf-8", "utf-8"},
        {"empty body", "only a subject", "", "", "big5"},
        {"strict big5 with symbols", "電腦中毒，請勿開機！", "（中毒）　ㄅㄆㄇ─│┌┐※\r\n", "big5", "big5"},
        {"code-page-950 in the subject", "裏面的恒溫箱壞了", "您的電腦可能感染病毒了！\r\n", "utf-8", "big5"},
        {"code-page-950 in the body", "電腦中毒", "裏面的恒溫箱壞了，碁銹墻嫺粧 100€\r\n", "big5", "utf-8"},
        {"box drawing in the body", "電腦中毒", "╔══╗\r\n║中毒║\r\n╚══╝▓\r\n", "big5", "utf-8"},
        {"look-alikes", "費用￥100～200", "時間‧地點～\r\n", "utf-8", "utf-8"},
    };
    for (const Case& c : cases) {
        // Each case gets its own sink, so exactly one message is expected every time.
        SmtpSink sink;
        ASSERT_TRUE(sink.started());
        settings::MailFields fields = alertFields();
        fields.subject = c.subject;
        fields.body = c.body;
        ASSERT_TRUE(deliver(sink, fields).accepted) << c.name;
        const auto messages = sink.messages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0]["subject"].toString(), c.subject) << c.name;
        EXPECT_EQ(lf(messages[0]["body"].toString()), lf(c.body)) << c.name;
        EXPECT_EQ(messages[0]["charset"].toString(), c.bodyCharset) << c.name;
        const QStringList subjectCharsets = jsonStrings(messages[0]["subject_charsets"]);
        // A long subject may be split into several encoded words, and every one has to use the
        // expected charset.
        for (const QString& charset : subjectCharsets) EXPECT_EQ(charset, c.subjectCharset) << c.name;
        // The loop above passes when the list is empty, so this check catches a subject that
        // should have been encoded but was not, and the reverse.
        EXPECT_EQ(subjectCharsets.isEmpty(), c.subjectCharset.isEmpty()) << c.name;
    }
}

TEST(AlertMailDelivery, TheSecondSendCarriesOnlyItsOwnRecipients)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.started());
    // One client and one message serve both sends; recipients or headers kept from the first would
    // show up in the second.
    mail::SmtpClient client;
    mail::MailMessage message;
    settings::MailFields fields = alertFields();
    const Delivery first = deliver(sink, fields, client, message);
    fields.recipients = QStringLiteral("night-shift@example.net");
    fields.subject = QStringLiteral("second");
    const Delivery second = deliver(sink, fields, client, message);
    EXPECT_EQ(first.log.size(), 4);
    // Again four lines: the second log must not contain the first.
    EXPECT_EQ(second.log.size(), 4);
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(jsonStrings(messages[1]["rcpt_tos"]), QStringList({"night-shift@example.net"}));
    EXPECT_EQ(messages[1]["to"].toString(), "night-shift@example.net");
    EXPECT_EQ(messages[1]["subject"].toString(), "second");
    // The message id has to be made anew for each send even though the message object is reused,
    // since mail systems may drop a repeated id as a duplicate.
    EXPECT_NE(messages[0]["message_id"].toString(), messages[1]["message_id"].toString());
}

// The sink offers AUTH LOGIN and no STARTTLS, as a server does whose offer a
// relay on the way took out: the password stays back and the mail goes
// without a login, unless the site allowed a login in clear.
TEST(AlertMailDelivery, LogsInWithoutTlsOnlyWhereAllowedAndReportsARefusal)
{
    SmtpSink sink(QStringLiteral("guard"), QStringLiteral("s3cret"));
    ASSERT_TRUE(sink.started());
    settings::MailFields fields = alertFields();
    fields.username = QStringLiteral("guard");
    fields.password = QStringLiteral("s3cret");
    mail::AlertMailRun run = runOn(sink);
    const Delivery withheld = testing_support::sendAlertMailLogged(fields, run);
    EXPECT_TRUE(withheld.accepted);
    // The four lines of a plain delivery plus the note at index 2 that the login was withheld.
    ASSERT_EQ(withheld.log.size(), 5);
    EXPECT_TRUE(withheld.log[2].startsWith("未登入帳號：The server offers no STARTTLS")) << withheld.log[2].toStdString();
    ASSERT_EQ(sink.messages().size(), 1u);
    // The mail did arrive, but the sink saw no login with it.
    EXPECT_TRUE(jsonStrings(sink.messages()[0]["logins"]).isEmpty());

    // The same run is used from here on, so the permission also holds for the wrong password
    // below.
    run.loginInClear = true;
    const Delivery good = testing_support::sendAlertMailLogged(fields, run);
    EXPECT_TRUE(good.accepted);
    // Six lines: the usual four, the note at index 2 that the login went in clear, and the
    // successful login at index 3.
    ASSERT_EQ(good.log.size(), 6);
    EXPECT_TRUE(good.log[2].contains("QUENVARD_SMTP_PLAIN_LOGIN=allow")) << good.log[2].toStdString();
    EXPECT_EQ(good.log[3], "帳號密碼驗證成功！");
    ASSERT_EQ(sink.messages().size(), 2u);
    EXPECT_EQ(jsonStrings(sink.messages()[1]["logins"]), QStringList({"guard"}));

    fields.password = QStringLiteral("wrong");
    const Delivery bad = testing_support::sendAlertMailLogged(fields, run);
    EXPECT_FALSE(bad.accepted);
    // The log ends at index 3, where the successful login stood before: a refused login stops the
    // run, and the mail is not sent without one.
    ASSERT_EQ(bad.log.size(), 4);
    EXPECT_TRUE(bad.log[3].contains("發送郵件失敗：")) << bad.log[3].toStdString();
    // 5.7.8 is the standard enhanced status code for invalid credentials, so the server's own
    // answer must reach the log.
    EXPECT_TRUE(bad.log[3].contains("5.7.8")) << bad.log[3].toStdString();
    // The sink keeps its messages over all three sends, so a count still at 2 shows that the last
    // one delivered nothing.
    EXPECT_EQ(sink.messages().size(), 2u);
}

TEST(AlertMailDelivery, ARefusedRecipientIsLoggedAndTheOthersGetTheMail)
{
    testing_support::SmtpSinkOptions options;
    // The sink turns down just this address and takes the other, so the run still counts as
    // accepted.
    options.refuseOnly = QStringList{"it-desk@example.net"};
    SmtpSink sink(options);
    ASSERT_TRUE(sink.started());
    const Delivery delivery = deliver(sink, alertFields());
    EXPECT_TRUE(delivery.accepted);
    // The usual four lines plus the refusal at index 2, which comes before the line reporting
    // success.
    ASSERT_EQ(delivery.log.size(), 5);
    EXPECT_EQ(delivery.log[2], "收件人被拒收：it-desk@example.net：550 5.1.1 Mailbox unavailable");
    EXPECT_TRUE(delivery.log[3].endsWith("發送郵件成功。"));
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(jsonStrings(messages[0]["rcpt_tos"]), QStringList({"security@example.net"}));
    EXPECT_EQ(messages[0]["to"].toString(), "it-desk@example.net, \"Security, Night\" <security@example.net>")
        << "the header still names everyone the mail was for";
}

}  // namespace
