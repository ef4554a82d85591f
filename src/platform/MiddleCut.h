#pragma once
// Texts from outside (a server, a module) cut to a length a message box can
// show whole, with its buttons on the screen.
#include <cstddef>
#include <string>
#include <string_view>

namespace nm::platform {

// A line break (CR, LF, U+2028, U+2029) counts as this many letters: a box
// grows a line taller for each.
inline constexpr std::size_t kLineBreakLetters = 20;

// The bytes of the line break (CR, LF, U+2028 or U+2029) that text holds at
// pos; 0 when there is none there.
std::size_t LineBreakAt(std::string_view text, std::size_t pos);

// text when it counts at most maxLetters letters; otherwise its beginning
// and its end, with an ellipsis for the letters left out of its middle, in
// maxLetters letters together. A letter is one well-formed UTF-8 sequence,
// never split; every byte that belongs to none (a stray continuation byte, a
// sequence cut short or encoded too long, a surrogate, 0xF5 to 0xFF) is a
// letter of its own, as a box shows one replacement character for each.
// So the text kept is bounded by its letters whatever its bytes: at most
// four bytes each. A maxLetters below 3 leaves the text whole.
std::string CutInMiddle(std::string_view text, std::size_t maxLetters);

}  // namespace nm::platform
