#pragma once
// Integers typed into the console's fields, read the way the window
// toolkit's text-to-integer conversion reads them.

#include <QString>
#include <cstdint>
#include <stdexcept>

namespace tcp {

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Blanks before it, an optional sign, then decimal digits or hexadecimal
// digits after "$" or "0x"; the value must fit 32 bits (hexadecimal up to
// FFFFFFFF, read as two's complement). Anything else throws ConversionError
// "'<text>' is not a valid integer value".
int32_t textToInteger(const QString& text);

// The port a field names: its integer taken modulo 65536, so 65536 gives 0
// and -1 gives 65535.
uint16_t portFromText(const QString& text);

}  // namespace tcp
