#pragma once
// DNS queries and replies in wire format, built and read with the C
// library's resolver routines. The exchange itself is ours (dns_resolver.h),
// so every failure can be named: a reply that is short, carries another
// query number or an error code, or is malformed.

#include <cstdint>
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

enum class DnsType : uint16_t { A = 1, MX = 15 };

// One record of a reply. An address record fills address; a mail exchanger
// record fills exchanger and preference; other records only type and owner.
struct DnsRecord {
    uint16_t type = 0;
    uint16_t dnsClass = 1;  // the Internet class
    std::string owner;
    std::string address;    // dotted IPv4 text
    std::string exchanger;  // host name
    uint16_t preference = 0;

    bool is(DnsType wanted) const { return type == static_cast<uint16_t>(wanted) && dnsClass == 1; }
    bool operator==(const DnsRecord&) const = default;
};

// A query of the Internet class for name, asking the server to recurse,
// with a fresh random query number. DnsError when name cannot be encoded
// (a label over 63 bytes, a name over 255).
std::string buildDnsQuery(const std::string& name, DnsType type);
uint16_t dnsQueryId(std::string_view message);

// Domain names are equal when they differ in ASCII case only.
bool sameDnsName(std::string_view a, std::string_view b);

// Every record of the answer, authority and additional sections, in the
// order of the reply. DnsError for a reply shorter than its header, with
// another query number, with an error code, or malformed.
std::vector<DnsRecord> parseDnsReply(std::string_view reply, uint16_t queryId);

}  // namespace mail
