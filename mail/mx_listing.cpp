#include "mail/mx_listing.h"

#include <algorithm>

namespace mail {

std::vector<std::string> recordListingLines(const std::vector<DnsRecord>& records)
{
    // The exchangers take the places the reply gave them, lowest preference
    // value first; records of other types keep their own places.
    std::vector<DnsRecord> exchangers;
    for (const DnsRecord& record : records)
        if (record.is(DnsType::MX)) exchangers.push_back(record);
    std::stable_sort(exchangers.begin(), exchangers.end(),
                     [](const DnsRecord& a, const DnsRecord& b) { return a.preference < b.preference; });
    auto nextExchanger = exchangers.begin();

    std::vector<std::string> lines;
    for (const DnsRecord& record : records) {
        lines.emplace_back();
        if (record.is(DnsType::A)) {
            lines.push_back(record.owner + "-->" + record.address);
        } else if (record.is(DnsType::MX)) {
            lines.push_back(nextExchanger->exchanger + "-->" + std::to_string(nextExchanger->preference));
            ++nextExchanger;
        }
    }
    return lines;
}

}  // namespace mail
