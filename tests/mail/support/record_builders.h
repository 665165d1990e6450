#pragma once
// Records as the reader of DNS replies gives them, for expectations.

#include <cstdint>
#include <string>

#include "mail/dns_message.h"

namespace testing_support {

inline mail::DnsRecord exchangerRecord(const std::string& owner, const std::string& host, uint16_t preference)
{
    mail::DnsRecord r;
    r.type = static_cast<uint16_t>(mail::DnsType::MX);
    r.owner = owner;
    r.exchanger = host;
    r.preference = preference;
    return r;
}

// An A record, or with type 28 an AAAA record.
inline mail::DnsRecord addressRecord(const std::string& owner, const std::string& text, uint16_t type = 1)
{
    mail::DnsRecord r;
    r.type = type;
    r.owner = owner;
    r.address = text;
    return r;
}

inline mail::DnsRecord aliasRecord(const std::string& owner, const std::string& canonicalName)
{
    mail::DnsRecord r;
    r.type = static_cast<uint16_t>(mail::DnsType::CNAME);
    r.owner = owner;
    r.canonicalName = canonicalName;
    return r;
}

// A record of another type, or of another class than the Internet's.
inline mail::DnsRecord otherRecord(uint16_t type, const std::string& owner, uint16_t dnsClass = 1)
{
    mail::DnsRecord r;
    r.type = type;
    r.dnsClass = dnsClass;
    r.owner = owner;
    return r;
}

}  // namespace testing_support
