// "DNS MX查詢" on the tools tab: the log is cleared, then the records of the
// MX reply and of the A reply are listed; a failed query is shown in a box.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>

#include "app/form1.h"
#include "app/message_boxes.h"
#include "mail/support/dns_wire.h"
#include "mail/support/scripted_resolver.h"
#include "mail/support/test_zone.h"
#include "support/activity_log.h"

namespace {

using namespace std::chrono_literals;

// Each click asks for MX records and then for addresses, and both queries are over when click()
// returns, so a test reads the log and the boxes straight away without waiting.
class MxQueryForm : public testing::Test {
protected:
    void SetUp() override
    {
        app::setMessageBoxObserver([this](const QString&, const QString& text) { boxes.push_back(text); });
        // Seeds the log, so a test that expects it empty shows that it was cleared even when both
        // queries fail.
        form.Memo1->setPlainText(QStringLiteral("an earlier line\nanother"));
    }
    void TearDown() override
    {
        app::setMessageBoxObserver({});
        unsetenv("QUENVARD_DNS_SERVER");
    }

    // Clicks the button, as the user does, asking the given server.
    void query(const std::string& server, const QString& domain)
    {
        // Set before the click, which runs the queries; the 1 replaces a value left by an earlier
        // call.
        setenv("QUENVARD_DNS_SERVER", server.c_str(), 1);
        form.Edit5->setText(domain);
        form.Button6->click();
    }
    QStringList logLines() const { return testing_support::activityLogLines(form.Memo1->toPlainText()); }

    app::TForm1 form{QStringList()};
    QStringList boxes;
};

TEST_F(MxQueryForm, ListsExchangersThenAddressesAfterClearingTheLog)
{
    testing_support::DnsmasqServer server(testing_support::testZone());
    struct Case {
        QString domain;
        QStringList lines;
    };
    // Each record takes two log lines, an empty one and its text: example.test has two exchangers
    // with their preference and three addresses, so ten lines; plain.test has one address, so two.
    const std::vector<Case> cases{
        {QStringLiteral("example.test"),
         {"", "mx1.example.test-->5", "", "mx2.example.test-->10", "", "mx2.example.test-->127.0.0.3", "",
          "mx1.example.test-->127.0.0.2", "", "example.test-->127.0.0.10"}},
        {QStringLiteral("plain.test"), {"", "plain.test-->127.0.0.9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain.toStdString());
        // Without the clearing, this line and the previous case's records would still stand in the
        // log.
        form.Memo1->appendPlainText(QStringLiteral("left from before"));
        query(server.address(), c.domain);
        EXPECT_EQ(logLines(), c.lines);
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}

TEST_F(MxQueryForm, ADomainThatDoesNotExistShowsOneBoxPerQuery)
{
    testing_support::DnsmasqServer server(testing_support::testZone());
    query(server.address(), QStringLiteral("nowhere.test"));
    EXPECT_EQ(logLines(), QStringList());
    const QString text = QStringLiteral("The DNS server answered with error code 3 (no such domain).");
    // The MX and the address query fail separately, so one click gives the same text twice.
    EXPECT_EQ(boxes, QStringList({text, text}));
}

TEST_F(MxQueryForm, ASilentResolverShowsOneBoxPerQuery)
{
    testing_support::ScriptedResolver server([](const std::string&) { return std::nullopt; });
    // Shortens both waits, and the box text quotes the same 200 ms.
    form.setDnsWaitingTime(200ms);
    query(server.address(), QStringLiteral("example.test"));
    EXPECT_EQ(logLines(), QStringList());
    const QString text = QStringLiteral("No reply from the DNS server %1 within 200 ms.").arg(QString::fromStdString(server.address()));
    EXPECT_EQ(boxes, QStringList({text, text}));
    // One query of each kind: a timeout is not followed by a second try.
    EXPECT_EQ(server.queries().size(), 2u);
}

TEST_F(MxQueryForm, TheAddressQueryRunsAfterAFailedExchangerQuery)
{
    using namespace dns_wire;
    testing_support::ScriptedResolver server([](const std::string& query) {
        // A question ends with its type and class, two bytes each: 15 is MX, 1 is the Internet
        // class.
        const bool asksForExchangers = questionOf(query).ends_with(u16(15) + u16(1));
        // Seven bytes cannot hold the 12-byte header, so the MX query fails.
        if (asksForExchangers) return std::optional(query.substr(0, 7));
        return std::optional(replyTo(query, Header{.answers = 1}, record(pointer(kQuestionName), 1, addressData({10, 1, 2, 3}))));
    });
    query(server.address(), QStringLiteral("example.test"));
    EXPECT_EQ(logLines(), QStringList({"", "example.test-->10.1.2.3"}));
    EXPECT_EQ(boxes, QStringList({"The DNS reply is too short: 7 bytes, less than its 12-byte header."}));
}

TEST_F(MxQueryForm, AnUnusableResolverSettingIsShownForEachQuery)
{
    // No server is started: the setting is refused for its text, as the port is not a number.
    query("127.0.0.1:dns", QStringLiteral("example.test"));
    const QString text = QStringLiteral(
        "QUENVARD_DNS_SERVER=\"127.0.0.1:dns\" is refused: it must be unset or ADDRESS, ADDRESS:PORT or "
        "[IPv6-ADDRESS]:PORT.");
    EXPECT_EQ(boxes, QStringList({text, text}));
    EXPECT_EQ(logLines(), QStringList());
}

}  // namespace
