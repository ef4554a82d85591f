#pragma once
#include <QPointer>

#include <memory>
#include <vector>

#include "webupdate/FileDownload.h"
#include "webupdate/IDownloadView.h"

class CWebUpdateDlg;

// Carries the download's texts, bar and failures from its thread to the Web
// update dialog on the GUI thread, as queued calls in the order made. Calls
// for a dialog that is gone by then are dropped.
//
// The bar goes as its latest value: at most one bar call waits in the queue
// and the dialog takes the next one after a short pause, so a fast download
// redraws it a few dozen times a second at most, however fast the bytes come.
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

    // The download's last call: the bar's final value and the outcomes.
    void PostEnd(std::vector<nm::webupdate::DownloadOutcome> outcomes);

    struct Bar;

private:
    void PostBar(int pos);

    QPointer<CWebUpdateDlg> m_dialog;
    std::shared_ptr<Bar> m_bar;
    int m_upper = 0;
};
