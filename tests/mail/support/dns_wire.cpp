/*
 * Builds DNS messages as raw byte strings by joining big-endian integers, length-prefixed names
 * and record fields, and cuts a query apart so that a reply can repeat its number and question.
 * The header counts are written as given, not derived from the records, so a message may
 * contradict itself.
 */
#include "mail/support/dns_wire.h"

namespace dns_wire {

std::string u16(uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}

std::string u32(uint32_t value) { return u16(static_cast<uint16_t>(value >> 16)) + u16(static_cast<uint16_t>(value)); }

std::string name(std::string_view dotted)
{
    std::string out;
    while (!dotted.empty()) {
        const size_t dot = dotted.find('.');
        // Without a dot left, dot is npos and the label is the whole rest.
        const std::string_view label = dotted.substr(0, dot);
        out += static_cast<char>(label.size());
        out += label;
        dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    return out + '\0';
}

// The two top bits mark a pointer: offset 12 gives the bytes c0 0c.
std::string pointer(uint16_t offset) { return u16(static_cast<uint16_t>(0xc000 | offset)); }

std::string header(const Header& h)
{
    return u16(h.id) + u16(h.flags) + u16(h.questions) + u16(h.answers) + u16(h.authorities) + u16(h.additionals);
}

std::string record(const std::string& ownerWire, uint16_t type, const std::string& data, uint16_t dnsClass)
{
    return ownerWire + u16(type) + u16(dnsClass) + u32(60) + u16(static_cast<uint16_t>(data.size())) + data;
}

std::string addressData(std::initializer_list<uint8_t> octets)
{
    std::string out;
    for (const uint8_t octet : octets) out += static_cast<char>(octet);
    return out;
}

std::string exchangerData(uint16_t preference, const std::string& exchangerWire)
{
    return u16(preference) + exchangerWire;
}

std::string questionOf(const std::string& query)
{
    size_t at = 12;
    while (at < query.size() && query[at] != '\0') at += 1 + static_cast<uint8_t>(query[at]);
    // The name's end, its zero byte, then two bytes each of type and class. For "a.test" at goes
    // 12, 14, 19, so 12 bytes are taken.
    return query.substr(12, at + 1 + 4 - 12);
}

std::string additionalsOf(const std::string& query) { return query.substr(12 + questionOf(query).size()); }

uint16_t idOf(const std::string& message)
{
    // Through uint8_t first, or a byte from 0x80 up could be sign-extended and spoil the number.
    return static_cast<uint16_t>(static_cast<uint8_t>(message[0]) << 8 | static_cast<uint8_t>(message[1]));
}

std::string replyTo(const std::string& query, Header counts, const std::string& records)
{
    counts.id = idOf(query);
    counts.questions = 1;
    return header(counts) + questionOf(query) + records;
}

}  // namespace dns_wire
