#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace nm::sim {

// One direction of a serial line at a given rate, 10 bits a byte: a byte
// becomes available to the far side once it has fully crossed the line.
// Rate 0 lets everything through at once. Not thread-safe.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    void SetBaud(uint32_t baud);
    bool Enabled() const { return m_baud != 0; }
    // Bytes of the pending data that have crossed the line by now; the line
    // starts carrying at the first call after it was idle.
    size_t Due(Clock::time_point now);
    // n of the due bytes have been passed on.
    void Passed(size_t n);
    // Nothing is pending any more.
    void Idle() { m_busy = false; }
    // When the next byte will have crossed.
    Clock::time_point NextDue() const;

private:
    Clock::duration ByteTime() const;

    uint32_t m_baud = 0;
    bool m_busy = false;
    Clock::time_point m_freeAt{};
};

}  // namespace nm::sim
