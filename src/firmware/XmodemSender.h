#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/FirmwareImage.h"

namespace nm::firmware {

// What the sender needs of a serial line: single received bytes, a wait for
// the next one, writes and a clock. Tests hand in a scripted receiver on a
// virtual clock.
class IByteLink {
public:
    virtual ~IByteLink() = default;
    // The oldest received byte, if one is waiting; never blocks.
    virtual bool GetByte(unsigned char& byte) = 0;
    // Waits until a received byte is waiting, at most milliseconds, and
    // returns at once when one is. Ends early, within a few milliseconds,
    // once *stop is set (stop may be null). True when a byte is waiting;
    // the byte is left for GetByte.
    virtual bool WaitForByte(int milliseconds, const std::atomic<bool>* stop) = 0;
    // Writes count bytes; returns how many were written.
    virtual int Write(const void* data, int count) = 0;
    // A pause the protocol asks for; it does not end on arrival.
    virtual void SleepMs(int milliseconds) = 0;
    // Monotonic milliseconds; only differences are used.
    virtual int64_t NowMs() = 0;
};

// Where a transfer reports to. Calls come from the transfer thread, in the
// order the transfer makes them; an owner with windows queues them on to
// its GUI thread.
class ITransferObserver {
public:
    virtual ~ITransferObserver() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;  // 0..100
};

inline constexpr unsigned char SOH = 0x01;
inline constexpr unsigned char EOT = 0x04;
inline constexpr unsigned char ACK = 0x06;
inline constexpr unsigned char NAK = 0x15;
inline constexpr unsigned char CAN = 0x18;
inline constexpr unsigned char CRC_START = 'C';

inline constexpr int kBlockDataSize = 128;
inline constexpr int kPacketSize = 3 + kBlockDataSize + 2;
// Fill of a short last block.
inline constexpr unsigned char kFillByte = 0x26;

// Answer waits, in milliseconds (once counts of 1 ms polls).
inline constexpr int kStartPolls = 5000;
inline constexpr int kLocalAnswerPolls = 5000;
inline constexpr int kRemoteAnswerPolls = 20000;  // the local module relays each block
inline constexpr int kEndPolls = 5000;
// Resends of one block after its first send.
inline constexpr int kBlockRetries = 10;
// However many stray bytes come in, the wait for the receiver's first "C"
// gives up after this long.
inline constexpr int64_t kStartLimitMs = 60000;

using CrcTable = std::array<uint16_t, 256>;

// CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final XOR).
void BuildCrcTable(CrcTable& table);
uint16_t Crc16(const CrcTable& table, const unsigned char* data, size_t count);

// The next received byte (0..255), taken as soon as it arrives; -1 when none
// came within polls milliseconds, at once when polls <= 0, or as soon as
// *stop is set. A byte that is already waiting is taken without waiting.
int ReadByteWithTimeout(IByteLink& link, int polls, const std::atomic<bool>* stop = nullptr);

// Discards whatever has been received.
void DrainInput(IByteLink& link);

enum class SendOutcome {
    Sent,           // every block acknowledged and the end of transmission answered
    NoStart,        // the receiver never asked to start; nothing was sent
    TransmitError,  // the transfer broke off
    Stopped,        // *stop was set; a started transfer was cancelled with CAN
};

// Sends the image from the receiver's first "C" to the end of transmission
// with XMODEM-CRC, reporting status texts and progress to observer. Takes
// ownership of image and closes it before it returns. answerPolls is the
// wait for each block's answer (kLocalAnswerPolls or kRemoteAnswerPolls).
// stop may be null; it is checked between blocks and in every wait.
SendOutcome SendFirmwareImage(ImageFile image, const CrcTable& table, int answerPolls, ITransferObserver& observer,
                              IByteLink& link, const std::atomic<bool>* stop = nullptr);

}  // namespace nm::firmware
