/*
 * Reads a parsed reply for mail delivery: which hosts take the mail, in what order, and at which
 * addresses. The functions only look at the records they are given and send no query, so an
 * exchanger whose addresses the reply does not carry comes out with an empty list.
 */
#include "mail/mail_exchangers.h"

#include <algorithm>

namespace mail {

namespace {

// Longer alias chains than this are taken for loops.
constexpr int kMaxAliases = 8;

bool isNullExchanger(const DnsRecord& record) { return record.is(DnsType::MX) && record.exchanger == "."; }

// The name the host's aliases in the reply lead to (the host itself without any).
std::string canonicalNameOf(const std::vector<DnsRecord>& reply, std::string host)
{
    // Aliases that lead in a circle end here as well: after eight steps the name reached so far is
    // returned, without an error.
    for (int step = 0; step < kMaxAliases; ++step) {
        const auto alias = std::find_if(reply.begin(), reply.end(), [&](const DnsRecord& record) {
            return record.is(DnsType::CNAME) && sameDnsName(record.owner, host);
        });
        if (alias == reply.end()) return host;
        host = alias->canonicalName;
    }
    return host;
}

}  // namespace

std::vector<std::string> addressesOf(const std::vector<DnsRecord>& reply, const std::string& host, DnsType type)
{
    // Addresses owned by the host's own name count beside those of the name its aliases lead to.
    const std::string owner = canonicalNameOf(reply, host);
    std::vector<std::string> addresses;
    for (const DnsRecord& record : reply)
        if (record.is(type) && (sameDnsName(record.owner, owner) || sameDnsName(record.owner, host)))
            addresses.push_back(record.address);
    return addresses;
}

std::vector<MailExchanger> exchangersInOrder(const std::vector<DnsRecord>& reply)
{
    std::vector<MailExchanger> exchangers;
    for (const DnsRecord& record : reply)
        if (record.is(DnsType::MX) && !isNullExchanger(record)) exchangers.push_back({record.exchanger, record.preference, {}});
    // The sort must be stable to keep the reply's order among equals: preferences 20, 10, 10
    // become 10, 10, 20 with the two tens as they came.
    std::stable_sort(exchangers.begin(), exchangers.end(),
                     [](const MailExchanger& a, const MailExchanger& b) { return a.preference < b.preference; });
    // For each host the IPv4 addresses come before the IPv6 ones, whatever their order in the
    // reply.
    for (MailExchanger& exchanger : exchangers)
        for (const DnsType type : {DnsType::A, DnsType::AAAA})
            for (std::string& address : addressesOf(reply, exchanger.host, type))
                exchanger.addresses.push_back(std::move(address));
    return exchangers;
}

bool takesNoMail(const std::vector<DnsRecord>& reply)
{
    // A null exchanger named beside a real one does not count, and a reply without any exchanger
    // gives false.
    return std::any_of(reply.begin(), reply.end(), isNullExchanger) && exchangersInOrder(reply).empty();
}

}  // namespace mail
