/*
 * Sets and reads a tty's line rate as a plain number through the termios2 ioctls, and confirms
 * each set rate by reading it back.
 */
#include "link/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace nm::link {

bool SetArbitraryLineRate(int fd, uint32_t rate)
{
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // Clears the rate bits for output and input; BOTHER in both makes the kernel take c_ospeed and
    // c_ispeed as numbers.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = rate;
    settings.c_ospeed = rate;
    if (::ioctl(fd, TCSETS2, &settings) != 0)
        return false;
    uint32_t readBack = 0;
    // Success needs the output rate read back to equal the one asked, so a rate the kernel reports
    // differently counts as failed.
    return GetLineRate(fd, readBack) && readBack == rate;
}

bool GetLineRate(int fd, uint32_t& rate)
{
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    rate = settings.c_ospeed;
    return true;
}

}  // namespace nm::link
