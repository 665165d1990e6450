// Building queries and reading replies, hostile replies included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail/dns_message.h"
#include "mail/support/dns_wire.h"
#include "mail/support/record_builders.h"

namespace {

using mail::DnsError;
using mail::DnsRecord;
using mail::DnsType;
using namespace dns_wire;

// The query number that the replies carry and that parseDnsReply is told to expect. Its two bytes
// differ, so reading them in the wrong order would give another number.
constexpr uint16_t kId = 0x4d3d;
// Record types as the numbers sent on the wire, kept apart from mail::DnsType so that the expected
// bytes do not depend on the code under test.
constexpr uint16_t kTypeMX = 15;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeSOA = 6;
constexpr uint16_t kTypeAAAA = 28;
constexpr uint16_t kTypeCNAME = 5;
constexpr uint16_t kTypeTXT = 16;

// A reply to an MX query for example.test carrying the given records.
std::string replyWith(Header counts, const std::string& records)
{
    // The query number and the question count are set here whatever the caller passed, since the
    // question is always written below. It takes 14 bytes for the name and 4 for type and class,
    // so after the 12-byte header the records start at offset 30. Tests that need another number
    // or question count call header() directly.
    counts.id = kId;
    counts.questions = 1;
    return header(counts) + name("example.test") + u16(kTypeMX) + u16(1) + records;
}

DnsRecord exchanger(const std::string& owner, const std::string& host, uint16_t preference)
{
    return testing_support::exchangerRecord(owner, host, preference);
}
DnsRecord address(const std::string& owner, const std::string& dotted) { return testing_support::addressRecord(owner, dotted); }
// A record the parser keeps without reading its data: just type, owner and class are compared.
DnsRecord other(uint16_t type, const std::string& owner, uint16_t dnsClass = 1)
{
    return testing_support::otherRecord(type, owner, dnsClass);
}

TEST(DnsQuery, AsksForTheNameAndTypeWithRecursion)
{
    struct Case {
        std::string name;
        DnsType type;
        uint16_t wireType;
    };
    for (const Case& c : {Case{"example.test", DnsType::MX, 15}, Case{"mx1.example.test", DnsType::A, 1},
                          Case{"mx1.example.test", DnsType::AAAA, 28}}) {
        SCOPED_TRACE(c.name);
        const std::string query = mail::buildDnsQuery(c.name, c.type);
        // The header takes 12 bytes. Checking this first keeps the byte accesses below inside the
        // string.
        ASSERT_GE(query.size(), 12u);
        EXPECT_EQ(mail::dnsQueryId(query), idOf(query));
        // The top bit of the third byte tells a reply from a query, and its lowest bit asks for
        // recursion.
        EXPECT_EQ(query[2] & 0x80, 0) << "a query, not a reply";
        EXPECT_EQ(query[2] & 0x01, 0x01) << "recursion desired";
        // Bytes 4 to 11 hold four 16-bit counts: questions, answers, authorities, additionals.
        EXPECT_EQ(query.substr(4, 8), u16(1) + u16(0) + u16(0) + u16(1)) << "one question, one additional record";
        EXPECT_EQ(questionOf(query), name(c.name) + u16(c.wireType) + u16(1));
        // The EDNS0 record reuses the fields of an ordinary record: its class holds the UDP size
        // offered, and its time to live holds the version and flags.
        EXPECT_EQ(additionalsOf(query), name("") + u16(41) + u16(1232) + u32(0) + u16(0))
            << "EDNS0 offering 1232 bytes, version 0, no flags, no options";
    }
}

TEST(DnsQuery, RefusesNamesAQueryCannotCarry)
{
    // One byte over the 63 that a label may have, while the whole name stays short.
    const std::string longLabel(64, 'a');
    std::string longName;
    // Each label has only 9 letters, so the total length, over the limit of 255 bytes, is the sole
    // reason to refuse this name.
    for (int i = 0; i < 26; ++i) longName += "abcdefghi.";  // 260 bytes
    for (const std::string& bad : {longLabel + ".test", longName}) {
        SCOPED_TRACE(bad);
        try {
            mail::buildDnsQuery(bad, DnsType::MX);
            ADD_FAILURE() << "no error";
        } catch (const DnsError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("not a domain name a DNS query can carry"));
        }
    }
}

TEST(DnsReply, ReadsEverySectionInWireOrder)
{
    struct Case {
        std::string what;
        std::string reply;
        std::vector<DnsRecord> records;
    };
    // A compression pointer back to the name in the question, so a record owned by it must come
    // out as owned by example.test.
    const std::string owner = pointer(kQuestionName);
    // The records are expected in the order they were sent, so preference 10 stays ahead of 5:
    // parsing does not sort. An address record of a class other than 1 comes back as an
    // uninterpreted record, and an empty answer is an empty list, not an error. In "\x04mail" the
    // first byte is the length of the label; no closing zero follows because the pointer after it
    // ends the name.
    const std::vector<Case> cases{
        {"two exchangers, the worse first, their addresses after them",
         replyWith(Header{.answers = 2, .additionals = 2},
                   record(owner, kTypeMX, exchangerData(10, name("mx2.example.test"))) +
                       record(owner, kTypeMX, exchangerData(5, name("mx1.example.test"))) +
                       record(name("mx2.example.test"), kTypeA, addressData({127, 0, 0, 3})) +
                       record(name("mx1.example.test"), kTypeA, addressData({192, 0, 2, 255}))),
         {exchanger("example.test", "mx2.example.test", 10), exchanger("example.test", "mx1.example.test", 5),
          address("mx2.example.test", "127.0.0.3"), address("mx1.example.test", "192.0.2.255")}},
        {"an exchanger named through a pointer into its own owner",
         replyWith(Header{.answers = 1},
                   record(owner, kTypeMX, exchangerData(65535, std::string("\x04mail", 5) + pointer(kQuestionName)))),
         {exchanger("example.test", "mail.example.test", 65535)}},
        {"no exchanger: only the zone's authority record",
         replyWith(Header{.authorities = 1}, record(owner, kTypeSOA, std::string(22, '\0'))),
         {other(kTypeSOA, "example.test")}},
        {"records of other types and classes keep their place",
         replyWith(Header{.answers = 1, .additionals = 2},
                   record(owner, kTypeMX, exchangerData(0, name("mx.example.test"))) +
                       record(name("mx.example.test"), kTypeTXT, std::string(16, '\1')) +
                       record(name("mx.example.test"), kTypeA, addressData({1, 2, 3, 4}), 3)),
         {exchanger("example.test", "mx.example.test", 0), other(kTypeTXT, "mx.example.test"),
          other(kTypeA, "mx.example.test", 3)}},
        {"an IPv6 address and an alias",
         replyWith(Header{.answers = 2},
                   record(owner, kTypeCNAME, name("mx.example.test")) +
                       record(name("mx.example.test"), kTypeAAAA,
                              addressData({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25}))),
         {testing_support::aliasRecord("example.test", "mx.example.test"),
          testing_support::addressRecord("mx.example.test", "2001:db8::25", 28)}},
        {"the null exchanger of a domain that takes no mail, and the EDNS0 record left out",
         replyWith(Header{.answers = 1, .additionals = 1},
                   record(owner, kTypeMX, exchangerData(0, name(""))) + name("") + u16(41) + u16(1232) + u32(0) + u16(0)),
         {exchanger("example.test", ".", 0)}},
        {"an empty answer", replyWith(Header{}, ""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing whole lists also catches a record too many, such as an EDNS0 record that was
        // not left out.
        EXPECT_EQ(mail::parseDnsReply(c.reply, kId), c.records);
    }
}

TEST(DnsReply, NamesWhatIsWrongWithABadReply)
{
    struct Case {
        std::string what;
        std::string reply;
        std::string text;
    };
    // With the owner written as a two-byte pointer, each record has a fixed head of 12 bytes,
    // which the offsets below rely on.
    const std::string owner = pointer(kQuestionName);
    // A sound record placed before a bad one, so the error has to give the number of the later
    // record and not simply 1.
    const std::string goodMx = record(owner, kTypeMX, exchangerData(5, name("mx1.example.test")));
    std::string longName;  // five labels of 63 bytes: 321 bytes on the wire
    for (int i = 0; i < 5; ++i) longName += std::string(1, char(63)) + std::string(63, 'a');
    longName += '\0';
    // The first answer record starts at offset 30, its data at 42.
    constexpr uint16_t kFirstRecord = 30;
    // The head of the first record takes 12 bytes: 2 for the pointer to its owner, 2 for the type,
    // 2 for the class, 4 for the time to live and 2 for the data length. 30 + 12 = 42 holds only
    // while the owner is a pointer.
    constexpr uint16_t kFirstData = 42;
    // Twelve pieces hidden in a first record's data, each a 63-byte label and
    // a pointer to the piece before it: a name of 12 * 64 bytes made of
    // short pieces, owning the second record.
    std::string pieces;
    // The first piece points at the question name, which ends the chain. Each later one points at
    // the piece before it.
    uint16_t previous = kQuestionName;
    for (int i = 0; i < 12; ++i) {
        // The offset is taken before the piece is appended, so it marks where the piece begins. A
        // piece has 1 + 63 + 2 = 66 bytes, which puts them at 42, 108, 174 and so on up to 768.
        const auto at = static_cast<uint16_t>(kFirstData + pieces.size());
        pieces += std::string(1, char(63)) + std::string(63, 'b') + pointer(previous);
        previous = at;
    }
    // The TXT record hiding the pieces is read without trouble, as its data is not interpreted.
    // Only the owner of the second record follows the chain, so the length must be counted over
    // the expanded name and not over the two bytes that stand in the record.
    const std::string chain = replyWith(Header{.answers = 2}, record(owner, kTypeTXT, pieces) +
                                                                  record(pointer(previous), kTypeA, addressData({1, 1, 1, 1})));
    // The low four bits of the flags are the error code, so 0x8183 gives 3 and 0x818b gives 11.
    // 0x0100 lacks the reply bit, and 0x8380 has the truncation bit. In the two cases where a name
    // runs past its record, the next record begins with a pointer to example.test: a reader that
    // ignored the record's length would find a complete name, mail.example.test, and report
    // nothing. Record numbers start again at 1 in each section.
    const std::vector<Case> cases{
        {"nothing at all", "", "too short: 0 bytes, less than its 12-byte header"},
        {"a header cut short", header(Header{.id = kId}).substr(0, 11), "too short: 11 bytes"},
        {"another query number", header(Header{.id = kId + 1}),
         "another query number: " + std::to_string(kId + 1) + " instead of " + std::to_string(kId)},
        {"a query sent back", header(Header{.id = kId, .flags = 0x0100}), "sent back a query, not a reply"},
        {"format error", header(Header{.id = kId, .flags = 0x8181}), "error code 1 (format error)"},
        {"server failure", header(Header{.id = kId, .flags = 0x8182}), "error code 2 (server failure)"},
        {"no such domain", header(Header{.id = kId, .flags = 0x8183}), "error code 3 (no such domain)"},
        {"refused", header(Header{.id = kId, .flags = 0x8185}), "error code 5 (refused)"},
        {"a code without a name", header(Header{.id = kId, .flags = 0x818b}), "error code 11 (unknown error)"},
        {"more answers counted than sent", replyWith(Header{.answers = 3}, goodMx),
         "its record counts do not match its"},
        {"the largest counts", replyWith(Header{.answers = 65535, .authorities = 65535, .additionals = 65535}, goodMx),
         "its record counts do not match its"},
        {"more questions counted than sent",
         header(Header{.id = kId, .questions = 40000}) + name("example.test") + u16(15) + u16(1),
         "its record counts do not match its"},
        {"bytes after the last record", replyWith(Header{.answers = 1}, goodMx + "junk"),
         "its record counts do not match its"},
        {"truncated and cut short", replyWith(Header{.flags = 0x8380, .answers = 2}, goodMx),
         "it was cut short (truncated) and its record counts do not match"},
        {"an owner pointing at itself",
         replyWith(Header{.answers = 1}, record(pointer(kFirstRecord), kTypeA, addressData({1, 1, 1, 1}))),
         "record 1 of the answer section cannot be read"},
        {"an owner and a pointer in its data pointing at each other",
         replyWith(Header{.answers = 1}, record(pointer(kFirstData), kTypeTXT, pointer(kFirstRecord))),
         "record 1 of the answer section cannot be read"},
        {"an owner pointing past the end", replyWith(Header{.answers = 1}, record(pointer(4000), kTypeA, addressData({1, 1, 1, 1}))),
         "record 1 of the answer section cannot be read"},
        {"an owner of over 255 bytes", replyWith(Header{.answers = 1}, record(longName, kTypeA, addressData({1, 1, 1, 1}))),
         "record 1 of the answer section cannot be read"},
        {"an owner of over 255 bytes made of pointers", chain, "record 2 of the answer section cannot be read"},
        {"a bad record in the additional section",
         replyWith(Header{.answers = 1, .additionals = 1}, goodMx + record(pointer(4000), kTypeA, addressData({1, 1, 1, 1}))),
         "record 1 of the additional section cannot be read"},
        {"an exchanger record without a name", replyWith(Header{.answers = 1}, record(owner, kTypeMX, u16(5))),
         "record 1 of the answer section is a mail exchanger record whose host name cannot be read"},
        {"an exchanger name in a compression loop",
         replyWith(Header{.answers = 1}, record(owner, kTypeMX, u16(5) + pointer(kFirstData + 2))),
         "mail exchanger record whose host name cannot be read"},
        {"an exchanger name running past its record",
         replyWith(Header{.answers = 1, .authorities = 1},
                   record(owner, kTypeMX, u16(5) + std::string("\x04mail", 5)) + record(owner, kTypeSOA, std::string(22, '\0'))),
         "mail exchanger record whose host name cannot be read"},
        {"an address of five bytes",
         replyWith(Header{.answers = 2}, goodMx + record(owner, kTypeA, addressData({1, 2, 3, 4, 5}))),
         "record 2 of the answer section is an address record of 5 bytes"},
        {"an IPv6 address of four bytes",
         replyWith(Header{.answers = 2}, goodMx + record(owner, kTypeAAAA, addressData({1, 2, 3, 4}))),
         "record 2 of the answer section is an IPv6 address record of 4 bytes"},
        {"an alias whose name runs past its record",
         replyWith(Header{.answers = 1, .authorities = 1},
                   record(owner, kTypeCNAME, std::string("\x04mail", 5)) + record(owner, kTypeSOA, std::string(22, '\0'))),
         "record 1 of the answer section is an alias record whose host name cannot be read"},
        {"an address of three bytes in the authority section",
         replyWith(Header{.answers = 1, .authorities = 1}, goodMx + record(owner, kTypeA, addressData({1, 2, 3}))),
         "record 1 of the authority section is an address record of 3 bytes"},
    };
    // Several replies contain pointers that lead back to themselves, directly or through a second
    // one, so reading a name must stop by itself. A parser that followed them without a limit
    // would hang here instead of failing a check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            mail::parseDnsReply(c.reply, kId);
            // Not fatal, so one reply that is wrongly accepted does not keep the remaining cases
            // from running.
            ADD_FAILURE() << "no error";
        } catch (const DnsError& error) {
            // Only the part of the message that identifies the fault is compared, so the wording
            // around it may change.
            EXPECT_THAT(error.what(), testing::HasSubstr(c.text));
        }
    }
}

}  // namespace
