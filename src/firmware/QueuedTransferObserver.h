#pragma once
#include <QPointer>

#include <functional>

#include "firmware/XmodemSender.h"

class QLabel;

// Hands a transfer's status texts and bar values from the worker to the GUI
// thread, as queued calls in the order they were made. Texts for a label
// that is gone by then are dropped.
class QueuedTransferObserver final : public nm::firmware::ITransferObserver {
public:
    // progress runs on the GUI thread with each value.
    QueuedTransferObserver(QLabel* status, std::function<void(int)> progress);

    void SetStatus(const std::string& text) override;
    void SetProgress(int percent) override;

private:
    QPointer<QLabel> m_status;
    std::function<void(int)> m_progress;
};
