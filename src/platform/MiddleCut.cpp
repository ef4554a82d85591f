#include "platform/MiddleCut.h"

namespace nm::platform {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The bytes of the well-formed UTF-8 sequence that begins at text[i]; 1 when
// none begins there. The bounds of the second byte keep out the sequences
// encoded too long, the surrogates and what lies past U+10FFFF.
std::size_t SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 1 || text.size() - i < length)
        return 1;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 1;
    }
    return length;
}

}  // namespace

std::size_t LineBreakAt(std::string_view text, std::size_t pos)
{
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with('\r') || rest.starts_with('\n'))
        return 1;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

std::string CutInMiddle(std::string_view text, std::size_t maxLetters)
{
    const auto weightAt = [&](std::size_t i) { return LineBreakAt(text, i) > 0 ? kLineBreakLetters : 1; };
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size(); i += SequenceLength(text, i))
        total += weightAt(i);
    if (total <= maxLetters || maxLetters < 3)
        return std::string(text);

    // The ellipsis is one letter; the beginning gets the smaller half of the rest.
    std::size_t headEnd = 0;
    std::size_t headUsed = 0;
    while (headEnd < text.size() && headUsed + weightAt(headEnd) <= (maxLetters - 1) / 2) {
        headUsed += weightAt(headEnd);
        headEnd += SequenceLength(text, headEnd);
    }
    // The end: the longest run of whole letters up to the last that fits the rest.
    const std::size_t tailRoom = maxLetters - 1 - headUsed;
    std::size_t tailStart = headEnd;
    std::size_t left = total - headUsed;
    while (tailStart < text.size() && left > tailRoom) {
        left -= weightAt(tailStart);
        tailStart += SequenceLength(text, tailStart);
    }
    std::string shown(text.substr(0, headEnd));
    shown += kEllipsis;
    shown += text.substr(tailStart);
    return shown;
}

}  // namespace nm::platform
