/*
 * Each started worker gets a Run shared between the runner and the end call posted to the GUI
 * thread. The worker thread reads it through a raw pointer, and the posted end call through a weak
 * one. Finish joins the thread, releases the lease and calls the end report. StopAndJoin drops the
 * runner's reference first, so a later end call finds no Run and does nothing.
 */
#include "firmware/TransferRunner.h"

#include <thread>
#include <utility>

#include "platform/GuiThread.h"

namespace nm::firmware {

struct TransferRunner::Run {
    nm::link::LinkLease lease;
    std::atomic<bool> stop{false};
    std::thread thread;
    // Stays true until Finish has run the end report, so IsRunning is still true inside it and a
    // new Start from there is refused.
    bool running = true;
};

TransferRunner::TransferRunner() = default;

TransferRunner::~TransferRunner() { StopAndJoin(); }

bool TransferRunner::Start(nm::link::LinkLease lease, std::shared_ptr<ITransferObserver> observer, Work work,
                           EndReport onEnd)
{
    if (IsRunning() || !lease)
        return false;
    auto run = std::make_shared<Run>();
    run->lease = std::move(lease);
    m_run = run;
    // The worker holds no strong reference: the run goes with the runner,
    // which joins the worker first.
    std::weak_ptr<Run> weak = run;
    run->thread = std::thread([raw = run.get(), weak, observer = std::move(observer), work = std::move(work),
                               onEnd = std::move(onEnd)]() mutable {
        const TransferEnd end = work(raw->lease, *observer, raw->stop);
        nm::platform::PostToGui([weak, end, onEnd = std::move(onEnd)] {
            if (const std::shared_ptr<Run> alive = weak.lock())
                Finish(*alive, end, onEnd);
        });
    });
    return true;
}

bool TransferRunner::StartTransfer(nm::link::LinkLease lease, TransferJob job,
                                   std::shared_ptr<ITransferObserver> observer, EndReport onEnd)
{
    Work work = [job = std::move(job)](nm::link::LinkLease& held, ITransferObserver& reports,
                                       const std::atomic<bool>& stop) {
        return RunTransfer(job, held.Link(), held.Reply(), reports, &stop);
    };
    return Start(std::move(lease), std::move(observer), std::move(work), std::move(onEnd));
}

void TransferRunner::Finish(Run& run, TransferEnd end, const EndReport& onEnd)
{
    // The worker posted this call as its last step, so the join waits only for its thread to
    // return.
    if (run.thread.joinable())
        run.thread.join();
    run.lease.Release();
    if (onEnd)
        onEnd(end);
    run.running = false;
}

bool TransferRunner::IsRunning() const { return m_run && m_run->running; }

void TransferRunner::Stop()
{
    if (m_run)
        m_run->stop.store(true);
}

void TransferRunner::StopAndJoin()
{
    // Once m_run is empty the posted end call's lock fails. The Run goes when this function
    // returns, after its thread is joined, so the raw pointer the worker holds never outlives it.
    const std::shared_ptr<Run> run = std::exchange(m_run, nullptr);
    if (!run)
        return;
    run->stop.store(true);
    if (run->thread.joinable())
        run->thread.join();
    run->lease.Release();
}

}  // namespace nm::firmware
