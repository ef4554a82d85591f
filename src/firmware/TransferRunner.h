#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "firmware/FirmwareTransfer.h"
#include "link/LinkLease.h"

namespace nm::firmware {

// Runs a window's worker (a firmware transfer, a clone watch, ...) on a
// thread of its own, one at a time. The worker holds the link's lease for
// exactly as long as it runs, reports through an observer, and can be asked
// to stop. Its end is handled on the GUI thread: the thread is joined, the
// lease released (a deferred echo command goes out then), and the end
// report runs. A runner that goes while its worker runs stops and joins it
// and releases the lease; the end report then never runs, so it may use
// the window that owns the runner. GUI thread only.
class TransferRunner {
public:
    using Work = std::function<TransferEnd(nm::link::LinkLease& lease, ITransferObserver& observer,
                                           const std::atomic<bool>& stop)>;
    using EndReport = std::function<void(TransferEnd end)>;

    TransferRunner();
    ~TransferRunner();
    TransferRunner(const TransferRunner&) = delete;
    TransferRunner& operator=(const TransferRunner&) = delete;

    // Starts work with the lease. False, with nothing started and the lease
    // released, when a worker still runs or the lease is not held.
    bool Start(nm::link::LinkLease lease, std::shared_ptr<ITransferObserver> observer, Work work, EndReport onEnd);
    // A firmware image sent by RunTransfer.
    bool StartTransfer(nm::link::LinkLease lease, TransferJob job, std::shared_ptr<ITransferObserver> observer,
                       EndReport onEnd);

    // From Start until the end report has returned.
    bool IsRunning() const;
    // Asks the worker to end; its end is then handled as usual.
    void Stop();

private:
    struct Run;
    static void Finish(Run& run, TransferEnd end, const EndReport& onEnd);
    void StopAndJoin();

    std::shared_ptr<Run> m_run;
};

}  // namespace nm::firmware
