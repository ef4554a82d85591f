#include "firmware/CloneWatch.h"

#include <algorithm>
#include <mutex>

#include "firmware/SerialByteLink.h"
#include "link/CSerialLink.h"

namespace nm::firmware {

namespace {

// Pauses until the given time, looking at the stop flag often enough that
// a page that goes does not wait out a whole step.
bool SleepUntil(SerialByteLink& link, int64_t dueMs, const std::atomic<bool>* stop)
{
    constexpr int kSliceMs = 50;
    for (;;) {
        if (stop && stop->load())
            return false;
        const int64_t left = dueMs - link.NowMs();
        if (left <= 0)
            return true;
        link.SleepMs(static_cast<int>(std::min<int64_t>(left, kSliceMs)));
    }
}

}  // namespace

TransferEnd WatchClone(CSerialLink& serial, std::string& reply, ITransferObserver& observer, int stepMs,
                       const std::atomic<bool>* stop)
{
    SerialByteLink link(serial);
    {
        std::lock_guard guard(serial.m_lock);
        reply.clear();
        serial.m_rxRing.Clear();
    }
    std::string text = "Cloning.";
    // Steps keep to their own times, however long the reports take.
    const int64_t startMs = link.NowMs();
    for (int step = 0; step < kCloneWatchSteps; ++step) {
        observer.SetProgress(step * 100 / kCloneWatchSteps);
        observer.SetStatus(text);
        text += '.';
        {
            std::lock_guard guard(serial.m_lock);
            reply += serial.m_rxRing.TakeAll();
            if (reply.find("omplete") != std::string::npos)
                return TransferEnd::Completed;
            if (reply.find("ERROR") != std::string::npos)
                return TransferEnd::TransmitError;
        }
        if (step + 1 < kCloneWatchSteps && !SleepUntil(link, startMs + int64_t{step + 1} * stepMs, stop))
            return TransferEnd::Stopped;
    }
    return TransferEnd::TransmitError;
}

}  // namespace nm::firmware
