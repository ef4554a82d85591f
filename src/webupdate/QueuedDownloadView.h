#pragma once
#include <QPointer>

#include "webupdate/IDownloadView.h"

class CWebUpdateDlg;

// Carries the download's texts, bar values and failures from its thread to
// the Web update dialog on the GUI thread, as queued calls in the order made.
// Calls for a dialog that is gone by then are dropped.
class QueuedDownloadView final : public nm::webupdate::IDownloadView {
public:
    explicit QueuedDownloadView(QPointer<CWebUpdateDlg> dialog);

    void SetFileName(const std::string& name) override;
    void SetMessage(const std::string& text) override;
    void SetProgressRange(int upper) override;
    void SetProgressPos(int pos) override;
    // Waits until the dialog's box for it is dismissed or the dialog stops
    // the download.
    void ShowFailure(const std::string& text) override;

private:
    QPointer<CWebUpdateDlg> m_dialog;
};
