// libFuzzer target: whatever bytes arrive as a DNS reply, over UDP or as a
// TCP stream (two length bytes before each message, up to 65,535 bytes), are
// either read into records or refused with a DnsError; nothing else may
// happen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mail/dns_message.h"
#include "mail/mail_exchangers.h"
#include "mail/mx_listing.h"

namespace {

void readReply(std::string_view reply, bool askedNumber)
{
    const uint16_t asked = mail::dnsQueryId(reply);
    try {
        const uint16_t queryId = askedNumber ? asked : static_cast<uint16_t>(asked ^ 1);
        if (mail::isTruncatedDnsReply(reply, queryId)) return;
        const auto records = mail::parseDnsReply(reply, queryId);
        mail::recordListingLines(records);
        for (const mail::MailExchanger& exchanger : mail::exchangersInOrder(records)) static_cast<void>(exchanger);
        mail::takesNoMail(records);
    } catch (const mail::DnsError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the way: bit 0 a TCP stream or one datagram,
    // bit 1 whether the reply carries the number asked for.
    const bool overTcp = data[0] & 0x01;
    const bool askedNumber = (data[0] & 0x02) == 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!overTcp) {
        readReply(bytes, askedNumber);
        return 0;
    }
    // The stream arrives in pieces of any size; every whole message in it is read.
    std::string received;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t piece = 1 + (static_cast<unsigned char>(bytes[at]) % 61) * 1024;
        received.append(bytes.substr(at + 1, piece));
        at += 1 + piece;
        while (const auto message = mail::takeDnsTcpMessage(received)) readReply(*message, askedNumber);
    }
    return 0;
}
