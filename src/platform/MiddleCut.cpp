#include "platform/MiddleCut.h"

#include <vector>

namespace nm::platform {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct Letter {
    std::size_t start;
    std::size_t weight;
};

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t WeightOf(std::string_view letter)
{
    const bool lineBreak = letter == "\r" || letter == "\n" || letter == "\xE2\x80\xA8" || letter == "\xE2\x80\xA9";
    return lineBreak ? kLineBreakLetters : 1;
}

}  // namespace

std::string CutInMiddle(std::string_view text, std::size_t maxLetters)
{
    std::vector<Letter> letters;
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        while (end < text.size() && IsContinuation(text[end]))
            ++end;
        const std::size_t weight = WeightOf(text.substr(i, end - i));
        letters.push_back({i, weight});
        total += weight;
        i = end;
    }
    if (total <= maxLetters || maxLetters < 3)
        return std::string(text);

    // The ellipsis is one letter; the beginning gets the smaller half of the rest.
    std::size_t head = 0;
    std::size_t headUsed = 0;
    while (head < letters.size() && headUsed + letters[head].weight <= (maxLetters - 1) / 2)
        headUsed += letters[head++].weight;
    const std::size_t tailRoom = maxLetters - 1 - headUsed;
    std::size_t tail = letters.size();
    std::size_t tailUsed = 0;
    while (tail > head && tailUsed + letters[tail - 1].weight <= tailRoom)
        tailUsed += letters[--tail].weight;

    const std::size_t headEnd = head < letters.size() ? letters[head].start : text.size();
    const std::size_t tailStart = tail < letters.size() ? letters[tail].start : text.size();
    std::string shown(text.substr(0, headEnd));
    shown += kEllipsis;
    shown += text.substr(tailStart);
    return shown;
}

}  // namespace nm::platform
