// Recipients grouped by domain, and the exchangers of a domain in the order
// they are tried.

#include <gtest/gtest.h>

#include "mail/mail_exchangers.h"
#include "mail/recipient_domains.h"
#include "mail/support/record_builders.h"

namespace {

using mail::MailExchanger;
using mail::RecipientDomain;

TEST(RecipientDomains, GroupsByTheTextAfterTheLastAtInOrderOfFirstAppearance)
{
    struct Case {
        std::string what;
        std::vector<std::string> addresses;
        std::vector<RecipientDomain> groups;
    };
    const std::vector<Case> cases{
        {"nobody", {}, {}},
        {"two domains interleaved",
         {"a@example.test", "b@other.test", "c@example.test"},
         {{"example.test", {"a@example.test", "c@example.test"}}, {"other.test", {"b@other.test"}}}},
        {"domains compared without case, spelled as first seen",
         {"a@Example.TEST", "b@example.test", "c@EXAMPLE.test"},
         {{"Example.TEST", {"a@Example.TEST", "b@example.test", "c@EXAMPLE.test"}}}},
        {"the last at sign counts",
         {"\"odd@name\"@example.test", "x@y@other.test"},
         {{"example.test", {"\"odd@name\"@example.test"}}, {"other.test", {"x@y@other.test"}}}},
        {"an address without a domain stands on its own",
         {"postmaster", "a@example.test", "root"},
         {{"", {"postmaster", "root"}}, {"example.test", {"a@example.test"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = mail::groupByDomain(c.addresses);
        // Stops the case here on a different count, as the loop below indexes both lists.
        ASSERT_EQ(groups.size(), c.groups.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            // Domain and addresses are compared apart so that a failure shows which of the two is
            // off.
            EXPECT_EQ(groups[i].domain, c.groups[i].domain);
            EXPECT_EQ(groups[i].addresses, c.groups[i].addresses);
        }
    }
}

TEST(MailExchangers, LowestPreferenceFirstWithTheAddressesTheReplyCarries)
{
    using namespace testing_support;
    struct Case {
        std::string what;
        std::vector<mail::DnsRecord> reply;
        std::vector<MailExchanger> exchangers;
    };
    // Addresses are matched to exchangers by owner name without case, so "MX1" serves mx1, and the
    // address of example.test itself is left out. Preferences 5, 1, 5 come out as c, b, a: the
    // lowest first and equal ones in reply order. IPv4 goes ahead of IPv6 even when the reply
    // lists it later. For an alias the exchanger keeps its own name and takes the addresses of the
    // name it points to.
    const std::vector<Case> cases{
        {"no exchanger", {otherRecord(6, "example.test")}, {}},
        {"the worse one first in the reply",
         {exchangerRecord("example.test", "mx2.example.test", 10), exchangerRecord("example.test", "mx1.example.test", 5),
          addressRecord("MX1.example.test", "127.0.0.2"), addressRecord("mx1.example.test", "127.0.0.12"),
          addressRecord("mx2.example.test", "127.0.0.3"), addressRecord("example.test", "127.0.0.10")},
         {{"mx1.example.test", 5, {"127.0.0.2", "127.0.0.12"}}, {"mx2.example.test", 10, {"127.0.0.3"}}}},
        {"equal preferences keep the reply's order, no addresses carried",
         {exchangerRecord("example.test", "b.example.test", 5), exchangerRecord("example.test", "c.example.test", 1),
          exchangerRecord("example.test", "a.example.test", 5), otherRecord(16, "a.example.test")},
         {{"c.example.test", 1, {}}, {"b.example.test", 5, {}}, {"a.example.test", 5, {}}}},
        {"IPv4 before IPv6, addresses found through an alias",
         {exchangerRecord("example.test", "mx.example.test", 5), addressRecord("mx.example.test", "::1", 28),
          addressRecord("mx.example.test", "127.0.0.2"), exchangerRecord("example.test", "alias.example.test", 7),
          aliasRecord("alias.example.test", "host.example.test"), addressRecord("host.example.test", "127.0.0.3")},
         {{"mx.example.test", 5, {"127.0.0.2", "::1"}}, {"alias.example.test", 7, {"127.0.0.3"}}}},
        {"the null exchanger is no exchanger", {exchangerRecord("example.test", ".", 0)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mail::exchangersInOrder(c.reply), c.exchangers);
    }
}

TEST(MailExchangers, OnlyANullExchangerAloneMeansNoMail)
{
    using namespace testing_support;
    // RFC 7505 defines this form: a single MX record whose exchanger is the root name.
    const mail::DnsRecord nullExchanger = exchangerRecord("example.test", ".", 0);
    EXPECT_TRUE(mail::takesNoMail({nullExchanger}));
    // An empty reply only says that no MX record exists, which is not a refusal of mail.
    EXPECT_FALSE(mail::takesNoMail({}));
    // Beside a real exchanger the null one has no such meaning, and the domain still takes mail.
    EXPECT_FALSE(mail::takesNoMail({nullExchanger, exchangerRecord("example.test", "mx.example.test", 10)}));
}

TEST(MailExchangers, AliasChainsAreFollowedAndLoopsEnd)
{
    using namespace testing_support;
    // From "A.test" the chain leads over b.test to c.test, whose address is returned. The starting
    // name differs in case from the record, and other.test is never reached, so its address must
    // not appear.
    const std::vector<mail::DnsRecord> chain = {aliasRecord("a.test", "b.test"), aliasRecord("b.test", "c.test"),
                                                addressRecord("c.test", "127.0.0.5"), addressRecord("other.test", "127.0.0.6")};
    EXPECT_EQ(mail::addressesOf(chain, "A.test", mail::DnsType::A), std::vector<std::string>({"127.0.0.5"}));
    // The aliases are followed in the same way, but c.test has no IPv6 address, and an address of
    // the other type is not offered instead.
    EXPECT_TRUE(mail::addressesOf(chain, "a.test", mail::DnsType::AAAA).empty());
    // Two aliases that point at each other never reach an address. The search has to notice this
    // and return nothing, as following them blindly would not end.
    const std::vector<mail::DnsRecord> loop = {aliasRecord("a.test", "b.test"), aliasRecord("b.test", "a.test")};
    EXPECT_TRUE(mail::addressesOf(loop, "a.test", mail::DnsType::A).empty());
}

}  // namespace
