/*
 * Carries one firmware upload on the worker thread: the input is drained, the image opened and
 * handed to SendFirmwareImage, then the module's text is gathered from the receive ring until the
 * end text and, if the job asks for it, an "OK" after the run command. Every wait ends as Found,
 * TimedOut or Stopped, and ToEnd turns the last two into the transfer's end.
 */
#include "firmware/FirmwareTransfer.h"

#include <mutex>

#include "firmware/SerialByteLink.h"
#include "link/CSerialLink.h"

namespace nm::firmware {

namespace {

enum class WaitResult { Found, TimedOut, Stopped };

// Takes the ring's text into the reply and looks for needle, at once and
// again whenever bytes arrive, until limitMs have passed.
WaitResult AwaitText(SerialByteLink& link, CSerialLink& serial, std::string& reply, const char* needle, int limitMs,
                     const std::atomic<bool>* stop)
{
    const int64_t start = link.NowMs();
    for (;;) {
        {
            std::lock_guard guard(serial.m_lock);
            reply += serial.m_rxRing.TakeAll();
            // The search runs over the whole accumulator, so a needle that arrived before this
            // wait, or in pieces across reads, is found at once; found text wins over a stop asked
            // for meanwhile.
            if (reply.find(needle) != std::string::npos)
                return WaitResult::Found;
        }
        if (stop && stop->load())
            return WaitResult::Stopped;
        const int64_t left = limitMs - (link.NowMs() - start);
        if (left <= 0)
            return WaitResult::TimedOut;
        // Its result is not needed, because the loop takes the ring again and checks the stop flag
        // and the time left. With limitMs 30000 and 29990 passed, it waits at most 10 ms.
        link.WaitForByte(static_cast<int>(left), stop);
    }
}

TransferEnd ToEnd(WaitResult result)
{
    return result == WaitResult::Stopped ? TransferEnd::Stopped : TransferEnd::TransmitError;
}

}  // namespace

TransferEnd RunTransfer(const TransferJob& job, CSerialLink& serial, std::string& reply, ITransferObserver& observer,
                        const std::atomic<bool>* stop)
{
    SerialByteLink link(serial);
    DrainInput(link);
    ImageFile image = OpenImageFile(job.imagePath);
    if (!image)
        return TransferEnd::OpenFailed;
    observer.SetStatus(job.preparingText);

    switch (SendFirmwareImage(std::move(image), job.crcTable, job.answerPolls, observer, link, stop)) {
    case SendOutcome::Sent: break;
    case SendOutcome::NoStart: return TransferEnd::NoStart;
    case SendOutcome::TransmitError: return TransferEnd::TransmitError;
    case SendOutcome::Stopped: return TransferEnd::Stopped;
    }

    WaitResult waited = AwaitText(link, serial, reply, "omplete", job.endTextLimitMs, stop);
    if (waited != WaitResult::Found)
        return ToEnd(waited);
    link.SleepMs(100);

    if (job.after == AfterUpload::Nothing)
        return TransferEnd::Completed;
    // Both run cases write the same single character. Only RunAndAwaitOk then waits, and an "OK"
    // already in the reply counts at once.
    link.Write("2", 1);
    if (job.after == AfterUpload::Run)
        return TransferEnd::Completed;
    waited = AwaitText(link, serial, reply, "OK", job.runOkLimitMs, stop);
    return waited == WaitResult::Found ? TransferEnd::Completed : ToEnd(waited);
}

}  // namespace nm::firmware
