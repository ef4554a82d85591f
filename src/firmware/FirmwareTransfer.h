#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "firmware/XmodemSender.h"

class CSerialLink;

namespace nm::firmware {

// What the worker does once the image has gone out and the module has
// reported the end of the upload.
enum class AfterUpload {
    Nothing,       // a remote module: the local module's application is untouched
    RunAndAwaitOk, // the local module: run the new firmware and wait for its "OK"
    Run,           // a module rescued from its bootloader: run it, await nothing
};

// How a transfer ended.
enum class TransferEnd {
    Completed,
    OpenFailed,     // the image did not open; nothing was sent
    NoStart,        // the receiver never asked for the image
    TransmitError,  // the sender broke off, or an end text never came
    Stopped,        // the owner asked the worker to stop
};

// Everything a transfer worker needs, copied when it starts, so that nothing
// the user changes meanwhile reaches it.
struct TransferJob {
    std::string imagePath;
    CrcTable crcTable{};
    int answerPolls = kLocalAnswerPolls;
    AfterUpload after = AfterUpload::Nothing;
    std::string preparingText;
    // Limits of the waits for the module's end-of-upload text and for the
    // "OK" of the started firmware.
    int endTextLimitMs = 30000;
    int runOkLimitMs = 30000;
};

// Texts the transfers show.
inline constexpr const char* kPreparingPage = "Preparing for firmware update......";
inline constexpr const char* kPreparingUpload = "Preparing for firmware update...";

// Runs one transfer on the calling (worker) thread: drains the input, opens
// the image, sends it, waits for the end text and finishes as job.after says.
// The reply accumulator belongs to the link's owner and is used under the
// link's lock only; texts left in it by the bootloader entry count.
TransferEnd RunTransfer(const TransferJob& job, CSerialLink& serial, std::string& reply, ITransferObserver& observer,
                        const std::atomic<bool>* stop = nullptr);

}  // namespace nm::firmware
