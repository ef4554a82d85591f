#include <gtest/gtest.h>

#include <string>

#include "platform/MiddleCut.h"

namespace {

TEST(CutInMiddle, KeepsBothEndsAndCountsALineBreakAsALine)
{
    using nm::platform::CutInMiddle;
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string umlauts = "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";  // six letters, twelve bytes
    const std::string lineSeparator = "\xE2\x80\xA8";
    struct Case {
        std::string text;
        std::size_t maxLetters;
        std::string shown;
    };
    const Case cases[] = {
        {"", 5, ""},
        {"abcde", 5, "abcde"},
        {"abcdefg", 5, "ab" + ellipsis + "fg"},
        {"abcdefgh", 6, "ab" + ellipsis + "fgh"},
        {umlauts, 5, "\xC3\xBC\xC3\xBC" + ellipsis + "\xC3\xBC\xC3\xBC"},
        {"abcdefg", 2, "abcdefg"},
        // Twenty letters each: a box grows a line taller for each break.
        {"a\r\nb", 42, "a\r\nb"},
        {"a\r\nb", 41, "a" + ellipsis + "\nb"},
        {lineSeparator + lineSeparator + lineSeparator + "\xE2\x80\xA9\xE2\x80\xA9", 65,
         lineSeparator + ellipsis + "\xE2\x80\xA9\xE2\x80\xA9"},
        {std::string(10, 'x') + "\n" + std::string(30, 'y'), 45, std::string(10, 'x') + ellipsis + std::string(30, 'y')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutInMiddle(c.text, c.maxLetters), c.shown) << c.text << " in " << c.maxLetters;
}

}  // namespace
