/*
 * Accepts an address only if it is not empty and holds no comma, no byte below 0x20 and no DEL
 * byte.
 */
#include "link/RemoteAddress.h"

#include <algorithm>

namespace nm::link {

bool IsValidRemoteAddress(std::string_view address)
{
    return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        // Read as unsigned, so UTF-8 bytes above 0x7F are not taken for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return c == ',' || byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace nm::link
