#include "firmware/SerialByteLink.h"

#include <chrono>

#include "link/CSerialLink.h"
#include "platform/Sleep.h"

namespace nm::firmware {

bool SerialByteLink::GetByte(unsigned char& byte) { return m_serial.m_rxRing.GetByte(byte) == 1; }

int SerialByteLink::Write(const void* data, int count) { return m_serial.Write(data, count); }

void SerialByteLink::SleepMs(int milliseconds) { nm::platform::SleepMs(milliseconds); }

int64_t SerialByteLink::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace nm::firmware
