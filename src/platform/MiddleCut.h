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

// text when it counts at most maxLetters letters; otherwise its beginning
// and its end, with an ellipsis for the letters left out of its middle, in
// maxLetters letters together. A letter is one UTF-8 sequence, never split.
// A maxLetters below 3 leaves the text whole.
std::string CutInMiddle(std::string_view text, std::size_t maxLetters);

}  // namespace nm::platform
