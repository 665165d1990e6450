#pragma once
// DNS messages written byte by byte, for replies a test needs exactly as it
// says, hostile ones included.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dns_wire {

std::string u16(uint16_t value);
std::string u32(uint32_t value);
// A name as length-prefixed labels ending with the root label.
std::string name(std::string_view dotted);
// A compression pointer to the given offset of the message.
std::string pointer(uint16_t offset);

struct Header {
    uint16_t id = 0;
    uint16_t flags = 0x8180;  // a reply, recursion desired and available, no error
    uint16_t questions = 0;
    uint16_t answers = 0;
    uint16_t authorities = 0;
    uint16_t additionals = 0;
};
std::string header(const Header& header);

std::string record(const std::string& ownerWire, uint16_t type, const std::string& data, uint16_t dnsClass = 1);
std::string addressData(std::initializer_list<uint8_t> octets);
std::string exchangerData(uint16_t preference, const std::string& exchangerWire);

// The offset at which every message's first question name starts.
inline constexpr uint16_t kQuestionName = 12;

// The query's question section (its one question after the header), and
// what follows it (the EDNS0 record).
std::string questionOf(const std::string& query);
std::string additionalsOf(const std::string& query);
uint16_t idOf(const std::string& message);
// A reply to query: same number, same question, the given flags and counts.
std::string replyTo(const std::string& query, Header counts, const std::string& records);

}  // namespace dns_wire
