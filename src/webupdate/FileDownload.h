#pragma once
// Fetches listed files of the update server to local paths, one after the
// other, in chunks of HTTP_CHUNK_SIZE bytes with a progress step each.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "webupdate/IDownloadView.h"
#include "webupdate/UpdateServer.h"

namespace nm::webupdate {

// Construct files are small text: one longer than an index may be is
// refused, and a run of them stops before its files take more than 64 MiB
// of the disk.
inline constexpr long long CONSTRUCT_FILE_MAX = 1024 * 1024;
inline constexpr long long CONSTRUCT_RUN_MAX = 64LL * 1024 * 1024;

struct DownloadLimits {
    long long maxFileBytes = LISTED_FILE_MAX;  // a longer file is refused
    long long maxRunBytes = 0;                 // the run stops before its files take more of the disk; 0: no bound
};

// The bounds of a run of construct files.
inline constexpr DownloadLimits CONSTRUCT_FILE_LIMITS{CONSTRUCT_FILE_MAX, CONSTRUCT_RUN_MAX};

struct DownloadItem {
    std::string listedName;  // relative to the update server's base URL
    std::string localPath;
};

enum class DownloadOutcome {
    Completed,   // the file arrived whole and replaced the local one
    Failed,      // not fetched, cut off, or not written; the local file is as it was
    ErrorPage,   // the server answered with its error page
    Stopped,     // the stop flag ended it, or it was never started
};

// Downloads the items in order. Each failure goes to the view (not once stop
// is set) and the next item is tried; a set stop flag ends the transfer under
// way and leaves the later items alone. Only an answer with status 200 is
// taken for the file. A file longer than limits.maxFileBytes is refused; the
// file that would take the run past limits.maxRunBytes is refused with one
// failure for the run, which ends there. Toward that bound each file counts
// what it takes on the disk: its bytes rounded up to whole 4 KiB blocks, and
// one block at least, so a run writes maxRunBytes / 4 KiB files at most.
// One outcome per item.
std::vector<DownloadOutcome> DownloadFiles(const std::vector<DownloadItem>& items, IDownloadView& view,
                                           const std::atomic<bool>& stop, const DownloadLimits& limits = {});

// text with every word (a run without blank, tab or line break, the line
// breaks being those of nm::platform::LineBreakAt) longer than maxLetters
// cut to that many letters by an ellipsis in its middle: a failure text may
// carry what a server sent, such as a host name of thousands of letters, and
// a message box grows as wide as its longest word.
std::string ShortenLongWords(std::string_view text, std::size_t maxLetters);

}  // namespace nm::webupdate
