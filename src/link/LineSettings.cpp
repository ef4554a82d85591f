/*
 * Turns the port settings into the termios structure and speed constant the link applies, and
 * derives a per-byte write time-out from the rate. BuildTermios starts from the current structure
 * so that bits it does not touch survive. It saves the flow bits and the start and stop characters
 * first, because the raw-mode masking clears them.
 */
#include "link/LineSettings.h"

namespace nm::link {

termios BuildTermios(const termios& current, const LineSettings& settings)
{
    termios t = current;
    // Saved before the masking below clears IXON, IXOFF, IXANY and CRTSCTS, so the default case
    // can put back the port's own flow control unchanged.
    const tcflag_t flowInput = current.c_iflag & (IXON | IXOFF | IXANY);
    const tcflag_t flowControl = current.c_cflag & CRTSCTS;
    const cc_t startChar = current.c_cc[VSTART];
    const cc_t stopChar = current.c_cc[VSTOP];

    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC
                   | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Any data-bit count other than 7 gives 8 bits; a parity code other than 1 or 2 leaves parity
    // off, and a stop code other than 2 gives one stop bit.
    t.c_cflag |= CREAD | CLOCAL | (settings.dataBits == 7 ? CS7 : CS8);
    if (settings.parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (settings.parity == 2)
        t.c_cflag |= PARENB;
    if (settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    // VMIN and VTIME of 0 make a read return at once with whatever bytes are waiting, even none.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    switch (settings.flowControl) {
    case FLOW_NONE:
        break;
    case FLOW_SOFTWARE:
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
        break;
    case FLOW_HARDWARE:
        t.c_cflag |= CRTSCTS;
        break;
    default:
        t.c_iflag |= flowInput;
        t.c_cflag |= flowControl;
        t.c_cc[VSTART] = startChar;
        t.c_cc[VSTOP] = stopChar;
        break;
    }
    return t;
}

speed_t StandardRateConstant(uint32_t rate)
{
    switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    // Any rate not listed, such as 14400, gives B0.
    default: return B0;
    }
}

// Example: 9600 gives 230400 / 9600 = 24 ms per byte; 460800 and above give 0, and so does a rate
// of 0.
int WriteTimeoutPerByteMs(uint32_t rate) { return rate == 0 ? 0 : static_cast<int>(230400u / rate); }

}  // namespace nm::link
