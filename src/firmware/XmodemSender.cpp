#include "firmware/XmodemSender.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace nm::firmware {

namespace {

bool IsStopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Three CANs, one per write, make the receiver give up the transfer.
void Cancel(IByteLink& link)
{
    for (int i = 0; i < 3; ++i)
        link.Write(&CAN, 1);
}

enum class Start { Requested, NoStart, Stopped };

// Stray bytes before the "C" (a banner, an echo) are dropped, each one
// restarting the wait; kStartLimitMs keeps a chattering line from holding
// the sender for ever.
Start AwaitStart(IByteLink& link, const std::atomic<bool>* stop)
{
    const int64_t begin = link.NowMs();
    for (;;) {
        const int64_t left = kStartLimitMs - (link.NowMs() - begin);
        if (left <= 0)
            return Start::NoStart;
        const int byte = ReadByteWithTimeout(link, static_cast<int>(std::min<int64_t>(kStartPolls, left)), stop);
        if (IsStopped(stop))
            return Start::Stopped;
        if (byte < 0)
            return Start::NoStart;
        if (byte == CRC_START)
            return Start::Requested;
    }
}

int64_t ImageSize(std::FILE* file)
{
    if (::fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ::ftello(file);
    if (::fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

std::string RejectText(int32_t block, int answer, int retries)
{
    switch (answer) {
    case NAK:
        return Format("%3.3d Packets Error! [NAK-%2.2d]", block, retries);
    case CAN:
        // The receiver's CAN is answered like a NAK: the block goes again.
        return Format("%d Packets Error! [CAN]", block);
    default:
        return Format("%3.3d Packets Error! [0x%2.2X-%2.2d]", block, answer, retries);
    }
}

}  // namespace

void BuildCrcTable(CrcTable& table)
{
    for (unsigned i = 0; i < table.size(); ++i) {
        uint32_t v = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            v <<= 1;
            if (v & 0x10000)
                v ^= 0x1021;
            v &= 0xFFFF;
        }
        table[i] = static_cast<uint16_t>(v);
    }
}

uint16_t Crc16(const CrcTable& table, const unsigned char* data, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

int ReadByteWithTimeout(IByteLink& link, int polls, const std::atomic<bool>* stop)
{
    if (polls <= 0 || IsStopped(stop))
        return -1;
    unsigned char byte = 0;
    if (link.GetByte(byte))
        return byte;
    if (!link.WaitForByte(polls, stop) || IsStopped(stop))
        return -1;
    return link.GetByte(byte) ? byte : -1;
}

void DrainInput(IByteLink& link)
{
    while (ReadByteWithTimeout(link, 1) >= 0) {
    }
}

SendOutcome SendFirmwareImage(ImageFile image, const CrcTable& table, int answerPolls, ITransferObserver& observer,
                              IByteLink& link, const std::atomic<bool>* stop)
{
    switch (AwaitStart(link, stop)) {
    case Start::NoStart:
        return SendOutcome::NoStart;
    case Start::Stopped:
        return SendOutcome::Stopped;
    case Start::Requested:
        break;
    }

    const int64_t size = image ? ImageSize(image.get()) : -1;
    link.SleepMs(100);
    // An empty or unreadable image would otherwise end in an EOT that the
    // receiver takes as a complete, empty firmware.
    if (size <= 0) {
        Cancel(link);
        return SendOutcome::TransmitError;
    }

    std::array<unsigned char, kPacketSize> packet{};
    int32_t block = 1;
    int64_t remaining = size;
    while (remaining > 0) {
        if (IsStopped(stop)) {
            Cancel(link);
            return SendOutcome::Stopped;
        }
        packet.fill(kFillByte);
        const auto count = static_cast<size_t>(std::min<int64_t>(remaining, kBlockDataSize));
        // A file that shrank or failed under us must not go out padded with
        // fill bytes as if it were whole.
        if (std::fread(packet.data() + 3, 1, count, image.get()) != count) {
            Cancel(link);
            return SendOutcome::TransmitError;
        }
        remaining -= static_cast<int64_t>(count);
        packet[0] = SOH;
        packet[1] = static_cast<unsigned char>(block & 0xFF);
        packet[2] = static_cast<unsigned char>(0xFF - packet[1]);
        const uint16_t crc = Crc16(table, packet.data() + 3, kBlockDataSize);
        packet[131] = static_cast<unsigned char>(crc >> 8);
        packet[132] = static_cast<unsigned char>(crc & 0xFF);

        for (int retries = kBlockRetries;; ) {
            link.Write(packet.data(), kPacketSize);
            const int answer = ReadByteWithTimeout(link, answerPolls, stop);
            if (IsStopped(stop)) {
                Cancel(link);
                return SendOutcome::Stopped;
            }
            // A receiver that went silent is not told anything more.
            if (answer < 0)
                return SendOutcome::TransmitError;
            if (answer == ACK)
                break;
            observer.SetStatus(RejectText(block, answer, retries));
            DrainInput(link);
            link.SleepMs(1);
            if (--retries < 0) {
                Cancel(link);
                return SendOutcome::TransmitError;
            }
        }

        observer.SetProgress(static_cast<int>(100 - remaining * 100 / size));
        observer.SetStatus(Format("%.2f%% Completed!", 100.0 - static_cast<double>(remaining) * 100.0 / size));
        link.SleepMs(1);
        ++block;
    }

    image.reset();
    observer.SetStatus("Finishing...");
    link.Write(&EOT, 1);
    // Any answer to the first EOT will do; the second one is not awaited.
    const int answer = ReadByteWithTimeout(link, kEndPolls, stop);
    if (IsStopped(stop))
        return SendOutcome::Stopped;
    if (answer < 0)
        return SendOutcome::TransmitError;
    link.Write(&EOT, 1);
    link.Write("\r\n", 2);
    link.SleepMs(100);
    observer.SetStatus("Update complete.");
    return SendOutcome::Sent;
}

}  // namespace nm::firmware
