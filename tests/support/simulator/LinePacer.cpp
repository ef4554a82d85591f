/*
 * Tracks when one paced line next falls free: Due counts the whole byte times elapsed since
 * m_freeAt, Passed moves m_freeAt on by the bytes used, and SetBaud or Idle restarts the count at
 * the next Due.
 */
#include "LinePacer.h"

#include <limits>

namespace nm::sim {

void LinePacer::SetBaud(uint32_t baud)
{
    m_baud = baud;
    m_busy = false;
}

LinePacer::Clock::duration LinePacer::ByteTime() const
{
    // Ten bits at b baud take 1e10/b ns, so at 9600 a byte takes 1041666 ns.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / m_baud));
}

size_t LinePacer::Due(Clock::time_point now)
{
    if (!Enabled())
        return std::numeric_limits<size_t>::max();
    if (!m_busy) {
        m_busy = true;
        m_freeAt = now;
    }
    if (now < m_freeAt)
        return 0;
    return static_cast<size_t>((now - m_freeAt) / ByteTime());
}

void LinePacer::Passed(size_t n)
{
    if (Enabled())
        m_freeAt += ByteTime() * static_cast<long>(n);
}

LinePacer::Clock::time_point LinePacer::NextDue() const
{
    return Enabled() ? m_freeAt + ByteTime() : Clock::time_point{};
}

}  // namespace nm::sim
