#pragma once
#include <termios.h>

#include <cstdint>

// Flow-control codes of the port settings.
enum : int { FLOW_NONE = 10, FLOW_SOFTWARE = 11, FLOW_HARDWARE = 12 };

namespace nm::link {

struct LineSettings {
    uint32_t baudRate = 9600;
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even
    uint8_t dataBits = 8;  // 7 or 8
    uint8_t stopBits = 0;  // 0 one stop bit, 2 two stop bits
    int flowControl = FLOW_NONE;
};

// The terminal settings the link applies: raw 8-bit-clean input and output,
// receiver on, modem status ignored, the frame and flow control of the
// settings. A flow code outside the table keeps the flow bits of current.
// The line rate is not set here (see StandardRateConstant).
termios BuildTermios(const termios& current, const LineSettings& settings);

// The Bxxx constant of a rate, or B0 when the rate has none.
speed_t StandardRateConstant(uint32_t rate);

// Write time-out in milliseconds per byte: 230400 / rate, remainder dropped.
int WriteTimeoutPerByteMs(uint32_t rate);

}  // namespace nm::link
