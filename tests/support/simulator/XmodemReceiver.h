#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nm::sim {

// A fault to answer with instead of the receiver's own answer. block counts
// the blocks of one upload from 1 without wrapping (not the mod-256 number
// on the wire); a resend of a block has the same count. times is how many
// receptions of that block get the fault.
struct XmodemFault {
    int block;
    enum class Kind { Nak, Can, Silent, Junk } kind;
    int times = 1;
};

// The receiving side of XMODEM-CRC with 128-byte blocks, fed one byte at a
// time; the answers it gives are appended to the caller's reply text.
// Faults persist across uploads until used up. Not thread-safe.
class XmodemReceiver {
public:
    enum class Event { None, Completed, Aborted };
    static constexpr unsigned char SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
    static constexpr unsigned char JUNK = '?';

    // Begins a new upload; the previous image is kept until it completes.
    // uploadFaults, when given, are taken after the receiver's own faults
    // for this upload only (the faults of one target); they must outlive it.
    void Start(std::vector<XmodemFault>* uploadFaults = nullptr);
    void AddFault(const XmodemFault& fault);
    Event Feed(unsigned char byte, std::string& reply);

    // A block has arrived (complete, whether good or not) since Start.
    bool BlockSeen() const { return m_blockSeen; }
    // Part of a packet has arrived.
    bool InPacket() const { return !m_packet.empty(); }
    // The data of the last completed upload, fill bytes included.
    const std::string& Image() const { return m_image; }

    static uint16_t Crc16(const unsigned char* data, size_t size);

private:
    Event HandlePacket(std::string& reply);
    bool TakeFault(int block, XmodemFault::Kind& kind);

    std::vector<XmodemFault> m_faults;
    std::vector<XmodemFault>* m_uploadFaults = nullptr;
    std::string m_packet;    // the packet being assembled, from its SOH
    std::string m_data;      // blocks stored so far in this upload
    std::string m_image;
    int m_stored = 0;
    bool m_blockSeen = false;
    bool m_lastWasCan = false;
};

}  // namespace nm::sim
