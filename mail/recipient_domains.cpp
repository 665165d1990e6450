/*
 * Sorts mail addresses into one group per domain, by taking the domain of each address and
 * searching the groups built so far for it.
 */
#include "mail/recipient_domains.h"

#include <algorithm>

#include "mail/dns_message.h"

namespace mail {

std::string domainOf(const std::string& address)
{
    const size_t at = address.rfind('@');
    return at == std::string::npos ? std::string() : address.substr(at + 1);
}

std::vector<RecipientDomain> groupByDomain(const std::vector<std::string>& addresses)
{
    std::vector<RecipientDomain> groups;
    for (const std::string& address : addresses) {
        const std::string domain = domainOf(address);
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const RecipientDomain& g) { return sameDnsName(g.domain, domain); });
        // A new domain goes to the back, which keeps the order of first appearance; an address
        // given twice stays twice in its group.
        if (group == groups.end())
            groups.push_back({domain, {address}});
        else
            group->addresses.push_back(address);
    }
    return groups;
}

}  // namespace mail
