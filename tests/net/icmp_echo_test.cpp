// ICMP echo: the packets, the reply matching, and real echoes on loopback.

#include <gtest/gtest.h>
#include <string>

#include "net/icmp_echo.h"

namespace {

using net::IcmpSocketKind;

// Builds the smallest header a raw socket's datagram needs here. The first byte holds version 4
// and the length in 32-bit words: 5 words give 0x45 and 20 bytes, 6 words give 0x46 and 24 bytes,
// as with IP options. The other fields stay zero.
std::string withIpHeader(const std::string& icmp, int headerWords = 5)
{
    std::string ip(static_cast<size_t>(headerWords) * 4, '\0');
    ip[0] = static_cast<char>(0x40 | headerWords);
    ip[9] = 1;  // ICMP
    return ip + icmp;
}

// Changes the type from 8 (request) to 0 (reply). The checksum stays the request's, so the cases
// that match do not depend on it.
std::string asReply(std::string packet)
{
    packet[0] = 0;
    return packet;
}

TEST(EchoPacket, CarriesTypeIdentifierSequenceAndAValidChecksum)
{
    const std::string packet = net::echoRequestPacket(0x1234, 0xBEEF, "payload!");
    // 8 bytes of header and 8 of payload.
    ASSERT_EQ(packet.size(), 16u);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    // Identifier and sequence go out in network order, high byte first.
    EXPECT_EQ(packet.substr(4, 4), std::string("\x12\x34\xBE\xEF"));
    EXPECT_EQ(packet.substr(8), "payload!");
    EXPECT_EQ(net::internetChecksum(packet), 0) << "a packet with its checksum sums to zero";
    // The length is given because the text starts with a zero byte. The words 0001 + f203 + f4f5 +
    // f6f7 add up to 2ddf0; folding the carry gives ddf2, and its complement is 220d.
    EXPECT_EQ(net::internetChecksum(std::string("\x00\x01\xf2\x03\xf4\xf5\xf6\xf7", 8)), 0x220d);
    // The lone byte becomes the high half of the word 0x0100, whose complement is 0xFEFF.
    EXPECT_EQ(net::internetChecksum(std::string("\x01", 1)), 0xFEFF) << "an odd byte is padded with zero";
}

TEST(EchoReply, MatchesTypeZeroIdentifierAndSequence)
{
    const std::string request = net::echoRequestPacket(0x1234, 7, "abc");
    const std::string reply = asReply(request);
    struct Case {
        const char* what;
        std::string datagram;
        IcmpSocketKind kind;
        bool matches;
    };
    // A raw socket delivers the IP header and other programs' ICMP traffic too, so type,
    // identifier and sequence must all fit. A datagram socket delivers the bare ICMP message, and
    // the kernel puts in an identifier of its own, so there the sequence decides. The datagram cut
    // to 26 bytes keeps 20 of IP and 6 of ICMP, and so ends before the sequence.
    const Case cases[] = {
        {"raw: the reply", withIpHeader(reply), IcmpSocketKind::Raw, true},
        {"raw: the reply after IP options", withIpHeader(reply, 6), IcmpSocketKind::Raw, true},
        {"raw: our own request seen on loopback", withIpHeader(request), IcmpSocketKind::Raw, false},
        {"raw: another pinger's reply", withIpHeader(asReply(net::echoRequestPacket(0x4321, 7, "abc"))),
         IcmpSocketKind::Raw, false},
        {"raw: a reply to an earlier attempt", withIpHeader(asReply(net::echoRequestPacket(0x1234, 6, "abc"))),
         IcmpSocketKind::Raw, false},
        {"raw: cut short", withIpHeader(reply).substr(0, 26), IcmpSocketKind::Raw, false},
        {"raw: not IPv4", "\x60" + withIpHeader(reply).substr(1), IcmpSocketKind::Raw, false},
        {"datagram: the reply", reply, IcmpSocketKind::Datagram, true},
        {"datagram: the kernel's own identifier", asReply(net::echoRequestPacket(0x0042, 7, "abc")),
         IcmpSocketKind::Datagram, true},
        {"datagram: another sequence", asReply(net::echoRequestPacket(0x1234, 8, "abc")),
         IcmpSocketKind::Datagram, false},
        {"datagram: not a reply", request, IcmpSocketKind::Datagram, false},
        {"datagram: empty", "", IcmpSocketKind::Datagram, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::isEchoReply(c.datagram, c.kind, 0x1234, 7), c.matches) << c.what;
}

TEST(EchoClient, LoopbackAnswersEveryRequest)
{
    net::IcmpEchoClient client;
    for (int attempt = 0; attempt < 3; ++attempt) {
        net::EchoOutcome outcome;
        try {
            outcome = client.echo("127.0.0.1");
        } catch (const net::NetworkError& error) {
            // Opening an ICMP socket can need rights the test run lacks, which is a skip; other
            // network errors still fail the test.
            if (std::string(error.what()).starts_with("Cannot open an ICMP socket")) GTEST_SKIP() << error.what();
            throw;
        }
        EXPECT_TRUE(outcome.replied) << "attempt " << attempt;
        EXPECT_GE(outcome.milliseconds, 0);
        EXPECT_LT(outcome.milliseconds, 5000);
    }
    EXPECT_EQ(client.echo("localhost").replied, true) << "names are resolved too";
}

TEST(EchoClient, AnUnresolvableNameIsAnError)
{
    net::IcmpEchoClient client;
    // The .invalid domain is reserved and never resolves.
    EXPECT_THROW(client.echo("no-such-host.invalid"), net::NetworkError);
    EXPECT_THROW(client.echo(""), net::NetworkError);
}

}  // namespace
