#pragma once
// The activity-log lines that list the records of one DNS reply.

#include <string>
#include <vector>

#include "mail/dns_message.h"

namespace mail {

// For each record in order: an empty line, then for an address record
// owner + "-->" + address, for a mail exchanger record exchanger + "-->" +
// preference; a record of another type gives the empty line only. The
// exchangers are listed from the lowest preference value up (equal ones in
// the order of the reply), in the places the reply gave exchangers.
std::vector<std::string> recordListingLines(const std::vector<DnsRecord>& records);

}  // namespace mail
