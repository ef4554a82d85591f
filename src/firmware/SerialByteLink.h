#pragma once
#include "firmware/XmodemSender.h"

class CSerialLink;

namespace nm::firmware {

// The sender's view of the real link: single bytes from the tail of the
// receive ring, woken by the reader's appends, writes through the link,
// real sleeps and a steady clock.
class SerialByteLink final : public IByteLink {
public:
    explicit SerialByteLink(CSerialLink& serial) : m_serial(serial) {}

    bool GetByte(unsigned char& byte) override;
    bool WaitForByte(int milliseconds, const std::atomic<bool>* stop) override;
    int Write(const void* data, int count) override;
    void SleepMs(int milliseconds) override;
    int64_t NowMs() override;

private:
    CSerialLink& m_serial;
};

}  // namespace nm::firmware
