#pragma once
// Fetches listed files of the update server to local paths, one after the
// other, in chunks of HTTP_CHUNK_SIZE bytes with a progress step each.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "webupdate/IDownloadView.h"

namespace nm::webupdate {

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
// taken for the file. A file longer than LISTED_FILE_MAX is refused. One
// outcome per item.
std::vector<DownloadOutcome> DownloadFiles(const std::vector<DownloadItem>& items, IDownloadView& view,
                                           const std::atomic<bool>& stop);

// text with every word (a run without blank or line break) longer than
// maxLetters cut to that many letters by an ellipsis in its middle: a failure
// text may carry what a server sent, such as a host name of thousands of
// letters, and a message box grows as wide as its longest word.
std::string ShortenLongWords(std::string_view text, std::size_t maxLetters);

}  // namespace nm::webupdate
