// Queries to a real DNS server (dnsmasq) serving the test zone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mail/dns_resolver.h"
#include "mail/mx_listing.h"
#include "mail/support/test_zone_dns.h"

namespace {

using mail::DnsError;
using mail::DnsType;

// Starts from the test zone's DNS server and adds a resolver pointed at it.
class DnsmasqLookup : public testing_support::TestZoneDns {
protected:
    // Goes through the same parsing of a server setting that other callers use, and makes a new
    // resolver on each call, so no test depends on an earlier lookup.
    static mail::DnsResolver resolver() { return mail::DnsResolver(mail::parseDnsServerSetting(dnsAddress())); }
};

TEST_F(DnsmasqLookup, ListsTheRecordsOfEachReplyWithTheExchangersByPreference)
{
    struct Case {
        std::string name;
        DnsType type;
        std::vector<std::string> lines;
    };
    // Each record opens with an empty line, followed by its text if it is an exchanger or an IPv4
    // address. An alias or an IPv6 address therefore shows as the empty line alone, as for
    // v6.test. plain.test has no MX record, which gives an empty list and no error.
    const std::vector<Case> cases{
        {"example.test", DnsType::MX,
         {"", "mx1.example.test-->5", "", "mx2.example.test-->10", "", "mx2.example.test-->127.0.0.3", "",
          "mx1.example.test-->127.0.0.2"}},
        {"EXAMPLE.test", DnsType::A, {"", "EXAMPLE.test-->127.0.0.10"}},
        {"other.test", DnsType::MX, {"", "mx.other.test-->1", "", "mx.other.test-->127.0.0.4"}},
        {"plain.test", DnsType::MX, {}},
        {"plain.test", DnsType::A, {"", "plain.test-->127.0.0.9"}},
        {"nomail.test", DnsType::MX, {"", ".-->0"}},
        {"v6.test", DnsType::MX, {"", "v6.example.test-->5", ""}},
        {"alias.example.test", DnsType::A, {"", "", "target.example.test-->127.0.0.6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mail::recordListingLines(resolver().resolve(c.name, c.type)), c.lines);
    }
}

// Forty exchangers do not fit the 1232 bytes offered over UDP: the server
// sends a truncated reply, and the whole one comes over TCP.
TEST_F(DnsmasqLookup, AReplyTooLongForUdpIsReadWholeOverTcp)
{
    const std::vector<std::string> lines = mail::recordListingLines(resolver().resolve("big.test", DnsType::MX));
    std::set<std::string> exchangerLines, addressLines;
    std::vector<int> preferences;  // as listed
    for (const std::string& line : lines) {
        // Address lines are told from exchanger lines by the zone's addresses, since both have the
        // form name-->value.
        if (line.ends_with(".big.test-->127.0.0.5") || line.find("-->127.0.1.") != std::string::npos) {
            addressLines.insert(line);
        } else if (!line.empty()) {
            exchangerLines.insert(line);
            // Skips the three characters of the arrow: a line ending in "-->10" gives 10.
            preferences.push_back(std::stoi(line.substr(line.rfind("-->") + 3)));
        }
    }
    EXPECT_TRUE(std::is_sorted(preferences.begin(), preferences.end()));
    // Exchanger number n has preference 10 * n, so a reply cut short would leave names missing
    // from the comparison.
    std::set<std::string> expected;
    for (int number = 1; number <= testing_support::kBigDomainExchangers; ++number)
        expected.insert(testing_support::bigDomainExchanger(number) + "-->" + std::to_string(number * 10));
    EXPECT_EQ(exchangerLines, expected);
    EXPECT_EQ(addressLines.size(), size_t(testing_support::kBigDomainExchangers));
}

TEST_F(DnsmasqLookup, ADomainThatDoesNotExistIsAnError)
{
    // A missing name is an error for both types, unlike an existing name that merely lacks the
    // type asked for.
    for (const DnsType type : {DnsType::MX, DnsType::A}) {
        try {
            resolver().resolve("nowhere.test", type);
            ADD_FAILURE() << "no error";
        } catch (const DnsError& error) {
            EXPECT_STREQ(error.what(), "The DNS server answered with error code 3 (no such domain).");
        }
    }
}

}  // namespace
