#include "webupdate/CWebUpdateDlg.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include "platform/BlockingWait.h"
#include "platform/Dialogs.h"
#include "platform/DialogUnits.h"
#include "platform/GuiThread.h"
#include "platform/MiddleCut.h"
#include "platform/PlainLabel.h"
#include "platform/WaitCursor.h"
#include "webupdate/IndexFiles.h"
#include "webupdate/QueuedDownloadView.h"
#include "webupdate/ReplacingFile.h"
#include "webupdate/UpdateServer.h"

using nm::platform::AfxMessageBox;
using nm::webupdate::DownloadItem;
using nm::webupdate::DownloadOutcome;

namespace {

constexpr const char* kFirmwareFilter = "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|";

// Letters of each value the offer shows, and of a failure's whole text: a
// box grows with its text, and what a server or a module sends has no
// bound. A box within them fits a screen of 800 by 600 with its buttons.
constexpr std::size_t kLongestShownValue = 60;
constexpr std::size_t kLongestShownFailure = 300;

std::string OfferText(const std::string& product, const std::string& current, const std::string& offered,
                      const std::string& fileName)
{
    const auto shown = [](const std::string& value) {
        return nm::platform::CutInMiddle(value, kLongestShownValue);
    };
    return "New firmware is available.\r\nWould you like to download?\r\n\r\nPRODUCT: " + shown(product)
           + "\r\nCURRENT VERSION: " + shown(current) + "\r\nNEW VERSION: " + shown(offered)
           + "\r\nFILENAME: " + shown(fileName);
}

// The download thread: works through its copy of the lists and hands its end
// to the dialog on the GUI thread.
void DownloadThreadProc(QPointer<CWebUpdateDlg> dialog, std::vector<DownloadItem> items,
                        const std::atomic<bool>* stop, nm::webupdate::DownloadLimits limits)
{
    // What downloads of these names killed part way left behind goes first.
    std::vector<std::string> paths;
    for (const DownloadItem& item : items)
        paths.push_back(item.localPath);
    nm::webupdate::ReplacingFile::RemoveLeftovers(paths);
    QueuedDownloadView view(dialog);
    view.PostEnd(nm::webupdate::DownloadFiles(items, view, *stop, limits));
}

// An index is read on the GUI thread within the fetch's overall deadline, as
// any blocking wait of a handler: the busy cursor shows meanwhile over
// windows brought up to date first, and clicks given meanwhile are dropped.
int FetchIndex(const char* name, std::string& text)
{
    nm::platform::CWaitCursor cursor;
    nm::platform::BlockingWait wait;
    return nm::webupdate::HttpGetFile(nm::webupdate::UpdateBaseUrl() + name, text);
}

}  // namespace

CWebUpdateDlg::CWebUpdateDlg(QWidget* parent) : QDialog(parent)
{
    const nm::platform::DialogUnits du =
        nm::platform::SetUpDialogFrame(this, "IDD_WEBUPDATE", QStringLiteral("Web update"), "Arial", 9, 278, 72);

    auto* fileGroup = new QGroupBox(QStringLiteral("File name"), this);
    du.PlaceGroup(fileGroup, 7, 29, 264, 21);
    auto* messageGroup = new QGroupBox(QStringLiteral("Message"), this);
    du.PlaceGroup(messageGroup, 7, 7, 264, 20);
    m_downloadProgress = new QProgressBar(this);
    m_downloadProgress->setObjectName(QStringLiteral("IDC_DOWNLOAD_PROGRESS"));
    m_downloadProgress->setTextVisible(false);
    m_downloadProgress->setRange(0, 100);
    m_downloadProgress->setValue(0);
    du.Place(m_downloadProgress, 7, 54, 264, 10);
    // Listed names come from the server: shown as they stand, never as markup.
    m_staticMessage = nm::platform::MakePlainLabel(this, QString(), "IDC_DOWNLOAD_MESSAGE");
    du.Place(m_staticMessage, 22, 15, 237, 9);
    m_staticFileName = nm::platform::MakePlainLabel(this, QString(), "IDC_DOWNLOAD_FILE_NAME");
    du.Place(m_staticFileName, 24, 36, 237, 9);
}

CWebUpdateDlg::~CWebUpdateDlg() { StopDownloadThread(); }

void CWebUpdateDlg::DownloadConfigs(const std::string& folder)
{
    m_strLocalFolder = folder;
    m_downloadLimits = nm::webupdate::CONSTRUCT_FILE_LIMITS;
    std::string text;
    if (FetchIndex("Configs", text) == 0) {
        AfxMessageBox("Could not connect to web server!");
        return;
    }
    if (!nm::webupdate::PrepareIndexText(text))
        return;
    for (std::string& name : nm::webupdate::ReadConfigsIndex(text)) {
        // Only construct files: a listed name must not reach outside the
        // folder nor replace the program or anything else beside it.
        if (!nm::webupdate::IsConstructFileName(name))
            continue;
        m_localPaths.push_back(m_strLocalFolder + name);
        m_fileNames.push_back(std::move(name));
    }
    m_nFileCount = static_cast<int>(m_fileNames.size());
    DoModal();
}

std::optional<std::string> CWebUpdateDlg::FetchFirmwareIndex()
{
    std::string text;
    if (FetchIndex("Firmware", text) == 0) {
        AfxMessageBox("ERROR: Could not connect to web server!");
        return std::nullopt;
    }
    if (!nm::webupdate::PrepareIndexText(text))
        return std::nullopt;
    return text;
}

std::string CWebUpdateDlg::CheckFirmwareUpdate(const std::string& product, const std::string& currentVersion)
{
    const std::optional<std::string> text = FetchFirmwareIndex();
    return text ? CheckFirmwareUpdate(product, currentVersion, *text) : std::string();
}

std::string CWebUpdateDlg::CheckFirmwareUpdate(const std::string& product, const std::string& currentVersion,
                                               const std::string& text)
{
    // Every line begins with an empty name: a product that could not be read
    // would be offered another product's image.
    if (product.empty())
        return {};
    std::string offeredVersion;
    std::string fileName;
    if (nm::webupdate::ReadFirmwareIndex(text, product, currentVersion, offeredVersion, fileName) != 1)
        return {};
    const nm::platform::MsgAnswer answer = nm::platform::MessageBoxWithCaption(
        OfferText(product, currentVersion, offeredVersion, fileName), "NOTICE", nm::platform::MsgButtons::YesNo,
        nm::platform::MsgIcon::None);
    if (answer != nm::platform::MsgAnswer::Yes)
        return {};
    nm::platform::FileDialogRequest request;
    request.save = true;
    request.filter = kFirmwareFilter;
    request.initialName = fileName;
    const std::optional<std::string> path = nm::platform::Dialogs().ShowFileDialog(request);
    if (!path || path->empty())
        return {};
    m_fileNames = {fileName};
    m_localPaths = {*path};
    m_nFileCount = 1;
    m_bOfferTaken = true;
    DoModal();
    // A partial image must never become the image to flash.
    const bool whole = m_outcomes.size() == 1 && m_outcomes[0] == DownloadOutcome::Completed;
    return whole ? *path : std::string();
}

int CWebUpdateDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CWebUpdateDlg::OnInitDialog()
{
    std::vector<DownloadItem> items;
    for (int i = 0; i < m_nFileCount; ++i)
        items.push_back({m_fileNames[static_cast<size_t>(i)], m_localPaths[static_cast<size_t>(i)]});
    m_outcomes.clear();
    m_stopDownload.store(false);
    m_bThreadEnded = false;
    m_hDownloadThread = std::thread(DownloadThreadProc, QPointer<CWebUpdateDlg>(this), std::move(items),
                                    &m_stopDownload, m_downloadLimits);
}

void CWebUpdateDlg::OnDownloadThreadEnded(std::vector<DownloadOutcome> outcomes)
{
    m_outcomes = std::move(outcomes);
    m_bThreadEnded = true;
    if (m_waitLoop) {
        m_waitLoop->quit();
        return;
    }
    m_hDownloadThread.join();
    ReleaseLists();
    done(QDialog::Rejected);
}

void CWebUpdateDlg::StopDownloadThread()
{
    if (!m_hDownloadThread.joinable())
        return;
    m_stopDownload.store(true);
    m_failureSeen.reset();
    // The worker may be waiting for this thread (a message box, its end call),
    // so the wait keeps serving events.
    if (!m_bThreadEnded) {
        QEventLoop loop;
        m_waitLoop = &loop;
        loop.exec();
        m_waitLoop = nullptr;
    }
    m_hDownloadThread.join();
}

void CWebUpdateDlg::done(int result)
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    StopDownloadThread();
    ReleaseLists();
    // A failure box still up goes with the dialog.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow())
            child->close();
    m_bClosing = false;
    QDialog::done(result);
}

void CWebUpdateDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter ends the dialog as Escape does: it has no button to press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CWebUpdateDlg::ReleaseLists()
{
    m_fileNames.clear();
    m_localPaths.clear();
    m_nFileCount = 0;
}

void CWebUpdateDlg::ShowFileName(const std::string& name)
{
    m_strFileName = name;
    const QString whole = QString::fromStdString(name);
    const QString shown =
        m_staticFileName->fontMetrics().elidedText(whole, Qt::ElideMiddle, m_staticFileName->width());
    m_staticFileName->setText(shown);
    m_staticFileName->setToolTip(shown == whole ? QString() : whole);
}

void CWebUpdateDlg::ShowMessage(const std::string& text)
{
    m_strMessage = text;
    m_staticMessage->setText(QString::fromStdString(text));
}

void CWebUpdateDlg::SetProgress(int upper, int pos)
{
    if (m_downloadProgress->maximum() != upper)
        m_downloadProgress->setRange(0, upper);
    m_downloadProgress->setValue(pos);
}

void CWebUpdateDlg::ShowFailure(const std::string& text, std::shared_ptr<void> seen)
{
    if (m_stopDownload.load())
        return;
    m_failureSeen = std::move(seen);
    nm::platform::OpenAfxMessageBox(nm::platform::CutInMiddle(text, kLongestShownFailure), this,
                                    [this](nm::platform::MsgAnswer) { m_failureSeen.reset(); });
}
