/*
 * Turns field text into 32-bit integers and ports. parse() goes once from left to right over
 * blanks, sign, base mark and digits, and reports any misfit as nullopt; textToInteger() turns
 * that into the exception, and portFromText() keeps the low 16 bits.
 */
#include "tcp/integer_text.h"

#include <optional>

namespace tcp {
namespace {

int digitValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

std::optional<int32_t> parse(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Text with no digits after its prefix, such as "", "-", "$" or "0x", is no number.
    if (i == text.size()) return std::nullopt;
    // Decimal runs to 2^31 (for the negative end); hexadecimal to FFFFFFFF.
    const uint64_t limit = base == 10 ? (negative ? 2147483648ULL : 2147483647ULL) : 0xFFFFFFFFULL;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value is at most FFFFFFFF before the next multiplication
        // and cannot overflow 64 bits.
        if (value > limit) return std::nullopt;
    }
    const auto bits = static_cast<uint32_t>(value);
    const auto signedValue = static_cast<int32_t>(bits);
    // Negating as unsigned avoids signed overflow: "-2147483648" gives bits 80000000, whose
    // negation is 80000000 again, the smallest int32_t.
    return negative ? static_cast<int32_t>(0U - bits) : signedValue;
}

}  // namespace

int32_t textToInteger(const QString& text)
{
    if (const auto value = parse(text)) return *value;
    throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

uint16_t portFromText(const QString& text) { return static_cast<uint16_t>(textToInteger(text)); }

}  // namespace tcp
