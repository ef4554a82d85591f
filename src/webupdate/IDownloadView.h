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
};

}  // namespace nm::webupdate
