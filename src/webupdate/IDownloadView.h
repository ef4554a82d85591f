#pragma once
#include <string>

namespace nm::webupdate {

// What the download shows while it works. Called on the download's thread,
// in order; a window implementation carries the calls to its own thread.
class IDownloadView {
public:
    virtual ~IDownloadView() = default;
    // The name of the file being fetched, as the index lists it.
    virtual void SetFileName(const std::string& name) = 0;
    virtual void SetMessage(const std::string& text) = 0;
    // A bar from 0 to upper, at 0.
    virtual void SetProgressRange(int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // A failure of the current file for the user to read. Returns once it
    // has been seen, or at once when the download is being stopped: the
    // failures show one at a time and never hold up a stop.
    virtual void ShowFailure(const std::string& text) = 0;
};

}  // namespace nm::webupdate
