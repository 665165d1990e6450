// "本機發送郵件" on the tools tab: the mail tab's message delivered straight
// to the recipients' exchangers, logging only its start and its outcome.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>

#include "app/form1.h"
#include "app/form1_texts.h"
#include "mail/smtp_client.h"
#include "mail/support/exchanger_sinks.h"
#include "mail/support/test_zone_dns.h"
#include "platform/date_time_text.h"
#include "support/activity_log.h"

namespace {

using testing_support::Exchanger;
using testing_support::ExchangerSinks;

const QDateTime kAt(QDate(2026, 3, 5), QTime(14, 7, 9));

class DirectDeliveryForm : public testing_support::TestZoneDns {
protected:
    void SetUp() override
    {
        platform::setClockForTesting([] { return kAt; });
        setenv("QUENVARD_DNS_SERVER", dnsAddress().c_str(), 1);
        form.Edit6->setText(QStringLiteral("Guard <monitor@example.net>"));
        form.Edit24->setText(QStringLiteral("PC,可能中毒了！"));
        // The configured server, its account and password are not used.
        form.Edit2->setText(QStringLiteral("127.0.0.1"));
        form.Edit3->setText(QStringLiteral("account"));
        form.Edit4->setText(QStringLiteral("secret"));
    }
    void TearDown() override
    {
        platform::setClockForTesting({});
        unsetenv("QUENVARD_DNS_SERVER");
        unsetenv("QUENVARD_SMTP_PORT");
    }

    QStringList deliver(const ExchangerSinks& sinks, const QString& recipients)
    {
        setenv("QUENVARD_SMTP_PORT", std::to_string(sinks.port()).c_str(), 1);
        form.Edit1->setText(recipients);
        form.Memo1->clear();
        form.Button9->click();
        return testing_support::activityLogLines(form.Memo1->toPlainText());
    }
    QString at() const { return platform::dateTimeText(kAt); }

    app::TForm1 form{QStringList()};
};

// The greeting carries this machine's fully qualified name, or where it has
// none the address of this end of the connection.
TEST_F(DirectDeliveryForm, DeliversGreetingWithThisMachinesNameAndNoLogin)
{
    // The exchanger offers LOGIN with the very account of the mail tab.
    ExchangerSinks sinks({{"127.0.0.2", Exchanger::Accepts}, {"127.0.0.4", Exchanger::Accepts}},
                         {.user = QStringLiteral("account"), .password = QStringLiteral("secret")});
    const QStringList log = deliver(sinks, QStringLiteral("a@example.test; b@other.test"));
    EXPECT_EQ(log, QStringList({at() + "本機開始發送郵件...", at() + "本機發送郵件成功。"}));

    const auto messages = sinks.at("127.0.0.2").messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string name = mail::machineGreetingName(net::Deadline::after(mail::kGreetingNameTimeLimit));
    EXPECT_EQ(messages[0]["helo"].toString().toStdString(), name.empty() ? "[127.0.0.1]" : name);
    EXPECT_TRUE(messages[0]["logins"].toArray().isEmpty());
    EXPECT_EQ(messages[0]["mail_from"].toString(), "monitor@example.net");
    EXPECT_EQ(messages[0]["from"].toString(), "Guard <monitor@example.net>");
    EXPECT_EQ(messages[0]["subject"].toString(), "PC,可能中毒了！");
    EXPECT_EQ(messages[0]["charset"].toString(), "big5");
    EXPECT_EQ(messages[0]["body"].toString().replace("\r\n", "\n"),
              form.Memo2->toPlainText() + QLatin1Char('\n'));
    EXPECT_EQ(sinks.at("127.0.0.4").messages().size(), 1u);
}

// Before the error line, why each domain was not served, or what failed
// before any domain was tried.
TEST_F(DirectDeliveryForm, LogsTheOutcomeAndWhyEachDomainWasNotServed)
{
    struct Case {
        QString what;
        QString recipients;
        QStringList reasons;  // the lines between the start line and the outcome
        QString outcome;
        size_t delivered;  // messages the exchanger of example.test took
    };
    const std::vector<Case> cases{
        {"no recipient: nothing to serve", QStringLiteral("  "), {}, "本機發送郵件成功。", 0},
        {"a domain that does not exist, then one served", QStringLiteral("x@nowhere.test;a@example.test"),
         {"本機發送郵件失敗：nowhere.test：The DNS server answered with error code 3 (no such domain)."},
         "本機發送郵件錯誤。", 1},
        {"a domain without exchangers", QStringLiteral("y@plain.test"),
         {"本機發送郵件失敗：plain.test：plain.test (127.0.0.9): Connection refused"}, "本機發送郵件錯誤。", 0},
        {"a domain that takes no mail", QStringLiteral("z@nomail.test"),
         {"本機發送郵件失敗：nomail.test：nomail.test takes no mail: its only exchanger is the null one (\".\")."},
         "本機發送郵件錯誤。", 0},
        {"a sender that cannot go out", QStringLiteral("a@example.test"),
         {"本機發送郵件失敗：Address with control characters refused: bad\\r\\nBcc: x@example.test"}, "本機發送郵件錯誤。", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        ExchangerSinks sinks({{"127.0.0.2", Exchanger::Accepts}});
        if (c.what.startsWith("a sender")) form.Edit6->setText(QStringLiteral("bad\r\nBcc: x@example.test"));
        const QStringList expected = QStringList({at() + "本機開始發送郵件..."}) + c.reasons + QStringList({at() + c.outcome});
        EXPECT_EQ(deliver(sinks, c.recipients), expected);
        EXPECT_EQ(sinks.at("127.0.0.2").messages().size(), c.delivered);
    }
}

}  // namespace
