#pragma once
// The mail exchangers of a domain as an MX reply names them, in the order
// they are tried, and the addresses of a host as a reply gives them.

#include <string>
#include <vector>

#include "mail/dns_message.h"

namespace mail {

struct MailExchanger {
    std::string host;
    uint16_t preference = 0;
    std::vector<std::string> addresses;  // those the reply carried, if any
    bool operator==(const MailExchanger&) const = default;
};

// From the lowest preference value up; exchangers of equal preference keep
// the order of the reply. Each takes the address records (A and AAAA) of
// the reply owned by its host name or by the name its aliases lead to. The
// null exchanger (".") is left out.
std::vector<MailExchanger> exchangersInOrder(const std::vector<DnsRecord>& reply);

// True when the reply names the null exchanger and no other: the domain
// takes no mail at all.
bool takesNoMail(const std::vector<DnsRecord>& reply);

// The addresses of the given type the reply holds for host, following the
// aliases (CNAME) the reply gives for it.
std::vector<std::string> addressesOf(const std::vector<DnsRecord>& reply, const std::string& host, DnsType type);

}  // namespace mail
