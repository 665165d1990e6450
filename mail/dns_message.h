#pragma once
// DNS queries and replies in wire format, built and read with the C
// library's resolver routines. The exchange itself is ours (dns_resolver.h),
// so every failure can be named: a reply that is short, carries another
// query number or an error code, or is malformed.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// The resolver's own error kind: its text says what failed.
class DnsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DnsType : uint16_t { A = 1, CNAME = 5, MX = 15, AAAA = 28 };

// The reply size the queries offer to take over UDP (EDNS0): what passes
// the usual paths unfragmented. A longer reply comes truncated and is asked
// again over TCP.
inline constexpr uint16_t kDnsUdpPayload = 1232;

// One record of a reply. An address record (A or AAAA) fills address; a
// mail exchanger record fills exchanger and preference; an alias (CNAME)
// fills canonicalName; other records only type and owner.
struct DnsRecord {
    uint16_t type = 0;
    uint16_t dnsClass = 1;  // the Internet class
    std::string owner;
    std::string address;    // dotted IPv4 text, or IPv6 text
    std::string exchanger;  // host name; "." for the null exchanger of a domain that takes no mail
    uint16_t preference = 0;
    std::string canonicalName;

    bool is(DnsType wanted) const { return type == static_cast<uint16_t>(wanted) && dnsClass == 1; }
    bool operator==(const DnsRecord&) const = default;
};

// A query of the Internet class for name, asking the server to recurse,
// with a fresh random query number and an EDNS0 record offering
// kDnsUdpPayload bytes. DnsError when name cannot be encoded (a label over
// 63 bytes, a name over 255).
std::string buildDnsQuery(const std::string& name, DnsType type);
uint16_t dnsQueryId(std::string_view message);

// True when the reply to queryId says it was cut short (its records do not
// all fit): it must be asked again over TCP. DnsError for a reply shorter
// than its header, with another query number, or that is no reply.
bool isTruncatedDnsReply(std::string_view reply, uint16_t queryId);

// DNS over TCP: each message goes with its length in two bytes before it.
std::string dnsTcpFrame(std::string_view message);
// Takes the first whole message off the front of bytes received over TCP;
// nothing while its bytes have not all arrived.
std::optional<std::string> takeDnsTcpMessage(std::string& received);

// Domain names are equal when they differ in ASCII case only.
bool sameDnsName(std::string_view a, std::string_view b);

// Every record of the answer, authority and additional sections, in the
// order of the reply; the EDNS0 record, which is about the message and not
// the name, is left out. DnsError for a reply shorter than its header, with
// another query number, with an error code, or malformed.
std::vector<DnsRecord> parseDnsReply(std::string_view reply, uint16_t queryId);

}  // namespace mail
