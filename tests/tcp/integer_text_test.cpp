/*
 * Runs the text-to-integer and text-to-port conversions through tables of accepted and refused
 * texts. A row passes when the result equals its number, or when the ConversionError raised
 * carries the offending text in its message. The text goes into the trace, so a failure names its
 * row.
 */
#include <gtest/gtest.h>

#include "tcp/integer_text.h"

using tcp::portFromText;
using tcp::textToInteger;

TEST(IntegerText, ReadsWhatTheToolkitReads)
{
    // A hex text may fill all 32 bits, so $FFFFFFFF reads as -1, though decimal text stops at
    // 2147483647.
    const std::vector<std::pair<QString, int32_t>> cases = {
        {"51688", 51688},     {"0", 0},          {"-1", -1},           {"+5", 5},
        {"  42", 42},         {"007", 7},        {"$FF", 255},         {"0x10", 16},
        {"0Xff", 255},        {"-$10", -16},     {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},              {"$FFFFFFFF", -1},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(textToInteger(text), value);
    }
}

TEST(IntegerText, AnythingElseIsNotAValidIntegerValue)
{
    // Blanks may lead but not follow, and a leading tab is refused.
    for (const QString text : {"", " ", "abc", "51a", "42 ", "4 2", "-", "+", "$", "0x", "$1G", "1.5", "1e3",
                               "2147483648", "-2147483649", "$100000000", "１２", "\t7"}) {
        SCOPED_TRACE(text.toStdString());
        try {
            textToInteger(text);
            ADD_FAILURE() << "no error";
        } catch (const tcp::ConversionError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), "'" + text + "' is not a valid integer value");
        }
    }
}

TEST(IntegerText, APortIsTheIntegerModulo65536)
{
    // 65587 is 65536 + 51 and so gives 51; -1 wraps up to 65535.
    const std::vector<std::pair<QString, uint16_t>> cases = {
        {"51688", 51688}, {"0", 0}, {"65535", 65535}, {"65536", 0},
        {"65587", 51},    {"-1", 65535}, {"131071", 65535}, {"-65536", 0},
    };
    for (const auto& [text, port] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(portFromText(text), port);
    }
    EXPECT_THROW(portFromText("port"), tcp::ConversionError);
}
