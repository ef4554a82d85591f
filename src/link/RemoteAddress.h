#pragma once
#include <string_view>

namespace nm::link {

// What is shown when an address cannot go into a remote frame.
inline constexpr const char* kInvalidRemoteAddressText = "ERROR: Invalid remote address";

// Whether address may stand in "AT+RC=" address "," command: not empty, and
// holding no "," (which would end the address early) and no control byte
// (a CR or LF would end the line and send the rest as a command of its own).
// Blanks and any other printable text are the module's to judge.
bool IsValidRemoteAddress(std::string_view address);

}  // namespace nm::link
