// libFuzzer target: whatever bytes arrive as a DNS reply are either read
// into records or refused with a DnsError; nothing else may happen.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/dns_message.h"
#include "mail/mx_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    // Half the inputs carry the number asked for, so they get past that check.
    const uint16_t asked = mail::dnsQueryId(reply);
    const uint16_t queryId = size > 2 && (data[2] & 0x40) ? static_cast<uint16_t>(asked ^ 1) : asked;
    try {
        mail::recordListingLines(mail::parseDnsReply(reply, queryId));
    } catch (const mail::DnsError&) {
    }
    return 0;
}
