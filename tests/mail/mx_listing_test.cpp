// The lines that list a reply's records in the activity log.

#include <gtest/gtest.h>

#include "mail/mx_listing.h"
#include "mail/support/record_builders.h"

namespace {

using mail::DnsRecord;

TEST(RecordListing, OneEmptyLineBeforeEachRecordAndTheExchangersByPreference)
{
    using namespace testing_support;
    // The worse exchanger is named first because the cases put it ahead of the better one in the
    // reply.
    const DnsRecord worse = exchangerRecord("example.test", "mx2.example.test", 10);
    const DnsRecord better = exchangerRecord("example.test", "mx1.example.test", 5);
    const DnsRecord address = addressRecord("mx2.example.test", "127.0.0.3");
    const DnsRecord authority = otherRecord(6, "example.test");
    // Type 1 is an address only in the Internet class. With class 3 it must not be listed as one.
    const DnsRecord chaosAddress = otherRecord(1, "example.test", 3);
    const DnsRecord nullExchanger = exchangerRecord("example.test", "", 0);

    struct Case {
        std::string what;
        std::vector<DnsRecord> records;
        std::vector<std::string> lines;
    };
    // Sorting moves exchangers only among the places exchangers already hold. In worse, authority,
    // better the places 0 and 2 receive preferences 5 and 10, while the authority record in place
    // 1 still gives its bare empty line. With equal preferences b stays before a, so the sort must
    // be stable and must not fall back on names.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"exchangers unsorted, then an address",
         {worse, better, address},
         {"", "mx1.example.test-->5", "", "mx2.example.test-->10", "", "mx2.example.test-->127.0.0.3"}},
        {"exchangers around other records keep their places, sorted among themselves",
         {worse, authority, better, address},
         {"", "mx1.example.test-->5", "", "", "mx2.example.test-->10", "", "mx2.example.test-->127.0.0.3"}},
        {"equal preferences keep the order of the reply",
         {exchangerRecord("example.test", "b.example.test", 5), worse, exchangerRecord("example.test", "a.example.test", 5)},
         {"", "b.example.test-->5", "", "a.example.test-->5", "", "mx2.example.test-->10"}},
        {"records of other types and classes give the empty line only",
         {authority, chaosAddress, better},
         {"", "", "", "mx1.example.test-->5"}},
        {"an exchanger without a name", {nullExchanger}, {"", "-->0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The full list is compared, so a missing or extra empty line fails as well.
        EXPECT_EQ(mail::recordListingLines(c.records), c.lines);
    }
}

}  // namespace
