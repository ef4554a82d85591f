#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <ctime>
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

std::string Times(std::size_t count, const std::string& bytes)
{
    std::string text;
    text.reserve(count * bytes.size());
    for (std::size_t i = 0; i < count; ++i)
        text += bytes;
    return text;
}

// A byte that belongs to no well-formed sequence is a letter of its own, as
// the box shows a replacement character for each.
TEST(CutInMiddle, EachByteOfABrokenSequenceIsALetter)
{
    using nm::platform::CutInMiddle;
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string smiley = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        std::size_t maxLetters;
        std::string shown;
    };
    const Case cases[] = {
        {"\x80\x81\x82\x83\x84\x85", 5, "\x80\x81" + ellipsis + "\x84\x85"},
        {"\xC3\x80\x80\x80\x80\x80\x80", 5, "\xC3\x80\x80" + ellipsis + "\x80\x80"},
        {"\xE2\x80" "abcd", 5, "\xE2\x80" + ellipsis + "cd"},  // cut short
        {"\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", 5, "\xC0\xAF" + ellipsis + "\x80\xAF"},  // too long
        {"\xED\xA0\x80\xED\xBF\xBF", 5, "\xED\xA0" + ellipsis + "\xBF\xBF"},  // surrogates
        {"\xF5\xF8\xFE\xFF\xC1\xF4\x90\x80\x80", 5, "\xF5\xF8" + ellipsis + "\x80\x80"},
        {smiley + smiley + smiley + "\xF0\x9F\x98", 5, smiley + smiley + ellipsis + "\x9F\x98"},
        // Stray bytes after a line break leave it a line break.
        {"ab\xE2\x80\xA8\x80\x80" "cd", 25, "ab" + ellipsis + "\x80\x80" "cd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutInMiddle(c.text, c.maxLetters), c.shown) << c.text;
}

// However many bytes of whatever kind a server sends, the cut keeps at most
// maxLetters letters of four bytes at most, at once.
TEST(CutInMiddle, AnyTextIsCutToItsBoundQuickly)
{
    using nm::platform::CutInMiddle;
    const std::pair<const char*, std::string> cases[] = {
        {"lead and 200,000 continuations", "v2.\xC3" + std::string(200000, '\x80')},
        {"lead and 1,000,000 continuations", "\xC3" + std::string(1000000, '\x80')},
        {"four-byte lead and continuations", "\xF0" + std::string(1000000, '\xBF')},
        {"continuations alone", std::string(1000000, '\x80')},
        {"sequences cut short", Times(500000, "\xE2\x80")},
        {"sequences too long", Times(250000, "\xF0\x80\x80\x80")},
        {"surrogates", Times(333333, "\xED\xA0\x80")},
        {"bytes F5 to FF", Times(100000, "\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFE\xFF")},
        {"four-byte letters", Times(250000, "\xF0\x9F\x98\x80")},
    };
    for (const std::size_t maxLetters : {60u, 300u}) {
        for (const auto& [what, text] : cases) {
            const std::clock_t start = std::clock();
            const std::string shown = CutInMiddle(text, maxLetters);
            const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
            // The ellipsis is one letter of three bytes.
            EXPECT_LE(shown.size(), 4 * (maxLetters - 1) + 3) << what << " in " << maxLetters;
            EXPECT_LE(static_cast<std::size_t>(QString::fromUtf8(shown).toUcs4().size()), maxLetters)
                << what << " in " << maxLetters;
            EXPECT_EQ(shown.front(), text.front()) << what;
            EXPECT_EQ(shown.back(), text.back()) << what;
            EXPECT_LT(seconds, 1.0) << what << " in " << maxLetters;
        }
    }
}

}  // namespace
