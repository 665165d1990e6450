#pragma once
// The mail exchangers of a domain as an MX reply names them, in the order
// they are tried.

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
// the order of the reply. Each takes the address records of the reply owned
// by its host name.
std::vector<MailExchanger> exchangersInOrder(const std::vector<DnsRecord>& reply);

}  // namespace mail
