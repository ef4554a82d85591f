#include "firmware/SerialByteLink.h"

#include <algorithm>
#include <chrono>

#include "link/CSerialLink.h"
#include "platform/Sleep.h"

namespace nm::firmware {

bool SerialByteLink::GetByte(unsigned char& byte) { return m_serial.m_rxRing.GetByte(byte) == 1; }

bool SerialByteLink::WaitForByte(int milliseconds, const std::atomic<bool>* stop)
{
    using Clock = CReceiveRing::Clock;
    // The stop flag has no way to wake the ring's waiters, so the wait is
    // taken in slices short enough for a prompt stop.
    constexpr auto kStopSlice = std::chrono::milliseconds(10);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        if (stop && stop->load())
            return false;
        if (m_serial.m_rxRing.WaitForBytes(std::min(deadline, Clock::now() + kStopSlice)))
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
}

int SerialByteLink::Write(const void* data, int count) { return m_serial.Write(data, count); }

void SerialByteLink::SleepMs(int milliseconds) { nm::platform::SleepMs(milliseconds); }

int64_t SerialByteLink::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace nm::firmware
