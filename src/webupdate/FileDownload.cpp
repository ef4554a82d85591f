#include "webupdate/FileDownload.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/MiddleCut.h"
#include "webupdate/HttpGet.h"
#include "webupdate/ReplacingFile.h"
#include "webupdate/UpdateServer.h"

namespace nm::webupdate {
namespace {

// Letters of the longest word a failure box shows whole.
constexpr std::size_t kLongestShownWord = 60;

std::string CountText(std::size_t number, std::size_t count)
{
    char text[64];
    std::snprintf(text, sizeof text, "Downloading file now.. (%d/%d)", static_cast<int>(number),
                  static_cast<int>(count));
    return text;
}

std::string RunFullText(const std::string& listedName, long long maxRunBytes)
{
    return "ERROR: Could not download file:\r\n'" + listedName + "'.\r\nThe downloads would exceed "
           + std::to_string(maxRunBytes / (1024 * 1024)) + " MiB in total; no more files are downloaded.";
}

// The least room a file takes on the disk: a block for each started 4 KiB,
// and one however few its bytes. A run of many tiny files is bounded by what
// it occupies, not by its bytes.
constexpr long long kDiskBlock = 4096;

long long DiskUse(long long bytes)
{
    return std::max<long long>(1, (bytes + kDiskBlock - 1) / kDiskBlock) * kDiskBlock;
}

// What a run may still put on the disk.
struct RunBudget {
    long long left = 0;
    bool bounded = false;
    bool spent = false;  // a file was refused for it: the run ends
};

std::string WriteErrorText(const std::string& path, int error)
{
    char code[16];
    std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(error));
    return "ERROR: Could not write file:\r\n'" + path + "'. (0x" + code + ")";
}

// One listed file: fetched into a temporary file that replaces the local
// file only when the whole body has been written.
class OneFile {
public:
    OneFile(const DownloadItem& item, IDownloadView& view, const std::atomic<bool>& stop,
            const DownloadLimits& limits, RunBudget& run)
        : m_item(item), m_view(view), m_stop(stop), m_limits(limits), m_run(run), m_file(item.localPath)
    {
    }

    DownloadOutcome Run()
    {
        const HttpResult result = HttpGet(
            UpdateFileUrl(m_item.listedName), FileLimits(),
            [this](const HttpHead& head, const char* data, std::size_t size) {
                if (!m_begun && !Begin(head, data, size))
                    return false;
                return Take(data, size);
            },
            &m_stop);
        if (m_stop.load())
            return DownloadOutcome::Stopped;
        // A body of no bytes never reached the receiver.
        if (result.completed && !m_begun)
            Begin(result.head, nullptr, 0);
        if (m_failure == Failure::None && result.completed) {
            if (!m_chunk.empty())
                WriteChunk();
            if (m_stop.load())
                return DownloadOutcome::Stopped;
            if (m_failure == Failure::None && !m_file.Commit()) {
                m_failure = Failure::Write;
                m_writeError = m_file.Error();
            }
        }
        switch (m_failure) {
        case Failure::Write:
            Report(WriteErrorText(m_item.localPath, m_writeError));
            return DownloadOutcome::Failed;
        case Failure::ErrorPage:
            Report("ERROR: Could not download file:\r\n'" + m_item.listedName + "'.");
            return DownloadOutcome::ErrorPage;
        case Failure::RunFull:
            m_run.spent = true;
            Report(RunFullText(m_item.listedName, m_limits.maxRunBytes));
            return DownloadOutcome::Failed;
        case Failure::None:
            break;
        }
        if (!result.completed) {
            // A refusal of this program's own names the file as its other
            // failures do; the library's report stands as it is.
            Report(result.refused ? "ERROR: Could not download file:\r\n'" + m_item.listedName + "'.\r\n" + result.error
                                  : result.error);
            return DownloadOutcome::Failed;
        }
        return DownloadOutcome::Completed;
    }

private:
    enum class Failure { None, Write, ErrorPage, RunFull };

    // Runs once the answer's head is known, before the first byte is kept.
    bool Begin(const HttpHead& head, const char* data, std::size_t size)
    {
        m_begun = true;
        if (!m_file.Open()) {
            m_failure = Failure::Write;
            m_writeError = m_file.Error();
            return false;
        }
        // The announced length where there is one, else what arrived first.
        const long long total = head.contentLength >= 0 ? head.contentLength : static_cast<long long>(size);
        m_upper = static_cast<int>(std::min<long long>(total / static_cast<long long>(HTTP_CHUNK_SIZE) + 1, INT_MAX));
        m_view.SetProgressRange(m_upper);
        const bool shortPage = size > 0 && data[0] == '<' && total <= ERROR_PAGE_MAX;
        // Only a 200 answer is the file: not a redirect the library did not
        // follow, "no content", "not modified" and the like, nor an error page.
        if (head.status != 200 || shortPage) {
            m_failure = Failure::ErrorPage;
            return false;
        }
        if (m_run.bounded) {
            if (DiskUse(std::max<long long>(head.contentLength, 0)) > m_run.left) {
                m_failure = Failure::RunFull;
                return false;
            }
            m_charged = DiskUse(0);
            m_run.left -= m_charged;
        }
        return true;
    }

    bool Take(const char* data, std::size_t size)
    {
        if (m_run.bounded) {
            const long long use = DiskUse(m_taken + static_cast<long long>(size));
            if (use - m_charged > m_run.left) {
                m_failure = Failure::RunFull;
                return false;
            }
            m_run.left -= use - m_charged;
            m_charged = use;
        }
        m_taken += static_cast<long long>(size);
        while (size > 0) {
            const std::size_t take = std::min(size, HTTP_CHUNK_SIZE - m_chunk.size());
            m_chunk.append(data, take);
            data += take;
            size -= take;
            if (m_chunk.size() == HTTP_CHUNK_SIZE && !WriteChunk())
                return false;
        }
        return true;
    }

    bool WriteChunk()
    {
        if (m_stop.load())
            return false;
        // A step past the end starts the bar over.
        m_pos = m_pos >= m_upper ? 0 : m_pos + 1;
        m_view.SetProgressPos(m_pos);
        if (!m_file.Write(m_chunk.data(), m_chunk.size())) {
            m_failure = Failure::Write;
            m_writeError = m_file.Error();
            return false;
        }
        m_chunk.clear();
        return true;
    }

    HttpLimits FileLimits() const
    {
        HttpLimits limits;
        limits.maxBodyBytes = m_limits.maxFileBytes;
        return limits;
    }

    void Report(const std::string& text)
    {
        if (!m_stop.load())
            m_view.ShowFailure(ShortenLongWords(text, kLongestShownWord));
    }

    const DownloadItem& m_item;
    IDownloadView& m_view;
    const std::atomic<bool>& m_stop;
    const DownloadLimits& m_limits;
    RunBudget& m_run;
    ReplacingFile m_file;
    std::string m_chunk;
    bool m_begun = false;
    long long m_taken = 0;    // body bytes received
    long long m_charged = 0;  // of the run's budget, for this file
    Failure m_failure = Failure::None;
    int m_writeError = 0;
    int m_upper = 1;
    int m_pos = 0;
};

}  // namespace

std::string ShortenLongWords(std::string_view text, std::size_t maxLetters)
{
    std::string shown;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A word ends where a box may break its line: a blank, a tab or
        // whatever the cut counts as a line break.
        const std::size_t gap = text[pos] == ' ' || text[pos] == '\t' ? 1 : nm::platform::LineBreakAt(text, pos);
        if (gap == 0) {
            ++pos;
            continue;
        }
        shown += nm::platform::CutInMiddle(text.substr(start, pos - start), maxLetters);
        shown += text.substr(pos, gap);
        pos += gap;
        start = pos;
    }
    shown += nm::platform::CutInMiddle(text.substr(start), maxLetters);
    return shown;
}

std::vector<DownloadOutcome> DownloadFiles(const std::vector<DownloadItem>& items, IDownloadView& view,
                                           const std::atomic<bool>& stop, const DownloadLimits& limits)
{
    std::vector<DownloadOutcome> outcomes(items.size(), DownloadOutcome::Stopped);
    RunBudget run;
    run.bounded = limits.maxRunBytes > 0;
    run.left = limits.maxRunBytes;
    for (std::size_t i = 0; i < items.size() && !stop.load(); ++i) {
        view.SetFileName(items[i].listedName);
        view.SetMessage(CountText(i + 1, items.size()));
        outcomes[i] = OneFile(items[i], view, stop, limits, run).Run();
        if (outcomes[i] == DownloadOutcome::Stopped)
            break;
        view.SetMessage("Downloading Complete.");
        if (run.spent)
            break;
    }
    return outcomes;
}

}  // namespace nm::webupdate
