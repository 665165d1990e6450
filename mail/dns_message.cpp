/*
 * Builds DNS queries and reads the replies to them, with the C library's resolver routines doing
 * the name encoding and record parsing. A query goes out as buildDnsQuery returns it, or behind
 * the length prefix of dnsTcpFrame; its number, taken with dnsQueryId, is what the reply is
 * checked against. Both isTruncatedDnsReply and parseDnsReply run the same header check first, so
 * neither looks at flags or records of a reply that belongs to another query. The parser then
 * copies each record into strings, so its result does not depend on the reply's buffer. Failures
 * are thrown as DnsError.
 */
#include "mail/dns_message.h"

#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <cstring>
#include <resolv.h>

namespace mail {

namespace {

const unsigned char* bytesOf(std::string_view message)
{
    return reinterpret_cast<const unsigned char*>(message.data());
}

std::string errorCodeMeaning(int code)
{
    switch (code) {
    case ns_r_formerr: return "format error";
    case ns_r_servfail: return "server failure";
    case ns_r_nxdomain: return "no such domain";
    case ns_r_notimpl: return "not implemented";
    case ns_r_refused: return "refused";
    default: return "unknown error";
    }
}

const char* sectionName(ns_sect section)
{
    switch (section) {
    case ns_s_an: return "answer";
    case ns_s_ns: return "authority";
    default: return "additional";
    }
}

// The caller must have checked that data holds 4 bytes for AF_INET or 16 for AF_INET6, since no
// length is passed on. The buffer fits the longest text of either family, and its zero fill makes
// a failed conversion an empty text.
std::string addressText(int family, const unsigned char* data)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, data, text, sizeof text);
    return text;
}

std::string malformed(const std::string& what) { return "The DNS reply is malformed: " + what + "."; }

// A name inside a record's data, which must not run past the record.
std::string nameInData(const ns_msg& handle, const unsigned char* at, const unsigned char* dataEnd, const std::string& where,
                       const char* what)
{
    char name[NS_MAXDNAME];
    // The end of the whole message is the limit given to dn_expand because a compressed name may
    // point back to an earlier part of the reply. A name that would start at or past the record's
    // end is refused without reading it.
    const int used = at >= dataEnd ? -1 : dn_expand(ns_msg_base(handle), ns_msg_end(handle), at, name, sizeof name);
    // The count covers only the bytes the name takes at this place, so a compression pointer
    // counts as two however long the name it leads to. That makes it the right figure to hold
    // against the record's end.
    if (used < 0 || at + used > dataEnd)
        throw DnsError(malformed(where + " is " + what + " whose host name cannot be read"));
    // The root name: the null exchanger of a domain that takes no mail.
    return name[0] ? std::string(name) : std::string(".");
}

constexpr uint16_t kTypeOpt = 41;

DnsRecord readRecord(const ns_msg& handle, const ns_rr& rr, const std::string& where)
{
    DnsRecord record;
    record.type = ns_rr_type(rr);
    record.dnsClass = ns_rr_class(rr);
    record.owner = ns_rr_name(rr);
    // Outside the Internet class the layout of the data is not known here, so such a record keeps
    // only its type, class and owner. DnsRecord::is also tests the class, so it never matches one.
    if (record.dnsClass != ns_c_in) return record;
    const unsigned char* data = ns_rr_rdata(rr);
    const unsigned length = ns_rr_rdlen(rr);
    // Address data must have the exact length, because addressText reads a fixed number of bytes
    // and would otherwise run into the next record or stop short of this one's end.
    if (record.is(DnsType::A)) {
        if (length != 4) throw DnsError(malformed(where + " is an address record of " + std::to_string(length) + " bytes"));
        record.address = addressText(AF_INET, data);
    } else if (record.is(DnsType::AAAA)) {
        if (length != 16)
            throw DnsError(malformed(where + " is an IPv6 address record of " + std::to_string(length) + " bytes"));
        record.address = addressText(AF_INET6, data);
    } else if (record.is(DnsType::MX)) {
        // Two bytes of preference and at least one of name: the root name alone is a single zero
        // byte, so a null exchanger has exactly 3 bytes and passes.
        if (length < 3) throw DnsError(malformed(where + " is a mail exchanger record whose host name cannot be read"));
        record.preference = ns_get16(data);
        record.exchanger = nameInData(handle, data + 2, data + length, where, "a mail exchanger record");
    } else if (record.is(DnsType::CNAME)) {
        record.canonicalName = nameInData(handle, data, data + length, where, "an alias record");
    }
    return record;
}

}  // namespace

std::string buildDnsQuery(const std::string& name, DnsType type)
{
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) throw DnsError("The DNS query cannot be built: the resolver library did not start.");
    // The header's recursion flag is taken from this option when the query is made, so it must be
    // set before that call.
    state.options |= RES_RECURSE;
    unsigned char buffer[NS_PACKETSZ];
    const int length = res_nmkquery(&state, ns_o_query, name.c_str(), ns_c_in, static_cast<int>(type), nullptr, 0,
                                    nullptr, buffer, sizeof buffer);
    // Closed before the result is tested, so that the throw below does not leave the resolver
    // state open.
    res_nclose(&state);
    if (length < 0)
        throw DnsError("\"" + name + "\" is not a domain name a DNS query can carry (a label over 63 bytes or a name over 255).");
    std::string query(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    // EDNS0: the root name, type OPT, the payload in the class field, no
    // extended code, version 0, no flags, no options.
    query += '\0';
    // Ten bytes, high byte first: type, class, the two halves of the TTL and the data length. The
    // payload 1232 is 0x04D0 and goes out as 04 D0.
    for (const uint16_t field : {kTypeOpt, kDnsUdpPayload, uint16_t(0), uint16_t(0), uint16_t(0)}) {
        query += static_cast<char>(field >> 8);
        query += static_cast<char>(field & 0xff);
    }
    // Bytes 10 and 11 of the header count the additional records. Without this the 11 bytes
    // appended above would be stray data behind the question.
    query[11] = 1;  // one additional record
    return query;
}

// The length goes high byte first: a message of 300 bytes (0x012C) is preceded by 01 2C. Two bytes
// cannot express more than 65535, hence the limit.
std::string dnsTcpFrame(std::string_view message)
{
    if (message.size() > 65535) throw DnsError("A DNS message over TCP is at most 65535 bytes.");
    std::string frame;
    frame.reserve(message.size() + 2);
    frame += static_cast<char>(message.size() >> 8);
    frame += static_cast<char>(message.size() & 0xff);
    frame += message;
    return frame;
}

// An incomplete message leaves received untouched, so the caller can append more bytes and call
// again. With the prefix 01 2C nothing is returned until 302 bytes are there; what follows them
// stays at the front for the next call.
std::optional<std::string> takeDnsTcpMessage(std::string& received)
{
    if (received.size() < 2) return std::nullopt;
    const size_t length = ns_get16(bytesOf(received));
    if (received.size() < 2 + length) return std::nullopt;
    std::string message = received.substr(2, length);
    received.erase(0, 2 + length);
    return message;
}

// A message too short to hold a number gives 0, which is also a possible real number.
uint16_t dnsQueryId(std::string_view message)
{
    return message.size() < 2 ? 0 : static_cast<uint16_t>(ns_get16(bytesOf(message)));
}

bool sameDnsName(std::string_view a, std::string_view b)
{
    // Only A to Z are folded, without regard to the locale; other bytes must match exactly. A
    // trailing dot counts as a difference, because the lengths must agree too.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](unsigned char x, unsigned char y) { return lower(x) == lower(y); });
}

namespace {

// The checks every reply must pass before anything else is read of it.
void checkReplyHeader(std::string_view reply, uint16_t queryId)
{
    if (reply.size() < NS_HFIXEDSZ)
        throw DnsError("The DNS reply is too short: " + std::to_string(reply.size()) + " bytes, less than its " +
                       std::to_string(NS_HFIXEDSZ) + "-byte header.");
    const unsigned char* bytes = bytesOf(reply);
    const uint16_t id = ns_get16(bytes);
    if (id != queryId)
        throw DnsError("The DNS reply carries another query number: " + std::to_string(id) + " instead of " +
                       std::to_string(queryId) + ".");
    // The top bit of the third header byte is set in replies and clear in queries.
    if ((bytes[2] & 0x80) == 0) throw DnsError("The DNS server sent back a query, not a reply.");
}

}  // namespace

bool isTruncatedDnsReply(std::string_view reply, uint16_t queryId)
{
    checkReplyHeader(reply, queryId);
    return (bytesOf(reply)[2] & 0x02) != 0;
}

std::vector<DnsRecord> parseDnsReply(std::string_view reply, uint16_t queryId)
{
    checkReplyHeader(reply, queryId);
    const unsigned char* bytes = bytesOf(reply);
    // The low four bits of the fourth byte: 0x83 gives 3, no such domain. The code is tested
    // before the records are parsed, so an error reply is reported by its meaning.
    const int code = bytes[3] & 0x0f;
    if (code != ns_r_noerror)
        throw DnsError("The DNS server answered with error code " + std::to_string(code) + " (" +
                       errorCodeMeaning(code) + ").");
    const bool truncated = (bytes[2] & 0x02) != 0;

    ns_msg handle;
    // Walks all sections once to check that the counted records fill the reply exactly. The handle
    // keeps pointers into the reply, which must outlive it.
    if (ns_initparse(bytes, static_cast<int>(reply.size()), &handle) != 0)
        throw DnsError(malformed(std::string(truncated ? "it was cut short (truncated) and " : "") +
                                 "its record counts do not match its " + std::to_string(reply.size()) + " bytes"));

    std::vector<DnsRecord> records;
    for (const ns_sect section : {ns_s_an, ns_s_ns, ns_s_ar}) {
        const int count = ns_msg_count(handle, section);
        for (int index = 0; index < count; ++index) {
            const std::string where =
                "record " + std::to_string(index + 1) + " of the " + sectionName(section) + " section";
            ns_rr rr;
            if (ns_parserr(&handle, section, index, &rr) != 0)
                throw DnsError(malformed(where + " cannot be read (a name past the end of the reply, over 255 bytes "
                                                 "or in a compression loop)"));
            // The class field of this record holds a payload size, so it must not reach readRecord
            // as if it were a class.
            if (section == ns_s_ar && ns_rr_type(rr) == kTypeOpt) continue;
            records.push_back(readRecord(handle, rr, where));
        }
    }
    return records;
}

}  // namespace mail
