#include "mail/mx_listing.h"

namespace mail {

std::vector<std::string> recordListingLines(const std::vector<DnsRecord>& records)
{
    std::vector<std::string> lines;
    for (const DnsRecord& record : records) {
        lines.emplace_back();
        if (record.is(DnsType::A))
            lines.push_back(record.owner + "-->" + record.address);
        else if (record.is(DnsType::MX))
            lines.push_back(record.exchanger + "-->" + std::to_string(record.preference));
    }
    return lines;
}

}  // namespace mail
