// Direct delivery against a real DNS server (dnsmasq) serving the test zone
// and real mail servers (aiosmtpd) standing for its exchangers; a scripted
// resolver and a scripted mail server for silence and stalls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail/direct_delivery.h"
#include "mail/support/dns_wire.h"
#include "mail/support/exchanger_sinks.h"
#include "mail/support/mail_runs.h"
#include "mail/support/scripted_resolver.h"
#include "mail/support/scripted_smtp_server.h"
#include "mail/support/test_zone_dns.h"
#include "net/socket.h"

namespace {

using namespace std::chrono_literals;
using mail::DeliveryError;
using mail::DirectDelivery;
using testing::HasSubstr;
using testing_support::Exchanger;
using testing_support::ExchangerSinks;
using testing_support::jsonStrings;

// The test zone gives these loopback addresses to mx1.example.test (preference 5),
// mx2.example.test (preference 10) and mx.other.test. Each exchanger needs an address of its own
// because a delivery is told a single port for them all, so only the address tells one mail server
// from another.
constexpr auto kMx1 = "127.0.0.2";
constexpr auto kMx2 = "127.0.0.3";
constexpr auto kOtherMx = "127.0.0.4";
const std::string kSender = "monitor@example.net";
const std::string kMessage = "Subject: alert\r\n\r\nbody\r\n";

// Gives each test the running DNS server of the base class and a short way to build a delivery
// against a set of sinks.
class DirectDeliveryTest : public testing_support::TestZoneDns {
protected:
    // The sinks must exist before the delivery is built, since their port is read here. A test
    // that scripts its DNS replies passes its own resolver address, and the others get the test
    // zone.
    DirectDelivery deliveryTo(const ExchangerSinks& sinks, const std::string& dnsServer = dnsAddress()) const
    {
        return testing_support::testDelivery(dnsServer, sinks.port());
    }
};

TEST_F(DirectDeliveryTest, EachDomainGoesToItsBestExchangerWithAllItsRecipients)
{
    ExchangerSinks sinks({{kMx1, Exchanger::Accepts}, {kMx2, Exchanger::Accepts}, {kOtherMx, Exchanger::Accepts}});
    DirectDelivery delivery = deliveryTo(sinks);
    delivery.send(kSender, {"a@example.test", "b@other.test", "c@EXAMPLE.TEST"}, kMessage);

    const auto best = sinks.at(kMx1).messages();
    // Fatal, unlike the checks below it, because best[0] must exist before it is read.
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0]["mail_from"].toString(), QString::fromStdString(kSender));
    EXPECT_EQ(jsonStrings(best[0]["rcpt_tos"]), QStringList({"a@example.test", "c@EXAMPLE.TEST"}));
    EXPECT_EQ(best[0]["helo"].toString(), "smtp.guard.test");
    EXPECT_EQ(best[0]["subject"].toString(), "alert");
    // The second exchanger was listening and would have accepted, so an empty sink shows that one
    // success ends the search for that domain.
    EXPECT_TRUE(sinks.at(kMx2).messages().empty());
    const auto other = sinks.at(kOtherMx).messages();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(jsonStrings(other[0]["rcpt_tos"]), QStringList({"b@other.test"}));

    // Status entries follow the order in which the domains first appear among the recipients, so
    // example.test comes before other.test.
    const auto& status = delivery.status();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].domain, "example.test");
    EXPECT_EQ(status[0].recipients, std::vector<std::string>({"a@example.test", "c@EXAMPLE.TEST"}));
    EXPECT_TRUE(status[0].delivered);
    EXPECT_EQ(status[0].exchanger, "mx1.example.test");
    EXPECT_EQ(status[1].domain, "other.test");
    EXPECT_EQ(status[1].exchanger, "mx.other.test");
}

TEST_F(DirectDeliveryTest, TheNextExchangerTakesTheMessageWhenTheBestOneRefuses)
{
    struct Case {
        std::string what;
        Exchanger best;
        size_t refusals;
    };
    // The two ways of refusing fail at different points. In the first case mx1 talks SMTP and
    // turns down both recipients, which leaves two refusals to count. In the second nothing
    // listens on its address, so the connection itself fails.
    for (const Case& c : {Case{"recipients refused", Exchanger::RefusesRecipients, 2},
                          Case{"connection refused", Exchanger::Absent, 0}}) {
        SCOPED_TRACE(c.what);
        ExchangerSinks sinks({{kMx1, c.best}, {kMx2, Exchanger::Accepts}});
        DirectDelivery delivery = deliveryTo(sinks);
        delivery.send(kSender, {"a@example.test", "b@example.test"}, kMessage);

        const auto next = sinks.at(kMx2).messages();
        ASSERT_EQ(next.size(), 1u);
        // The whole recipient list moves on to mx2, not just part of it.
        EXPECT_EQ(jsonStrings(next[0]["rcpt_tos"]), QStringList({"a@example.test", "b@example.test"}));
        // Only the refusing server can be asked what it saw; for the absent one the handover to
        // mx2 is the whole evidence.
        if (c.best == Exchanger::RefusesRecipients) {
            EXPECT_TRUE(sinks.at(kMx1).messages().empty());
            EXPECT_EQ(sinks.at(kMx1).refusals().size(), c.refusals);
        }
        ASSERT_EQ(delivery.status().size(), 1u);
        EXPECT_TRUE(delivery.status()[0].delivered);
        EXPECT_EQ(delivery.status()[0].exchanger, "mx2.example.test");
    }
}

TEST_F(DirectDeliveryTest, DomainsNotServedAreReportedOnceEveryDomainWasTried)
{
    ExchangerSinks sinks({{kMx1, Exchanger::Accepts}, {kOtherMx, Exchanger::RefusesRecipients}});
    DirectDelivery delivery = deliveryTo(sinks);
    try {
        // The one domain that can be served stands last, so its message arrives only if none of
        // the four failures before it ends the loop. "root" has no @ and therefore counts as a
        // recipient with an empty domain.
        delivery.send(kSender, {"x@nowhere.test", "y@plain.test", "root", "b@other.test", "a@example.test"}, kMessage);
        // ADD_FAILURE does not leave the test, so the sinks and the status are still checked when
        // no error was thrown.
        ADD_FAILURE() << "no error";
    } catch (const DeliveryError& error) {
        EXPECT_THAT(error.what(), HasSubstr("nowhere.test: The DNS server answered with error code 3 (no such domain)."));
        EXPECT_THAT(error.what(), HasSubstr("plain.test: plain.test (127.0.0.9): Connection refused"))
            << "a domain without exchangers is tried on its own address";
        EXPECT_THAT(error.what(), HasSubstr("(no domain): An address without a domain cannot be delivered directly."));
        EXPECT_THAT(error.what(), HasSubstr("other.test: mx.other.test (127.0.0.4): 550 5.1.1 Mailbox unavailable"));
    }
    ASSERT_EQ(sinks.at(kMx1).messages().size(), 1u) << "the domain after the failing ones is still served";

    struct Expected {
        std::string domain;
        bool delivered;
        int replyCode;
    };
    // The reply code is that of an SMTP answer. It stays 0 where no mail server spoke: a failed
    // lookup, a refused connection, an address without a domain. Only other.test reached a server
    // that said no, hence 550.
    const std::vector<Expected> expected{
        {"nowhere.test", false, 0}, {"plain.test", false, 0}, {"", false, 0}, {"other.test", false, 550}, {"example.test", true, 0}};
    const auto& status = delivery.status();
    // The loop indexes both lists by the same number, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(status.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].domain);
        EXPECT_EQ(status[i].domain, expected[i].domain);
        EXPECT_EQ(status[i].delivered, expected[i].delivered);
        EXPECT_EQ(status[i].replyCode, expected[i].replyCode);
    }
}

TEST_F(DirectDeliveryTest, ADomainWhoseExchangersAllFailIsNotServed)
{
    // The two exchangers fail in different ways, so the error text tells which failure was kept:
    // mx1 refuses the connection first, then mx2 answers 550, and the status must carry the
    // second.
    ExchangerSinks sinks({{kMx1, Exchanger::Absent}, {kMx2, Exchanger::RefusesRecipients}});
    DirectDelivery delivery = deliveryTo(sinks);
    EXPECT_THROW(delivery.send(kSender, {"a@example.test"}, kMessage), DeliveryError);
    ASSERT_EQ(delivery.status().size(), 1u);
    EXPECT_FALSE(delivery.status()[0].delivered);
    EXPECT_EQ(delivery.status()[0].error, "mx2.example.test (127.0.0.3): 550 5.1.1 Mailbox unavailable")
        << "the last failure met";
    EXPECT_EQ(sinks.at(kMx2).refusals().size(), 1u);
    EXPECT_EQ(delivery.status()[0].replyCode, 550);
}

// Exchangers found the ways real domains publish them: in a reply too long
// for UDP, with only an IPv6 address, through an alias, or not at all (the
// domain's own address takes the mail).
TEST_F(DirectDeliveryTest, ExchangersFoundThroughTcpIpv6AnAliasOrTheDomainItself)
{
    struct Case {
        std::string domain;
        std::string listening;  // the only address where a mail server listens
        std::string exchanger;
    };
    // The exchanger expected is the name the MX record gives. For alias.test that is
    // alias.example.test, although its address belongs to target.example.test. For big.test it is
    // exchanger number 1, whose preference of 10 is the lowest of the list. plain.test has no MX
    // record and stands as its own exchanger.
    const std::vector<Case> cases{
        {"big.test", "127.0.0.5", testing_support::bigDomainExchanger(1)},
        {"v6.test", "::1", "v6.example.test"},
        {"alias.test", "127.0.0.6", "alias.example.test"},
        {"plain.test", "127.0.0.9", "plain.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        // A host without IPv6 counts as a failure here, not as a skip, but the remaining cases
        // still run.
        if (c.listening == "::1" && !net::hostHasIPv6()) {
            ADD_FAILURE() << "this host has no IPv6 loopback";
            continue;
        }
        // One address alone has a mail server, so a delivered message proves that the lookup led
        // to exactly that address.
        ExchangerSinks sinks({{c.listening, Exchanger::Accepts}});
        DirectDelivery delivery = deliveryTo(sinks);
        delivery.send(kSender, {"a@" + c.domain}, kMessage);
        ASSERT_EQ(delivery.status().size(), 1u);
        EXPECT_TRUE(delivery.status()[0].delivered) << delivery.status()[0].error;
        EXPECT_EQ(delivery.status()[0].exchanger, c.exchanger);
        EXPECT_EQ(sinks.at(c.listening).messages().size(), 1u);
    }
}

TEST_F(DirectDeliveryTest, ADomainWithTheNullExchangerFailsAtOnce)
{
    // Answers any query with one MX record (type 15) of preference 0 whose host is the root name,
    // which name("") writes.
    testing_support::ScriptedResolver resolver([](const std::string& query) {
        using namespace dns_wire;
        return replyTo(query, Header{.answers = 1}, record(pointer(kQuestionName), 15, exchangerData(0, name(""))));
    });
    // The same domain state comes once from dnsmasq and once from the scripted resolver. Only the
    // second run reaches the scripted one, so its list of queries holds that run alone.
    for (const std::string& dnsServer : {dnsAddress(), resolver.address()}) {
        const std::string domain = dnsServer == dnsAddress() ? "nomail.test" : "scripted.test";
        SCOPED_TRACE(domain);
        ExchangerSinks sinks({});
        DirectDelivery delivery = deliveryTo(sinks, dnsServer);
        // example.test fails as well, since no sink listens in the first run and the scripted
        // resolver gives it the null exchanger in the second. Two status entries show that the
        // null exchanger of the first domain did not end the delivery.
        EXPECT_THROW(delivery.send(kSender, {"a@" + domain, "b@example.test"}, kMessage), DeliveryError);
        ASSERT_EQ(delivery.status().size(), 2u);
        EXPECT_FALSE(delivery.status()[0].delivered);
        EXPECT_EQ(delivery.status()[0].error, domain + " takes no mail: its only exchanger is the null one (\".\").");
    }
    // Two domains make two queries. A third would mean that the root name had been looked up as if
    // it were a host.
    EXPECT_EQ(resolver.queries().size(), 2u) << "the MX query of each domain, no address query for \".\"";
}

TEST_F(DirectDeliveryTest, RecipientsAnExchangerRefusesAreReportedAndTheOthersServed)
{
    testing_support::SmtpSinkOptions refusing;
    // The sink accepts every recipient but this one, so a single SMTP transaction holds both an
    // accepted and a refused address.
    refusing.refuseOnly = QStringList{"nobody@example.test"};
    ExchangerSinks sinks({{kMx1, Exchanger::Accepts}}, refusing);
    DirectDelivery delivery = deliveryTo(sinks);
    try {
        delivery.send(kSender, {"a@example.test", "nobody@example.test"}, kMessage);
        ADD_FAILURE() << "no error";
    } catch (const DeliveryError& error) {
        EXPECT_STREQ(error.what(),
                     "Not delivered to example.test: nobody@example.test refused: 550 5.1.1 Mailbox unavailable");
    }
    const auto messages = sinks.at(kMx1).messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(jsonStrings(messages[0]["rcpt_tos"]), QStringList({"a@example.test"}));
    ASSERT_EQ(delivery.status().size(), 1u);
    // A domain counts as delivered once its exchanger took the message for some recipient. Callers
    // learn of the others from the refused list and from the exception, so a throw from send()
    // does not mean that nothing was sent.
    EXPECT_TRUE(delivery.status()[0].delivered);
    EXPECT_EQ(delivery.status()[0].refused,
              std::vector<mail::RefusedRecipient>({{"nobody@example.test", 550, "550 5.1.1 Mailbox unavailable"}}));
}

TEST_F(DirectDeliveryTest, TheWholeDeliveryEndsAtItsOwnBound)
{
    // Each exchanger stalls; their own bounds would allow far longer than
    // the whole delivery may take.
    using namespace dns_wire;
    testing_support::ScriptedResolver resolver([](const std::string& query) {
        return replyTo(query, Header{.answers = 1, .additionals = 1},
                       record(pointer(kQuestionName), 15, exchangerData(1, name("mx.stall.test"))) +
                           record(name("mx.stall.test"), 1, addressData({127, 0, 0, 1})));
    });
    // Both domains lead to this one server, so there is a stalling script for each.
    testing_support::ScriptedSmtpServer stalling({testing_support::smtpScript(testing_support::kStall, {}),
                                                  testing_support::smtpScript(testing_support::kStall, {})});
    DirectDelivery delivery = testing_support::testDelivery(resolver.address(), stalling.port());
    // The limit covers all domains together. one.test uses it up waiting for a greeting that never
    // comes, and two.test is then reported with the limit itself as its error, not with an error
    // of its exchanger.
    delivery.timeLimit = 400ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(delivery.send(kSender, {"a@one.test", "b@two.test"}, kMessage), DeliveryError);
    // Far above the 400 ms limit, so a busy machine does not fail the test, yet low enough to
    // catch a wait that ignores the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_EQ(delivery.status().size(), 2u);
    EXPECT_THAT(delivery.status()[0].error,
                HasSubstr("mx.stall.test (127.0.0.1): Read timed out. (the greeting from mx.stall.test [127.0.0.1])"));
    EXPECT_EQ(delivery.status()[1].error, "The time limit of 400 ms for the whole delivery ran out.");
}

// A dual-stack exchanger whose IPv6 address never answers: its IPv4 address
// takes the message within the exchanger's bound, which tried one after the
// other the dead address would have taken whole.
TEST_F(DirectDeliveryTest, AnExchangerAddressThatNeverAnswersDoesNotCostTheDelivery)
{
    if (!net::hostHasIPv6()) GTEST_SKIP() << "needs IPv6 on loopback";
    using namespace dns_wire;
    testing_support::ScriptedResolver resolver([](const std::string& query) {
        return replyTo(query, Header{.answers = 1, .additionals = 2},
                       record(pointer(kQuestionName), 15, exchangerData(1, name("mx.dual.test"))) +
                           record(name("mx.dual.test"), 28, addressData({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})) +
                           record(name("mx.dual.test"), 1, addressData({127, 0, 0, 1})));
    });
    // The greeting is followed by the replies in the order of the SMTP commands: hello, MAIL,
    // RCPT, DATA, the end of the message and QUIT.
    testing_support::ScriptedSmtpServer server({testing_support::smtpScript(
        "220 mx.dual.test", {"250 mx.dual.test", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"})});
    // The same port on ::1 behind a full one-place queue drops every SYN.
    auto deadV6 = net::TcpListener::listen(net::AddressFamily::IPv6, server.port(), 0);
    // Nobody accepts this connection, so it keeps the only place in the queue. It and the listener
    // must both live until send() has returned: if either were closed, a new attempt on ::1 could
    // be answered or refused at once, and the address would no longer be silent.
    auto queued = net::TcpConnection::connect("::1", server.port(), net::Deadline::after(5s));
    DirectDelivery delivery = testing_support::testDelivery(resolver.address(), server.port());
    // A bound of 3 s is short enough that waiting on ::1 until it ran out would leave nothing for
    // 127.0.0.1.
    delivery.exchangerTimeLimit = 3s;
    delivery.send(kSender, {"a@dual.test"}, kMessage);
    ASSERT_EQ(delivery.status().size(), 1u);
    EXPECT_TRUE(delivery.status()[0].delivered) << delivery.status()[0].error;
    ASSERT_EQ(server.received().size(), 1u);
    // Ending on QUIT shows that the conversation ran through to its regular close on the address
    // that answers.
    EXPECT_EQ(server.received()[0].back(), "QUIT");
}

TEST_F(DirectDeliveryTest, NoRecipientsMeansNothingToDo)
{
    // This resolver stays silent but records what it is asked, so even an unneeded lookup would
    // show up below.
    testing_support::ScriptedResolver resolver([](const std::string&) { return std::nullopt; });
    ExchangerSinks sinks({});
    DirectDelivery delivery = deliveryTo(sinks, resolver.address());
    delivery.send(kSender, {}, kMessage);
    EXPECT_TRUE(delivery.status().empty());
    EXPECT_TRUE(resolver.queries().empty());
}

// One MX query per domain; address queries (A, and AAAA where this host has
// IPv6) to the same server only for an exchanger whose address the MX reply
// did not carry.
TEST_F(DirectDeliveryTest, OneLookupPerDomainAndExchangerAddressesFromTheSameServer)
{
    using namespace dns_wire;
    for (const bool carriesAddress : {true, false}) {
        SCOPED_TRACE(carriesAddress ? "address in the MX reply" : "address asked for");
        testing_support::ScriptedResolver resolver([carriesAddress](const std::string& query) {
            // The question ends in its type and class, so this picks out MX queries (15, class 1)
            // whatever the name. Every other query gets an A record, the AAAA one included, and
            // the delivery has to cope with an answer of another type.
            if (questionOf(query).ends_with(u16(15) + u16(1))) {
                std::string records = record(pointer(kQuestionName), 15, exchangerData(1, name("mx.scripted.test")));
                if (carriesAddress) records += record(name("mx.scripted.test"), 1, addressData({127, 0, 0, 4}));
                // The additional count must follow the records really appended, because the parser
                // rejects a reply whose counts do not match its contents.
                return replyTo(query, Header{.answers = 1, .additionals = uint16_t(carriesAddress ? 1 : 0)}, records);
            }
            return replyTo(query, Header{.answers = 1}, record(pointer(kQuestionName), 1, addressData({127, 0, 0, 4})));
        });
        ExchangerSinks sinks({{kOtherMx, Exchanger::Accepts}});
        DirectDelivery delivery = deliveryTo(sinks, resolver.address());
        delivery.send(kSender, {"a@scripted.test", "b@Scripted.test"}, kMessage);
        ASSERT_EQ(sinks.at(kOtherMx).messages().size(), 1u);
        // Both spellings of the domain share one message, and the query count below shows that
        // they share one lookup too.
        EXPECT_EQ(jsonStrings(sinks.at(kOtherMx).messages()[0]["rcpt_tos"]), QStringList({"a@scripted.test", "b@Scripted.test"}));

        const auto queries = resolver.queries();
        // With the MX query this makes 1 query when the address came along, 3 on a host with IPv6
        // and 2 on one without.
        const size_t addressQueries = carriesAddress ? 0 : net::hostHasIPv6() ? 2 : 1;
        ASSERT_EQ(queries.size(), 1 + addressQueries);
        EXPECT_EQ(questionOf(queries[0]), name("scripted.test") + u16(15) + u16(1));
        // The order is part of the check: the A query goes out before the AAAA query.
        if (addressQueries > 0) EXPECT_EQ(questionOf(queries[1]), name("mx.scripted.test") + u16(1) + u16(1));
        if (addressQueries > 1) EXPECT_EQ(questionOf(queries[2]), name("mx.scripted.test") + u16(28) + u16(1));
    }
}

TEST_F(DirectDeliveryTest, ASilentResolverOrExchangerHoldsNoLongerThanItsBound)
{
    // The first half tests the bound on a DNS reply, the second the bound on one exchanger. Each
    // half has a single silent party, so neither bound can hide the other.
    testing_support::ScriptedResolver silent([](const std::string&) { return std::nullopt; });
    ExchangerSinks none({});
    DirectDelivery delivery = deliveryTo(none, silent.address());
    delivery.dnsWaitingTime = 200ms;
    EXPECT_THROW(delivery.send(kSender, {"a@example.test"}, kMessage), DeliveryError);
    // The text must name the server asked and the waiting time that was set, not a default.
    EXPECT_EQ(delivery.status()[0].error, "No reply from the DNS server " + silent.address() + " within 200 ms.");

    using namespace dns_wire;
    testing_support::ScriptedResolver resolver([](const std::string& query) {
        return replyTo(query, Header{.answers = 1, .additionals = 1},
                       record(pointer(kQuestionName), 15, exchangerData(1, name("mx.stall.test"))) +
                           record(name("mx.stall.test"), 1, addressData({127, 0, 0, 1})));
    });
    testing_support::ScriptedSmtpServer stalling({testing_support::smtpScript(testing_support::kStall, {})});
    DirectDelivery toStall = testing_support::testDelivery(resolver.address(), stalling.port());
    // Only the bound of the exchanger is shortened here. The resolver answers at once, so the wait
    // must end in the SMTP part.
    toStall.exchangerTimeLimit = 300ms;
    EXPECT_THROW(toStall.send(kSender, {"a@stall.test"}, kMessage), DeliveryError);
    EXPECT_THAT(toStall.status()[0].error, HasSubstr("mx.stall.test (127.0.0.1): "));
    // One accepted connection means that the stalled exchanger was not tried again.
    EXPECT_EQ(stalling.accepted(), 1u);
}

}  // namespace
