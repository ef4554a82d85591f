/*
 * Receives XMODEM-CRC uploads one byte at a time. Feed collects a packet from its SOH, and
 * HandlePacket then checks its number and CRC, stores new blocks and appends ACK, NAK or CAN to
 * the caller's reply. A scripted fault, found per block by TakeFault, replaces that answer. EOT
 * copies the stored blocks into the image, and two CANs in a row abort the upload. Start resets
 * the packet, data and counters before each upload.
 */
#include "XmodemReceiver.h"

namespace nm::sim {

namespace {
// The packet is SOH, the block number, its complement, 128 data bytes and a two-byte CRC.
constexpr size_t kPacketSize = 133;
constexpr size_t kBlockSize = 128;
}  // namespace

// CRC-16 with polynomial 0x1021, starting value 0, most significant bit first.
uint16_t XmodemReceiver::Crc16(const unsigned char* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

void XmodemReceiver::Start(std::vector<XmodemFault>* uploadFaults)
{
    m_uploadFaults = uploadFaults;
    m_packet.clear();
    m_data.clear();
    m_stored = 0;
    m_blockSeen = false;
    m_lastWasCan = false;
}

void XmodemReceiver::AddFault(const XmodemFault& fault) { m_faults.push_back(fault); }

bool XmodemReceiver::TakeFault(int block, XmodemFault::Kind& kind)
{
    // Own faults are searched before the upload's. The first match with uses left wins and loses
    // one use, so times 2 answers two receptions.
    for (std::vector<XmodemFault>* faults : {&m_faults, m_uploadFaults}) {
        if (!faults)
            continue;
        for (auto& fault : *faults) {
            if (fault.block == block && fault.times > 0) {
                --fault.times;
                kind = fault.kind;
                return true;
            }
        }
    }
    return false;
}

XmodemReceiver::Event XmodemReceiver::Feed(unsigned char byte, std::string& reply)
{
    // Once SOH has started a packet, every byte, EOT and CAN included, counts as packet data until
    // 133 bytes are in.
    if (!m_packet.empty()) {
        m_packet.push_back(static_cast<char>(byte));
        return m_packet.size() == kPacketSize ? HandlePacket(reply) : Event::None;
    }
    // A single CAN followed by any other byte no longer counts toward the two-CAN abort.
    const bool wasCan = m_lastWasCan;
    m_lastWasCan = false;
    switch (byte) {
    case SOH:
        m_packet.push_back(static_cast<char>(byte));
        return Event::None;
    case EOT:
        reply.push_back(static_cast<char>(ACK));
        // The image changes only on EOT, so an aborted upload leaves the previous image in place.
        m_image = m_data;
        return Event::Completed;
    case CAN:
        if (wasCan)
            return Event::Aborted;
        m_lastWasCan = true;
        return Event::None;
    default:
        // Line noise and the line end after the menu choice.
        return Event::None;
    }
}

XmodemReceiver::Event XmodemReceiver::HandlePacket(std::string& reply)
{
    const auto* p = reinterpret_cast<const unsigned char*>(m_packet.data());
    const unsigned char number = p[1];
    // After 256 blocks are stored, number 0x00 is a resend of block 256 and 0x01 is block 257.
    const bool repeat = m_stored > 0 && number == static_cast<unsigned char>(m_stored & 0xFF);
    const int block = repeat ? m_stored : m_stored + 1;
    m_blockSeen = true;

    XmodemFault::Kind kind;
    // Faults are checked before integrity, so they also answer damaged packets.
    if (TakeFault(block, kind)) {
        m_packet.clear();
        switch (kind) {
        case XmodemFault::Kind::Nak:
            reply.push_back(static_cast<char>(NAK));
            return Event::None;
        case XmodemFault::Kind::Can:
            reply.append(2, static_cast<char>(CAN));
            return Event::Aborted;
        case XmodemFault::Kind::Silent:
            return Event::None;
        case XmodemFault::Kind::Junk:
            reply.push_back(static_cast<char>(JUNK));
            return Event::None;
        }
    }

    const uint16_t crc = static_cast<uint16_t>((p[131] << 8) | p[132]);
    // The number plus its complement must equal 0xFF, for example 0x01 and 0xFE.
    const bool intact = static_cast<unsigned char>(number + p[2]) == 0xFF && Crc16(p + 3, kBlockSize) == crc;
    if (!intact) {
        m_packet.clear();
        reply.push_back(static_cast<char>(NAK));
        return Event::None;
    }
    if (repeat) {
        m_packet.clear();
        reply.push_back(static_cast<char>(ACK));
        return Event::None;
    }
    if (number != static_cast<unsigned char>((m_stored + 1) & 0xFF)) {
        // Out of sequence: the transfer cannot be put right.
        m_packet.clear();
        reply.append(2, static_cast<char>(CAN));
        return Event::Aborted;
    }
    // Only the 128 data bytes are kept, without the header or the CRC.
    m_data.append(m_packet, 3, kBlockSize);
    ++m_stored;
    m_packet.clear();
    reply.push_back(static_cast<char>(ACK));
    return Event::None;
}

}  // namespace nm::sim
