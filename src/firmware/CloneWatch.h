#pragma once
#include <atomic>
#include <string>

#include "firmware/FirmwareTransfer.h"
#include "firmware/XmodemSender.h"

class CSerialLink;

namespace nm::firmware {

// A clone is watched for at most this many steps, one a second.
inline constexpr int kCloneWatchSteps = 180;
inline constexpr int kCloneWatchStepMs = 1000;

// Watches the local module clone its own firmware to a remote module, on
// the calling (worker) thread; nothing is sent to the module meanwhile.
// The reply accumulator and the receive ring are emptied first, so the
// accumulator gathers the clone's whole report. Step k (from 0) shows
// "Cloning." followed by k more dots and moves the bar to
// k x 100 / kCloneWatchSteps, then takes the ring's text: "omplete" ends
// the watch with Completed (looked for first, so a report holding both
// counts as done), "ERROR" with TransmitError. A watch that sees neither
// in its last step also ends with TransmitError, and one whose *stop is set
// with Stopped. The accumulator is used under the link's lock only.
TransferEnd WatchClone(CSerialLink& serial, std::string& reply, ITransferObserver& observer,
                       int stepMs = kCloneWatchStepMs, const std::atomic<bool>* stop = nullptr);

}  // namespace nm::firmware
