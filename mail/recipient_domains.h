#pragma once
// The recipients of a direct delivery, grouped by the domain that receives
// their mail.

#include <string>
#include <vector>

namespace mail {

struct RecipientDomain {
    std::string domain;  // as its first recipient spells it
    std::vector<std::string> addresses;
};

// The domain of an address: the text after its last "@"; empty without one.
std::string domainOf(const std::string& address);

// Domains in the order of their first appearance, compared without regard
// to case, each with its addresses in their order.
std::vector<RecipientDomain> groupByDomain(const std::vector<std::string>& addresses);

}  // namespace mail
