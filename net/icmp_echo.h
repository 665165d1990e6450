#pragma once
// ICMP echo over IPv4 on our socket layer: an unprivileged ICMP datagram
// socket where net.ipv4.ping_group_range allows it, a raw socket (root)
// otherwise. A raw socket on loopback also receives its own
// request, so a reply is known by its type 0, identifier and sequence.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/socket.h"

namespace net {

enum class IcmpSocketKind { Datagram, Raw };

struct EchoOutcome {
    bool replied = false;
    // The round trip in whole milliseconds, or the time waited without a reply.
    int milliseconds = 0;
};

class IcmpEchoClient {
public:
    static constexpr std::chrono::milliseconds kDefaultWait{5000};
    static constexpr std::string_view kDefaultPayload = "abcdefghijklmnopqrstuvwabcdefghi";

    IcmpEchoClient();

    // Resolves host (a name or an IPv4 address), sends one echo request and
    // waits for its reply at most `wait`. Throws NetworkError when the host
    // cannot be resolved or no ICMP socket can be opened or used.
    EchoOutcome echo(const std::string& host, std::chrono::milliseconds wait = kDefaultWait);

    // The kind of socket the last echo used.
    IcmpSocketKind lastSocketKind() const { return lastKind_; }

private:
    uint16_t identifier_;
    uint16_t sequence_ = 0;
    IcmpSocketKind lastKind_ = IcmpSocketKind::Datagram;
};

// An echo request (type 8) with its checksum.
std::string echoRequestPacket(uint16_t identifier, uint16_t sequence, std::string_view payload);
// Whether a received datagram is the reply to (identifier, sequence). A raw
// socket's datagrams begin with the IP header; a datagram socket's do not,
// and there the kernel owns the identifier, so only the sequence counts.
bool isEchoReply(std::string_view datagram, IcmpSocketKind kind, uint16_t identifier, uint16_t sequence);
uint16_t internetChecksum(std::string_view bytes);

}  // namespace net
