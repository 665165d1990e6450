#include "mail/mail_exchangers.h"

#include <algorithm>

namespace mail {

std::vector<MailExchanger> exchangersInOrder(const std::vector<DnsRecord>& reply)
{
    std::vector<MailExchanger> exchangers;
    for (const DnsRecord& record : reply)
        if (record.is(DnsType::MX)) exchangers.push_back({record.exchanger, record.preference, {}});
    std::stable_sort(exchangers.begin(), exchangers.end(),
                     [](const MailExchanger& a, const MailExchanger& b) { return a.preference < b.preference; });
    for (MailExchanger& exchanger : exchangers)
        for (const DnsRecord& record : reply)
            if (record.is(DnsType::A) && sameDnsName(record.owner, exchanger.host))
                exchanger.addresses.push_back(record.address);
    return exchangers;
}

}  // namespace mail
