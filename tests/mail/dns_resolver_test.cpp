// Queries over the network: the fixed resolver's setting, a scripted
// resolver for the failures a real server will not produce on demand, and
// nobody listening.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "mail/dns_resolver.h"
#include "mail/support/dns_wire.h"
#include "mail/support/scripted_resolver.h"
#include "net/datagram_socket.h"

namespace {

using mail::DnsError;
using mail::DnsResolver;
using mail::DnsServerAddress;
using mail::DnsType;
using testing_support::ScriptedResolver;
using namespace std::chrono_literals;
using namespace dns_wire;

TEST(DnsServerSetting, ReadsAddressAndPort)
{
    // The setting is both the input and the trace label, so a mismatch names the text that caused
    // it.
    struct Case {
        std::string setting;
        DnsServerAddress server;
    };
    // A bare "::1" is taken whole as an address with port 53, because its colons cannot be told
    // from a port separator. An IPv6 address therefore needs brackets to carry a port, as in
    // "[::1]:5353". 65535 is the highest port accepted.
    for (const Case& c : {Case{"127.0.0.1", {"127.0.0.1", 53}}, Case{"127.0.0.1:5353", {"127.0.0.1", 5353}},
                          Case{"192.0.2.7:65535", {"192.0.2.7", 65535}}, Case{"[::1]:5353", {"::1", 5353}},
                          Case{"[::1]", {"::1", 53}}, Case{"::1", {"::1", 53}}}) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(mail::parseDnsServerSetting(c.setting), c.server);
    }
    // Going back to text, the brackets are put around an IPv6 address and the port is written even
    // when it is the default 53.
    EXPECT_EQ(DnsServerAddress({"::1", 53}).text(), "[::1]:53");
    EXPECT_EQ(DnsServerAddress({"127.0.0.1", 5353}).text(), "127.0.0.1:5353");
}

TEST(DnsServerSetting, RefusesWhatIsNotAnAddressAndPort)
{
    // The cases fail on either half: an empty or blank-containing address, an unclosed bracket,
    // text between bracket and colon, or a port that is missing, signed, followed by letters or
    // outside 1 to 65535. Port 0 and 65536 are the two values just past that range.
    for (const std::string bad :
         {"", ":53", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:5x", "127.0.0.1:-1", "[::1",
          "[::1]x", "[]:53", "[::1]:", "a b:53"}) {
        SCOPED_TRACE(bad);
        // A try block instead of EXPECT_THROW, because the wording is checked as well as the type.
        // Reaching ADD_FAILURE means the setting was accepted.
        try {
            mail::parseDnsServerSetting(bad);
            ADD_FAILURE() << "accepted";
        } catch (const DnsError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("is not ADDRESS or ADDRESS:PORT"));
        }
    }
}

TEST(DnsServerSetting, FixedResolverComesFromTheEnvironment)
{
    const char* before = std::getenv("QUENVARD_DNS_SERVER");
    // The value is copied before the variable changes, since setenv and unsetenv may invalidate
    // what getenv returned. Afterwards the pointer is only tested for null, to tell an unset
    // variable from an empty one.
    const std::string saved = before ? before : "";
    unsetenv("QUENVARD_DNS_SERVER");
    // Without the variable the built-in default applies, on port 53.
    EXPECT_EQ(mail::fixedDnsServer(), DnsServerAddress({std::string(mail::kDefaultDnsServer), 53}));
    setenv("QUENVARD_DNS_SERVER", "127.0.0.1:5300", 1);
    EXPECT_EQ(mail::fixedDnsServer(), DnsServerAddress({"127.0.0.1", 5300}));
    // The environment belongs to the whole process, so the earlier state is put back for the tests
    // that follow.
    if (before) setenv("QUENVARD_DNS_SERVER", saved.c_str(), 1);
    else unsetenv("QUENVARD_DNS_SERVER");
}

// Goes through the setting parser, so the address takes the same path as a configured one. The
// scripted server must stay alive while the resolver is used.
DnsResolver resolverFor(const ScriptedResolver& server, std::chrono::milliseconds wait = 5000ms)
{
    return DnsResolver(mail::parseDnsServerSetting(server.address()), wait);
}

TEST(DnsResolver, SendsOneRecursiveQueryAndReadsItsReply)
{
    // The header counts have to agree with the records appended after it: one MX answer (type 15),
    // then one A record (type 1) in the additional section. The answer's owner is a pointer back
    // to the name in the question, so the reader must follow name compression too.
    ScriptedResolver server([](const std::string& query) {
        return replyTo(query, Header{.answers = 1, .additionals = 1},
                       record(pointer(kQuestionName), 15, exchangerData(7, name("mx.example.test"))) +
                           record(name("mx.example.test"), 1, addressData({127, 0, 0, 5})));
    });
    const auto records = resolverFor(server).resolve("Example.Test", DnsType::MX);
    // Two records from one call show that the additional section is returned along with the
    // answers, in the order of the reply.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].exchanger, "mx.example.test");
    EXPECT_EQ(records[0].preference, 7);
    EXPECT_EQ(records[1].address, "127.0.0.5");

    const auto queries = server.queries();
    ASSERT_EQ(queries.size(), 1u);
    // Byte 2 is the first flags byte of a DNS header, and its lowest bit is the recursion-desired
    // flag.
    EXPECT_EQ(queries[0][2] & 0x01, 0x01) << "recursion desired";
    // The name goes out in the letter case it was given, followed by type 15 (MX) and class 1
    // (IN).
    EXPECT_EQ(questionOf(queries[0]), name("Example.Test") + u16(15) + u16(1));
}

TEST(DnsResolver, NamesEachFailureOfTheExchange)
{
    struct Case {
        std::string what;
        ScriptedResolver::Script script;
        std::string text;
    };
    // Each script spoils one thing only, so that the expected text can come from one check alone.
    // Flags 0x8182 mark a response with recursion desired and available and put 2 into the low
    // four bits, which hold the error code.
    const std::vector<Case> cases{
        {"silence", [](const std::string&) { return std::nullopt; }, " within 300 ms."},
        {"an error code",
         [](const std::string& query) { return std::optional(replyTo(query, Header{.flags = 0x8182}, "")); },
         "answered with error code 2 (server failure)"},
        {"a short reply", [](const std::string& query) { return std::optional(query.substr(0, 5)); },
         "too short: 5 bytes"},
        {"another query number",
         [](const std::string& query) {
             std::string reply = replyTo(query, Header{}, "");
             // Byte 1 is the low half of the query number. Flipping one bit makes sure the number
             // differs while the rest of the reply stays well formed.
             reply[1] = static_cast<char>(reply[1] ^ 0x01);
             return std::optional(reply);
         },
         "carries another query number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedResolver server(c.script);
        try {
            // The short limit keeps the silent case quick, and its figure reappears in that case's
            // expected text.
            resolverFor(server, 300ms).resolve("example.test", DnsType::A);
            ADD_FAILURE() << "no error";
        } catch (const DnsError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.text));
        }
        // The server counts what reached it, which shows that neither silence nor a bad reply
        // makes the resolver ask again over UDP.
        EXPECT_EQ(server.queries().size(), 1u) << "one query, no retries";
    }
}

// A truncated reply is never used as if it were whole: it is asked again
// over TCP (here nobody listens there), and that failure is what is told.
TEST(DnsResolver, ATruncatedReplyIsNotTakenForTheWholeOne)
{
    // Flags 0x8380 are those of an ordinary successful response plus 0x0200, the truncation bit.
    // The one record is complete and readable, so a resolver that overlooked the bit would return
    // it and the test would notice.
    ScriptedResolver server([](const std::string& query) {
        return replyTo(query, Header{.flags = 0x8380, .answers = 1},
                       record(pointer(kQuestionName), 15, exchangerData(7, name("mx.example.test"))));
    });
    try {
        resolverFor(server, 2000ms).resolve("example.test", DnsType::MX);
        ADD_FAILURE() << "no error";
    } catch (const DnsError& error) {
        // The whole sentence is compared, so it must name the server and the TCP step as well as
        // the system's reason.
        EXPECT_EQ(std::string(error.what()), "The DNS server " + server.address() +
                                                 " cannot be asked over TCP for the whole of its truncated reply: "
                                                 "Connection refused.");
    }
    EXPECT_EQ(server.queries().size(), 1u);
}

TEST(DnsTcpFraming, MessagesAreTakenWholeWhateverPiecesTheyArriveIn)
{
    // 300 needs both bytes of the length prefix (0x012C), and 65535 is the largest length two
    // bytes can hold. The empty message is a prefix of zero with nothing after it.
    const std::string first(300, 'a');
    const std::string largest(65535, 'b');
    const std::string stream = mail::dnsTcpFrame(first) + mail::dnsTcpFrame(largest) + mail::dnsTcpFrame("");
    EXPECT_EQ(stream.substr(0, 2), u16(300));
    std::vector<std::string> taken;
    std::string received;
    for (size_t at = 0; at < stream.size(); at += 4096) {
        // The first 4096 bytes hold all of the first message and the start of the second. The last
        // piece holds the end of the second and the empty one, so a single arrival can complete
        // several messages and taking must go on until nothing whole is left.
        received += stream.substr(at, 4096);
        while (auto message = mail::takeDnsTcpMessage(received)) taken.push_back(*message);
    }
    EXPECT_EQ(taken, std::vector<std::string>({first, largest, ""}));
    // Taking a message also removes it from the buffer, prefix included, so nothing may remain.
    EXPECT_TRUE(received.empty());
    // One byte more than the prefix can express has to throw, as a wrapped length would put every
    // later message out of step.
    EXPECT_THROW(mail::dnsTcpFrame(std::string(65536, 'c')), DnsError);
}

TEST(DnsResolver, ReportsAPortNobodyListensOn)
{
    // Port 0 lets the system choose a free port. The temporary socket ends with this statement,
    // which leaves a port number that was just free.
    const uint16_t port = net::DatagramSocket::bind("127.0.0.1", 0).port();  // closed again at once
    const DnsResolver resolver({"127.0.0.1", port}, 2000ms);
    try {
        resolver.resolve("example.test", DnsType::MX);
        ADD_FAILURE() << "no error";
    } catch (const DnsError& error) {
        // The refusal is reported as such, with the server named, and not as a reply that failed
        // to come in time.
        EXPECT_EQ(std::string(error.what()),
                  "The DNS server 127.0.0.1:" + std::to_string(port) + " cannot be asked: Connection refused.");
    }
}

}  // namespace
