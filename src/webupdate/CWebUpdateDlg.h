#pragma once
#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webupdate/FileDownload.h"

class QEventLoop;
class QLabel;
class QProgressBar;

// The "Web update" dialog: downloads files listed by the update server on a
// worker thread, showing the listed name, the file's count and a bar, and
// closes itself after the last file. Each use is a fresh dialog on the
// caller's stack, without parent, and one call of an entry point; closing
// the dialog ends the download under way and fetches nothing more.
class CWebUpdateDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWebUpdateDlg(QWidget* parent = nullptr);
    ~CWebUpdateDlg() override;

    // Fetches the "Configs" index and downloads every construct file it lists
    // into folder (which ends in "/"). Returns when the dialog has ended, or
    // at once after a message when the index could not be read.
    void DownloadConfigs(const std::string& folder);
    // Offers the image that the "Firmware" index lists for product in place
    // of currentVersion, asks where to save it and downloads it there. The
    // chosen path when the image arrived whole; otherwise empty.
    std::string CheckFirmwareUpdate(const std::string& product, const std::string& currentVersion);
    // The same, read from an index that FetchFirmwareIndex gave: the lookups
    // of several modules share one fetch.
    std::string CheckFirmwareUpdate(const std::string& product, const std::string& currentVersion,
                                    const std::string& firmwareIndex);
    // Fetches the "Firmware" index and tests its marker: its text, or none
    // after the failure's message.
    static std::optional<std::string> FetchFirmwareIndex();
    // Whether CheckFirmwareUpdate's offer was taken: accepted, a path chosen
    // and the download run, whatever came of it.
    bool OfferTaken() const { return m_bOfferTaken; }

    bool IsDownloadRunning() const { return m_hDownloadThread.joinable() && !m_bThreadEnded; }

    // GUI-thread ends of the worker's calls.
    // A name wider than its static is cut in the middle; the whole name is
    // its tool tip.
    void ShowFileName(const std::string& name);
    void ShowMessage(const std::string& text);
    void SetProgress(int upper, int pos);
    // Shows a failure in a box that leaves the dialog usable, its text cut
    // in the middle to a length the box shows whole on the screen. The worker
    // waits until seen is dropped: when the box is dismissed, or at once
    // when the download is being stopped.
    void ShowFailure(const std::string& text, std::shared_ptr<void> seen);
    void OnDownloadThreadEnded(std::vector<nm::webupdate::DownloadOutcome> outcomes);

    std::string m_strLocalFolder;
    int m_nFileCount = 0;
    std::vector<std::string> m_fileNames;
    std::vector<std::string> m_localPaths;
    std::string m_strFileName;
    std::string m_strMessage;

    QProgressBar* m_downloadProgress = nullptr;
    QLabel* m_staticFileName = nullptr;
    QLabel* m_staticMessage = nullptr;

protected:
    int DoModal();
    void OnInitDialog();
    // Ends a download under way before the dialog goes.
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StopDownloadThread();
    void ReleaseLists();

    std::thread m_hDownloadThread;
    std::atomic<bool> m_stopDownload{false};
    // A firmware image's bound unless the run is of construct files.
    nm::webupdate::DownloadLimits m_downloadLimits;
    bool m_bThreadEnded = false;
    bool m_bClosing = false;
    bool m_bOfferTaken = false;
    std::shared_ptr<void> m_failureSeen;
    QEventLoop* m_waitLoop = nullptr;
    std::vector<nm::webupdate::DownloadOutcome> m_outcomes;
};
