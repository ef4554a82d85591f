#pragma once
#include <QWidget>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "firmware/CloneWatch.h"
#include "firmware/FirmwareTransfer.h"
#include "firmware/IFirmwareHost.h"
#include "firmware/TransferRunner.h"
#include "platform/KeyPreFilter.h"

namespace nm::link {
class ModuleSession;
}

class CRemoteListCtrl;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The Firmware Update page: the image choice, the local update, the scan
// into the remote modules' list and the queue that updates the checked
// modules one after the other. A transfer or a clone watch runs on a worker
// that holds the link's lease, gets its inputs by value and reports back as
// queued calls; the page's members are GUI-thread only. The host is told
// when a new local firmware runs.
class CRemote_configuration : public QWidget, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    CRemote_configuration(nm::link::ModuleSession& session, nm::firmware::IFirmwareHost& host,
                          QWidget* parent = nullptr);
    ~CRemote_configuration() override;

    // The five action buttons, in the order they are switched.
    std::vector<QWidget*> DeviceControls() const;
    // Inverts the clone check box; the file controls are enabled exactly when it ends up unchecked.
    void ToggleCloneCheck();
    bool IsCloneChecked() const;
    void SetCloneEnabled(bool enabled);

    bool PreTranslateKey(QKeyEvent* event) override;

    // The file dialog of both firmware windows; nothing when cancelled.
    static std::optional<std::string> ChooseFirmwarePath();

    void OnBnClickedChooseFile();
    // Offers the images the update server lists for the local and the
    // remote modules; the last one downloaded becomes the image path.
    void OnBnClickedDownloadFromWeb();
    void OnBnClickedCloneLocalFirmware();
    void OnBnClickedLocalUpdate();
    // Scans the network into the remote list, a bar on every row; empties
    // the remote update queue first.
    void OnBnClickedSearch();
    // Checks every checked module and queues them; the queue's timer
    // starts them one after the other.
    void OnBnClickedRemoteUpdate();
    // A tick of the queue's timer: starts the next queued module once the
    // link is free, and looks again after m_queuePauseMs while any remain.
    void OnTimer();
    // 1 when the image could be read (its model code then stands in the
    // session's m_strFirmwareModel), 0 otherwise.
    int CheckFirmwareFile();
    // mode 1: the local module, 0: a remote one; clone 1: the local module
    // sends its own firmware. Always 0.
    int StartUpdate(int mode, int clone, const std::string& address);

    bool IsTransferRunning() const { return m_transfer.IsRunning(); }
    bool IsCloneWatchRunning() const { return m_cloneWatch.IsRunning(); }
    // Modules queued by the last remote Update click and not started yet.
    size_t QueuedCount() const { return m_queue.size(); }
    // Asks a running transfer to end; its end is then handled as usual.
    void StopTransfer() { m_transfer.Stop(); }

    std::string m_strFirmwarePath;
    QLabel* m_staticMessage = nullptr;
    nm::firmware::CrcTable m_crcTable{};
    QCheckBox* m_chkClone = nullptr;
    CRemoteListCtrl* m_remoteList = nullptr;
    QProgressBar* m_progress = nullptr;
    int m_updateMode = 1;
    int m_currentRow = 0;
    int m_rowCount = 0;
    int m_selectedCount = 0;
    int m_startedCount = 0;

    QPushButton* m_btnChooseFile = nullptr;
    QPushButton* m_btnDownloadFromWeb = nullptr;
    QPushButton* m_btnLocalUpdate = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QPushButton* m_btnRemoteUpdate = nullptr;
    QLineEdit* m_editFirmwarePath = nullptr;
    // Drives the remote update queue.
    QTimer* m_queueTimer = nullptr;

    // Limits of the waits for the module's end text and for the new
    // firmware's "OK"; the worker gets copies.
    int m_endTextLimitMs = 30000;
    int m_runOkLimitMs = 30000;
    // The queue's pause before it looks again at a busy link.
    int m_queuePauseMs = 5000;

private:
    // A module of the remote update queue as the click checked it: its row
    // and address, whether it gets a clone or the image, and the product it
    // answered.
    struct QueuedModule {
        int row = 0;
        std::string address;
        bool clone = false;
        std::string product;
    };

    void OnInitDialog();
    void EnableActionButtons(bool enable);
    void ClearRemoteQueue();
    // Checks the module again and starts it; false when nothing was started.
    bool StartQueuedModule(const QueuedModule& module);
    bool RefuseQueuedModule(const std::string& text);
    // The status text once a queued module has succeeded; the buttons come
    // back when it was the last one.
    void ReportQueuedSuccess(const char* allText, const char* waitText);
    void StartTransferThread(nm::link::LinkLease lease, int updateMode, int row);
    void OnTransferEnded(nm::firmware::TransferEnd end, int updateMode, int row);
    void StartCloneWatch(nm::link::LinkLease lease, int row);
    void OnCloneWatchEnded(nm::firmware::TransferEnd end, int row);

    nm::link::ModuleSession& m_session;
    nm::firmware::IFirmwareHost& m_host;
    // Goes with the members, before the child controls it reports to: a
    // worker still running is stopped and joined then.
    nm::firmware::TransferRunner m_transfer;
    nm::firmware::TransferRunner m_cloneWatch;

    std::deque<QueuedModule> m_queue;
    // Queued modules since the click that did not end in success.
    int m_queueFailures = 0;
    bool m_inQueueTick = false;
    // From the start of an update until whatever ends it gives the five buttons back.
    bool m_bActionButtonsHeld = false;
};
