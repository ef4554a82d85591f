#pragma once
#include <cstdint>

// Line rates by number through the kernel's termios2 interface, for rates
// that have no Bxxx constant. Kept apart because the kernel's termios
// header cannot share a translation unit with the C library's.
namespace nm::link {

// Sets input and output rate of an open tty to any number of bits per second.
bool SetArbitraryLineRate(int fd, uint32_t rate);
// Reads the output rate back as a number (also for rates set by constant).
bool GetLineRate(int fd, uint32_t& rate);

}  // namespace nm::link
