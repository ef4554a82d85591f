#pragma once
#include <cstddef>
#include <string>

namespace nm::test {

// size bytes of printable ASCII, cycling through all 95 characters, with
// CR LF after every lineLength of them when lineLength is not 0 (cut to
// size, so it may end inside a CR LF).
inline std::string PrintableText(std::size_t size, std::size_t lineLength)
{
    std::string data;
    data.reserve(size);
    for (std::size_t i = 0; data.size() < size; ++i) {
        data.push_back(static_cast<char>(' ' + i % 95));
        if (lineLength != 0 && (i + 1) % lineLength == 0)
            data += "\r\n";
    }
    data.resize(size);
    return data;
}

}  // namespace nm::test
