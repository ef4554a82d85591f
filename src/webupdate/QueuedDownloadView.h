#pragma once
#include <QPointer>

#include "webupdate/IDownloadView.h"

class CWebUpdateDlg;

// Carries the download's texts and bar values from its thread to the Web
// update dialog on the GUI thread, as queued calls in the order made. Calls
// for a dialog that is gone by then are dropped.
class QueuedDownloadView final : public nm::webupdate::IDownloadView {
public:
    explicit QueuedDownloadView(QPointer<CWebUpdateDlg> dialog);

    void SetFileName(const std::string& name) override;
    void SetMessage(const std::string& text) override;
    void SetProgressRange(int upper) override;
    void SetProgressPos(int pos) override;

private:
    QPointer<CWebUpdateDlg> m_dialog;
};
