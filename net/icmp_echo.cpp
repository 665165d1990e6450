/*
 * Pings an IPv4 host: echo resolves it, opens an ICMP socket, sends one request and reads
 * datagrams until isEchoReply accepts one or the wait runs out. The kind of socket that could be
 * opened is kept in lastKind_ and decides how received bytes are parsed. Each echo changes
 * sequence_ and lastKind_ without a lock, so a client serves one thread at a time.
 */
#include "net/icmp_echo.h"

#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;

// The caller makes sure that at + 1 is inside bytes. The casts to uint8_t keep bytes from 0x80 up
// from being sign-extended into the other half.
uint16_t readBigEndian16(std::string_view bytes, size_t at)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

void writeBigEndian16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// Datagram where the system allows it, raw otherwise.
Socket openIcmpSocket(IcmpSocketKind& kind)
{
    Socket datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (datagram.valid()) {
        kind = IcmpSocketKind::Datagram;
        return datagram;
    }
    // Kept now because the second socket call overwrites errno, and the message reports both
    // failures.
    const int datagramError = errno;
    Socket raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (raw.valid()) {
        kind = IcmpSocketKind::Raw;
        return raw;
    }
    throw NetworkError("Cannot open an ICMP socket: " + systemErrorText(datagramError) + " (datagram), " +
                       systemErrorText(errno) +
                       " (raw); ping needs the user's group in net.ipv4.ping_group_range (sudo make install allows the"
                       " group quenvard) or root");
}

int millisecondsSince(Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

// Adds the bytes as big-endian 16-bit words, folds the carries back into the low 16 bits and
// inverts the result. For 08 00 00 00 00 01 00 01 the sum is 0x0802 and the checksum 0xF7FD.
uint16_t internetChecksum(std::string_view bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += readBigEndian16(bytes, i);
    // An odd last byte counts as the high half of a word padded with zero: 0x61 adds 0x6100.
    if (bytes.size() % 2) sum += static_cast<uint32_t>(static_cast<uint8_t>(bytes.back())) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::string echoRequestPacket(uint16_t identifier, uint16_t sequence, std::string_view payload)
{
    std::string packet(8, '\0');
    packet[0] = static_cast<char>(kEchoRequest);
    writeBigEndian16(packet, 4, identifier);
    writeBigEndian16(packet, 6, sequence);
    packet.append(payload);
    // Must come last: the checksum covers header and payload, and is computed while its own field
    // is still zero.
    writeBigEndian16(packet, 2, internetChecksum(packet));
    return packet;
}

bool isEchoReply(std::string_view datagram, IcmpSocketKind kind, uint16_t identifier, uint16_t sequence)
{
    if (kind == IcmpSocketKind::Raw) {
        if (datagram.empty() || (static_cast<uint8_t>(datagram[0]) >> 4) != 4) return false;
        // The low four bits give the header length in 32-bit words: a first byte of 0x45 means
        // version 4 and 5 * 4 = 20 bytes. Options make it longer, so the ICMP part cannot be
        // assumed to start at 20.
        const size_t headerLength = (static_cast<uint8_t>(datagram[0]) & 0x0F) * 4u;
        if (headerLength < 20 || datagram.size() < headerLength) return false;
        datagram.remove_prefix(headerLength);
    }
    // The size check guards the reads at offsets 4 and 6 below. Requiring type 0 turns away our
    // own request, type 8, when a raw socket on loopback sees it.
    if (datagram.size() < 8 || static_cast<uint8_t>(datagram[0]) != kEchoReply) return false;
    if (readBigEndian16(datagram, 6) != sequence) return false;
    return kind == IcmpSocketKind::Datagram || readBigEndian16(datagram, 4) == identifier;
}

IcmpEchoClient::IcmpEchoClient()
{
    // Distinct per process and per client, so two pings at once keep apart.
    static std::atomic<uint16_t> clients{0};
    identifier_ = static_cast<uint16_t>((::getpid() * 31 + clients++) & 0xFFFF);
}

EchoOutcome IcmpEchoClient::echo(const std::string& host, std::chrono::milliseconds wait)
{
    // The lookup has its own limit of kDefaultWait; the caller's wait starts only after it, so a
    // call can last as long as both together.
    const auto addresses = resolveHost(host, 0, AddressFamily::IPv4, Deadline::after(kDefaultWait), SOCK_DGRAM);
    if (addresses.empty()) throw NetworkError("No IPv4 address for " + host);
    const SocketAddress& target = addresses.front();

    Socket socket = openIcmpSocket(lastKind_);
    // Starts at 1 and wraps from 65535 to 0; a late reply to the previous echo carries another
    // number and is passed over.
    const uint16_t sequence = ++sequence_;
    const std::string request = echoRequestPacket(identifier_, sequence, kDefaultPayload);

    const Clock::time_point start = Clock::now();
    const Deadline deadline = Deadline::after(wait);
    if (::sendto(socket.fd(), request.data(), request.size(), 0, target.get(), target.length) < 0)
        throw NetworkError("Echo request to " + host + " failed: " + systemErrorText(errno));

    char buffer[2048];
    for (;;) {
        if (!waitForReadable(socket.fd(), deadline)) return {false, millisecondsSince(start)};
        // The socket itself is blocking, so MSG_DONTWAIT keeps a false wake-up from poll from
        // stalling here beyond the deadline.
        const ssize_t received = ::recv(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw NetworkError("Echo reply from " + host + " failed: " + systemErrorText(errno));
        }
        // Datagrams that do not match are dropped and the loop waits on, still against the same
        // deadline; a raw socket may see other programs' ICMP traffic.
        if (isEchoReply(std::string_view(buffer, static_cast<size_t>(received)), lastKind_, identifier_, sequence))
            return {true, millisecondsSince(start)};
    }
}

}  // namespace net
