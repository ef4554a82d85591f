#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nm::test {

// n bytes of a pattern that differs from block to block and holds every
// byte value, NUL and the control bytes included.
inline std::string PatternImage(size_t n)
{
    std::string image(n, '\0');
    for (size_t i = 0; i < n; ++i)
        image[i] = static_cast<char>((i * 7 + i / 128) & 0xFF);
    return image;
}

}  // namespace nm::test
