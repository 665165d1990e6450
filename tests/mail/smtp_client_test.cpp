// The alert mail's dialogue against a scripted server, for what a real
// server will not do on demand: EHLO refused, no LOGIN, refusals, stalls, a
// connection left open by a failure.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "mail/alert_mail.h"
#include "mail/support/mail_runs.h"
#include "mail/support/scripted_smtp_server.h"
#include "platform/date_time_text.h"
#include "support/scoped_env.h"

namespace {

using namespace std::chrono_literals;
using testing_support::kStall;
using testing_support::ScriptedSmtpServer;
using testing_support::smtpScript;

// The fixed moment at which the sends in the fixture take place. It carries no zone, so it is
// local time like the stamps in the log.
const QDateTime kAt(QDate(2026, 3, 5), QTime(14, 7, 9));

using MailRun = testing_support::AlertMailResult;

// Fixes the clock and keeps one client for a whole test, so a second send meets whatever state the
// first one left. The scripted server answers from its list in order, which means the replies in
// each script must match the commands the client sends one for one.
class SmtpDialogue : public ::testing::Test {
protected:
    void SetUp() override { platform::setClockForTesting([] { return kAt; }); }
    // The clock is shared by the process, and the fixed time would otherwise stay in place for
    // later tests.
    void TearDown() override { platform::setClockForTesting({}); }

    // By default there is a user but no password, which means no login is wanted and none is
    // mentioned in the log.
    settings::MailFields fields(const QString& user = "account", const QString& password = {}) const
    {
        return testing_support::alertMailFields(QStringLiteral("127.0.0.1"), QStringLiteral("a@example.net;b@example.net"),
                                                user, password);
    }

    // An empty heloName makes the client find a name for itself. The fixed default keeps the EHLO
    // line the same on every machine. loginInClear is set explicitly here, so these sends do not
    // depend on the environment.
    MailRun send(const settings::MailFields& f, uint16_t port, std::chrono::milliseconds limit = 5s,
                 const std::string& heloName = "guard.test", bool loginInClear = false)
    {
        mail::AlertMailRun options;
        options.port = port;
        options.timeLimit = limit;
        options.heloName = heloName;
        options.loginInClear = loginInClear;
        return testing_support::sendAlertMailLogged(client, message, f, options);
    }

    // The time stamp as the log writes it, taken from the same formatter.
    QString at() const { return platform::dateTimeText(kAt); }
    // The log of a send without incident: started, connected, sent, disconnected. Tests insert
    // their extra lines at index 2, between connected and sent.
    QStringList successLog() const
    {
        return {at() + "開始發送郵件...", "已連接伺服器：127.0.0.1", at() + "發送郵件成功。", "已中斷連接伺服器。"};
    }

    // Outlives each send so that connected() and refusedRecipients() can be asked afterwards.
    mail::SmtpClient client;
    mail::MailMessage message;
};

// The commands from sender to DATA when both recipients from fields() are tried.
const std::vector<std::string> kEnvelope = {"MAIL FROM:<monitor@example.net>", "RCPT TO:<a@example.net>",
                                            "RCPT TO:<b@example.net>", "DATA"};

// Leaves out the server's connection mark and the recorded message lines, which begin with
// "DATA:". The command "DATA" has no colon and stays.
std::vector<std::string> commandsOnly(std::vector<std::string> lines)
{
    std::erase_if(lines, [](const std::string& line) { return line.rfind("DATA:", 0) == 0 || line == "(connected)"; });
    return lines;
}

TEST_F(SmtpDialogue, RefusedEhloFallsBackToHeloAndSendsWithoutLogin)
{
    // 502 answers EHLO and the next 250 answers HELO. After those come the replies to MAIL, two
    // RCPT, DATA, the message and QUIT.
    ScriptedSmtpServer server({smtpScript("220 old.test", {"502 5.5.2 Command not recognized", "250 old.test",
                                                           "250 ok", "250 ok", "250 ok", "354 go", "250 queued",
                                                           "221 bye"})});
    const MailRun run = send(fields("account", "secret"), server.port());
    EXPECT_TRUE(run.accepted);
    QStringList expectedLog = successLog();
    // HELO brings no list of extensions, so neither STARTTLS nor a login is on offer. The mail
    // still goes out, and the log explains why the password did not.
    expectedLog.insert(2, "未登入帳號：The server offers no STARTTLS: the password is not sent in clear "
                          "(QUENVARD_SMTP_PLAIN_LOGIN=allow would send it).");
    EXPECT_EQ(run.log, expectedLog);
    std::vector<std::string> expected = {"EHLO guard.test", "HELO guard.test"};
    expected.insert(expected.end(), kEnvelope.begin(), kEnvelope.end());
    expected.push_back("QUIT");
    // No AUTH stands between HELO and the envelope.
    EXPECT_EQ(commandsOnly(server.received()[0]), expected);
    EXPECT_FALSE(client.connected());
}

// Without a name of its own the greeting carries this machine's fully
// qualified name, or where it has none the address of this end of the
// connection, as RFC 5321 allows.
TEST_F(SmtpDialogue, WithoutANameTheGreetingCarriesTheMachinesFullName)
{
    ScriptedSmtpServer server({smtpScript(
        "220 mx.test", {"250 mx.test", "250 ok", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"})});
    const MailRun run = send(fields(), server.port(), 5s, std::string());
    EXPECT_TRUE(run.accepted);
    // The expected name is asked for in the same way and with the same time limit, because it
    // depends on the machine the test runs on. An empty answer means there is no full name, and
    // then the address literal in brackets is expected.
    const std::string name = mail::machineGreetingName(net::Deadline::after(mail::kGreetingNameTimeLimit));
    // Without a session the index below would read past the end.
    ASSERT_FALSE(server.received().empty());
    EXPECT_EQ(commandsOnly(server.received()[0]).front(), "EHLO " + (name.empty() ? std::string("[127.0.0.1]") : name));
}

TEST(GreetingName, OnlyAFullyQualifiedNameIsTaken)
{
    struct Case {
        std::string hostName, officialName, taken;
    };
    // A host name that is already full is used first, then the official name. A dot alone is not
    // enough: "localhost.localdomain" names no particular machine, "guard." has nothing after its
    // dot, and an underscore is not allowed in a host name. An empty result leaves the caller to
    // use its address.
    const std::vector<Case> cases = {
        {"guard.example.net", "", "guard.example.net"},
        {"guard", "guard.example.net", "guard.example.net"},
        {"guard", "guard", ""},
        {"localhost", "localhost", ""},
        {"guard", "localhost.localdomain", ""},
        {"bad_name.example.net", "", ""},
        {"guard.", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mail::fullyQualifiedName(c.hostName, c.officialName), c.taken) << c.hostName << " / " << c.officialName;
}

// None of these servers offers STARTTLS, as when a relay on the way strips
// the offer from the reply to EHLO: the password goes only where the site
// allowed a login in clear, and the log then names the setting.
TEST_F(SmtpDialogue, LoginOnlyWhenPasswordAndUserAreGivenAndTheServerOffersItAndTheLogSaysWhyNot)
{
    const QString noStartTls = "The server offers no STARTTLS: the password is not sent in clear "
                               "(QUENVARD_SMTP_PLAIN_LOGIN=allow would send it).";
    // This line says that the setting is "allow", the server offers no STARTTLS, and user name and
    // password are sent in clear.
    const QString inClear = "依設定 QUENVARD_SMTP_PLAIN_LOGIN=allow，伺服器未提供 STARTTLS，帳號密碼以明文送出。";
    struct Case {
        const char* name;
        std::string ehlo;
        QString user, password;
        bool loginInClear;  // QUENVARD_SMTP_PLAIN_LOGIN=allow
        bool login;
        QString whyNot;  // the reason logged when a password is set and no login takes place
    };
    // The reasons have an order. Where login in clear is not allowed, the missing STARTTLS is
    // given even if the server has no login at all. Where it is allowed, the reason is what the
    // server lacks: LOGIN in particular, or any login. A missing password is no reason to report,
    // since no login was asked for, but a password without a user name is. "AUTH=LOGIN" is the
    // older spelling that some servers use.
    const std::vector<Case> cases = {
        {"offered, no STARTTLS", "250-mx.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000", "account", "secret", false,
         false, noStartTls},
        {"offered in the old form, no STARTTLS", "250-mx.test\r\n250 AUTH=LOGIN", "account", "secret", false, false,
         noStartTls},
        {"offered, login in clear allowed", "250-mx.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000", "account",
         "secret", true, true, {}},
        {"offered in the old form, login in clear allowed", "250-mx.test\r\n250 AUTH=LOGIN", "account", "secret",
         true, true, {}},
        {"not offered", "250-mx.test\r\n250 AUTH PLAIN CRAM-MD5", "account", "secret", true, false,
         "The server offers no LOGIN login (it offers PLAIN CRAM-MD5); PLAIN is sent over TLS only, and it offers no "
         "STARTTLS."},
        {"no login at all", "250-mx.test\r\n250 SIZE 1000", "account", "secret", true, false,
         "The server offers no login, and it offers no STARTTLS."},
        {"no login at all, no STARTTLS", "250-mx.test\r\n250 SIZE 1000", "account", "secret", false, false,
         noStartTls},
        {"no password", "250-mx.test\r\n250 AUTH LOGIN", "account", "", true, false, {}},
        {"no user name", "250-mx.test\r\n250 AUTH LOGIN", "", "secret", true, false, "No user name is set."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> replies = {c.ehlo};
        // A login takes three more replies: a prompt for the user name, one for the password, and
        // the acceptance. Leaving them in without a login would shift all later replies.
        if (c.login) replies.insert(replies.end(), {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 2.7.0 ok"});
        replies.insert(replies.end(), {"250 ok", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"});
        ScriptedSmtpServer server({smtpScript("220 mx.test", replies)});
        const MailRun run = send(fields(c.user, c.password), server.port(), 5s, "guard.test", c.loginInClear);
        EXPECT_TRUE(run.accepted) << c.name;
        QStringList expectedLog = successLog();
        if (c.login) expectedLog.insert(2, "帳號密碼驗證成功！");
        // Inserted at the same index after the line above, so it ends up before it: first the
        // notice that the password goes in clear, then the successful login.
        if (c.login) expectedLog.insert(2, inClear);
        if (!c.whyNot.isEmpty()) expectedLog.insert(2, "未登入帳號：" + c.whyNot);
        EXPECT_EQ(run.log, expectedLog) << c.name;
        std::vector<std::string> expected = {"EHLO guard.test"};
        // AUTH LOGIN sends user name and password as two separate Base64 lines, each in answer to
        // a 334 prompt.
        if (c.login) expected.insert(expected.end(), {"AUTH LOGIN", "YWNjb3VudA==", "c2VjcmV0"});
        expected.insert(expected.end(), kEnvelope.begin(), kEnvelope.end());
        expected.push_back("QUIT");
        EXPECT_EQ(commandsOnly(server.received()[0]), expected) << c.name;
    }
}

// The setting is read inside the action: "allow" sends the password in
// clear, any other value fails the send before the server is reached.
TEST_F(SmtpDialogue, TheLoginInClearSettingIsReadByTheAction)
{
    const std::vector<std::string> replies = {"250-mx.test\r\n250 AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6",
                                              "235 2.7.0 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 queued",
                                              "221 bye"};
    // loginInClear is left alone in these options, so the environment variable decides.
    mail::AlertMailRun options;
    // Only a start value. Each block below sets the port of its own server before sending.
    options.port = 0;
    options.timeLimit = 5s;
    options.heloName = "guard.test";
    {
        // Holds for this block only, so the two values do not meet.
        testing_support::ScopedEnv allow("QUENVARD_SMTP_PLAIN_LOGIN", "allow");
        ScriptedSmtpServer server({smtpScript("220 mx.test", replies)});
        options.port = server.port();
        const MailRun run = testing_support::sendAlertMailLogged(client, message, fields("account", "secret"), options);
        EXPECT_TRUE(run.log.contains("帳號密碼驗證成功！")) << run.log.join('\n').toStdString();
    }
    {
        testing_support::ScopedEnv typo("QUENVARD_SMTP_PLAIN_LOGIN", "yes");
        ScriptedSmtpServer server({smtpScript("220 mx.test", replies)});
        options.port = server.port();
        const MailRun run = testing_support::sendAlertMailLogged(client, message, fields("account", "secret"), options);
        EXPECT_FALSE(run.accepted);
        // The log must have a line before its last one is read.
        ASSERT_FALSE(run.log.isEmpty());
        EXPECT_TRUE(run.log.back().contains("發送郵件失敗：QUENVARD_SMTP_PLAIN_LOGIN=\"yes\" is refused"))
            << run.log.join('\n').toStdString();
        // No connection was made at all, so the setting is checked before the client goes to the
        // server.
        EXPECT_EQ(server.accepted(), 0u);
    }
}

// After a refusal the session is ended at once and politely: RSET when a
// transaction is open, QUIT, close. The failure line carries the reply code.
TEST_F(SmtpDialogue, ARefusalEndsTheSessionWithResetAndQuitAndLogsTheReplyCode)
{
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // up to the refusal
        QString password;
        QStringList extraLines;            // logged between the connected line and the failure line
        QString failure;
        std::vector<std::string> goodbye;  // what the client says after the refusal
    };
    // A refused login comes before MAIL, so there is nothing to reset and QUIT is enough. From
    // MAIL on, even a refused one, RSET goes first. When all recipients are refused, each gets its
    // own line and the last reply, here the 450, becomes the failure. A reply of several lines is
    // logged as one: the code appears once and the texts are joined by a blank.
    const std::vector<Case> cases = {
        {"login refused",
         {"250-mx.test\r\n250 AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 5.7.8 Authentication credentials invalid"},
         "secret", {}, "535 5.7.8 Authentication credentials invalid", {"QUIT"}},
        {"every recipient refused",
         {"250 mx.test", "250 ok", "550 5.1.1 <a@example.net>: no such user", "450 4.2.0 <b@example.net>: try later"}, "",
         {"收件人被拒收：a@example.net：550 5.1.1 <a@example.net>: no such user",
          "收件人被拒收：b@example.net：450 4.2.0 <b@example.net>: try later"},
         "450 4.2.0 <b@example.net>: try later", {"RSET", "QUIT"}},
        {"sender refused", {"250 mx.test", "553-5.7.1 sender not allowed\r\n553 5.7.1 see policy"}, "", {},
         "553 5.7.1 sender not allowed 5.7.1 see policy", {"RSET", "QUIT"}},
        {"TLS demanded before the envelope", {"250 mx.test", "530 5.7.0 Must issue a STARTTLS command first"}, "", {},
         "530 5.7.0 Must issue a STARTTLS command first", {"RSET", "QUIT"}},
        {"message refused", {"250 mx.test", "250 ok", "250 ok", "250 ok", "354 go", "554 5.6.0 rejected"}, "", {},
         "554 5.6.0 rejected", {"RSET", "QUIT"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> replies = c.replies;
        // Two farewell commands mean RSET and QUIT, and RSET needs a reply of its own before the
        // 221.
        if (c.goodbye.size() == 2) replies.push_back("250 2.0.0 reset");
        replies.push_back("221 2.0.0 bye");
        ScriptedSmtpServer server({smtpScript("220 mx.test", replies)});
        // Login in clear is allowed so that the first case reaches AUTH. The other cases have no
        // password and therefore skip the login.
        const MailRun run = send(fields("account", c.password), server.port(), 5s, "guard.test", true);
        EXPECT_FALSE(run.accepted) << c.name;
        QStringList expectedLog = {at() + "開始發送郵件...", "已連接伺服器：127.0.0.1"};
        if (!c.password.isEmpty())
            expectedLog << "依設定 QUENVARD_SMTP_PLAIN_LOGIN=allow，伺服器未提供 STARTTLS，帳號密碼以明文送出。";
        expectedLog << c.extraLines << at() + "發送郵件失敗：" + c.failure;
        EXPECT_EQ(run.log, expectedLog) << c.name;
        EXPECT_FALSE(client.connected()) << c.name;
        const std::vector<std::string> commands = commandsOnly(server.received()[0]);
        ASSERT_GE(commands.size(), c.goodbye.size()) << c.name;
        // Only the last commands are compared, as many as the farewell has. The check above makes
        // sure that the iterator does not go before the start.
        EXPECT_EQ(std::vector<std::string>(commands.end() - static_cast<long>(c.goodbye.size()), commands.end()), c.goodbye)
            << c.name;
        // Among these cases only the one ending in 554 gets as far as DATA. In particular, when
        // every recipient was refused the command must not be sent.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), c.replies.back().starts_with("554") ? 1 : 0)
            << c.name << ": no message unless a recipient was taken";
    }
}

TEST_F(SmtpDialogue, RecipientsTakenGetTheMessageAndEachRefusalIsLogged)
{
    // The first recipient is refused and the second taken, and one taken recipient is enough to go
    // on to DATA.
    ScriptedSmtpServer server({smtpScript(
        "220 mx.test", {"250 mx.test", "250 ok", "550 5.1.1 <a@example.net>: no such user", "250 ok", "354 go",
                        "250 queued", "221 bye"})});
    const MailRun run = send(fields(), server.port());
    EXPECT_TRUE(run.accepted);
    QStringList expectedLog = successLog();
    expectedLog.insert(2, "收件人被拒收：a@example.net：550 5.1.1 <a@example.net>: no such user");
    EXPECT_EQ(run.log, expectedLog);
    EXPECT_EQ(commandsOnly(server.received()[0]), std::vector<std::string>({"EHLO guard.test", "MAIL FROM:<monitor@example.net>",
                                                                            "RCPT TO:<a@example.net>", "RCPT TO:<b@example.net>",
                                                                            "DATA", "QUIT"}));
    // The refusal is also kept on the client, with the code as a number beside the full reply
    // text, for callers that do not read the log.
    EXPECT_EQ(client.refusedRecipients(),
              std::vector<mail::RefusedRecipient>({{"a@example.net", 550, "550 5.1.1 <a@example.net>: no such user"}}));
}

// STARTTLS offered is STARTTLS used: a server that then refuses it ends the
// session, and nothing goes in plain text after the offer.
TEST_F(SmtpDialogue, NoPlainTextOnceStartTlsIsOffered)
{
    // The server offers a login next to STARTTLS, so a client that fell back to plain text would
    // have a way to send the password.
    ScriptedSmtpServer server({smtpScript("220 mx.test", {"250-mx.test\r\n250-AUTH LOGIN\r\n250 STARTTLS",
                                                          "454 4.7.0 TLS not available due to temporary reason", "221 bye"})});
    const MailRun run = send(fields("account", "secret"), server.port());
    EXPECT_FALSE(run.accepted);
    // The connected line is missing because the session was not yet ready for mail when STARTTLS
    // was refused.
    EXPECT_EQ(run.log, QStringList({at() + "開始發送郵件...", at() + "發送郵件失敗：454 4.7.0 TLS not available due to temporary reason"}));
    // QUIT follows the refusal directly, with no AUTH and no envelope in between.
    EXPECT_EQ(commandsOnly(server.received()[0]), std::vector<std::string>({"EHLO guard.test", "STARTTLS", "QUIT"}));
    EXPECT_FALSE(client.connected());
}

TEST_F(SmtpDialogue, TheNextSendClosesAConnectionAFailedGoodbyeLeftOpen)
{
    // The first session's goodbye is never answered: the client closes it
    // on its own, and the next send starts a new session.
    ScriptedSmtpServer server(
        {smtpScript("220 first.test", {"250 first.test", "250 ok", "550 5.1.1 no such user", "550 5.1.1 no such user", kStall}),
         smtpScript("220 second.test",
                    {"250 second.test", "250 ok", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"})});
    // Both recipients are refused, so the client sends RSET, and that is the command left without
    // an answer.
    EXPECT_FALSE(send(fields(), server.port()).accepted);
    EXPECT_FALSE(client.connected());

    // The same client object is used again and must carry nothing over from the failed session,
    // neither in the dialogue nor in the log.
    const MailRun second = send(fields(), server.port());
    EXPECT_TRUE(second.accepted);
    EXPECT_EQ(second.log, successLog());
    const auto received = server.received();
    // QUIT does not follow an unanswered RSET. The client gives up waiting and closes.
    EXPECT_EQ(commandsOnly(received[0]).back(), "RSET");
    EXPECT_EQ(commandsOnly(received[1]).front(), "EHLO guard.test");
    EXPECT_EQ(commandsOnly(received[1]).back(), "QUIT");
    EXPECT_FALSE(client.connected());
}

// The failure line names the step the server stalled in and the server.
TEST_F(SmtpDialogue, AStalledOrSilentServerEndsTheActionAtItsBound)
{
    // connectedLine says whether the log reaches the connected line before the stall.
    struct Case {
        const char* name;
        std::vector<testing_support::ScriptStep> script;
        bool connectedLine;
        QString step;
    };
    // The connected line is written only after EHLO has been answered, not when the TCP connection
    // stands, so the first three cases lack it. "220-" announces further lines, which makes the
    // greeting unfinished although some text arrived. The last case stalls after the message was
    // handed over, and without the final reply the send counts as failed.
    const std::vector<Case> cases = {
        {"silent after accepting", {{kStall, false}}, false, "the greeting"},
        {"stalled inside the greeting", {{"220-mx.test hello", false}, {kStall, false}}, false, "the greeting"},
        {"stalled after EHLO", smtpScript("220 mx.test", {kStall}), false, "the reply to EHLO"},
        {"stalled after RCPT TO", smtpScript("220 mx.test", {"250 mx.test", "250 ok", kStall}), true,
         "the reply to RCPT TO"},
        {"stalled after the message", smtpScript("220 mx.test", {"250 mx.test", "250 ok", "250 ok", "250 ok", "354 go", kStall}),
         true, "the reply to the message"},
    };
    for (const Case& c : cases) {
        ScriptedSmtpServer server({c.script});
        // The short limit bounds the whole action, so each case ends soon after its server falls
        // silent.
        const MailRun run = send(fields(), server.port(), 300ms);
        QStringList expected = {at() + "開始發送郵件..."};
        if (c.connectedLine) expected << "已連接伺服器：127.0.0.1";
        expected << at() + "發送郵件失敗：Read timed out. (" + c.step + " from 127.0.0.1)";
        EXPECT_EQ(run.log, expected) << c.name;
        EXPECT_FALSE(run.accepted);
        // A farewell would have to wait for a server that no longer answers, so the connection is
        // simply closed.
        EXPECT_FALSE(client.connected()) << c.name << ": a silent server gets no goodbye";
    }
}

TEST_F(SmtpDialogue, AddressesWithControlCharactersAreRefusedInsideTheAction)
{
    // One server serves all the cases, so its count at the end covers them together.
    ScriptedSmtpServer server({smtpScript("220 mx.test", {"250 mx.test"})});
    struct Case {
        QString from, recipients;
        QString failure;
    };
    // The log shows the control characters as visible escapes, which keeps the failure on one
    // line. The sender and the recipients are checked alike.
    const std::vector<Case> cases = {
        {"monitor@example.net", "a@example.net\r\nRCPT TO:<evil@example.org>",
         "Address with control characters refused: a@example.net\\r\\nRCPT TO:<evil@example.org>"},
        {"monitor@example.net\nRSET", "a@example.net", "Address with control characters refused: monitor@example.net\\nRSET"},
    };
    for (const Case& c : cases) {
        settings::MailFields f = fields();
        f.from = c.from;
        f.recipients = c.recipients;
        const MailRun run = send(f, server.port());
        // Only the start and the failure are logged: the addresses are refused inside the action,
        // which reports the error instead of throwing it to the caller.
        EXPECT_EQ(run.log, QStringList({at() + "開始發送郵件...", at() + "發送郵件失敗：" + c.failure}));
    }
    // No case opened a connection, so the addresses are checked first.
    EXPECT_EQ(server.accepted(), 0u);
}

TEST_F(SmtpDialogue, NoRecipientAndUnknownHostAreFailuresOfTheAction)
{
    ScriptedSmtpServer server({smtpScript("220 mx.test", {"250 mx.test", "221 bye"})});
    settings::MailFields f = fields();
    // Blanks parse to an empty list without an error, so the action itself has to notice that
    // nobody is left to write to.
    f.recipients = "  ";
    const MailRun none = send(f, server.port());
    EXPECT_EQ(none.log.last(), at() + "發送郵件失敗：No recipients");

    f = fields();
    // The top-level domain "invalid" is reserved and never resolves.
    f.host = "mail.invalid";
    const MailRun unknown = send(f, server.port());
    // Exactly the start and the failure. The connected line must not appear, and the index below
    // needs the second entry.
    ASSERT_EQ(unknown.log.size(), 2);
    EXPECT_TRUE(unknown.log[1].startsWith(at() + "發送郵件失敗：")) << unknown.log[1].toStdString();
    // The reason depends on the system's resolver, so only its presence is checked: the line must
    // be longer than its fixed beginning.
    EXPECT_GT(unknown.log[1].size(), (at() + "發送郵件失敗：").size());
    EXPECT_FALSE(client.connected());
}

}  // namespace
