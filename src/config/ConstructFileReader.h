#pragma once
#include <functional>
#include <optional>
#include <string>

#include "config/ConstructFileParser.h"

// A construct file is read up to this many bytes; a record cut there is
// read as far as it goes.
inline constexpr int CONSTRUCT_FILE_MAX = 65536;

namespace nm::config {

// The text of a construct file: at most CONSTRUCT_FILE_MAX bytes, ended at
// the first NUL byte. Nothing when the path is no regular file that can be
// opened; a file that opens but cannot be read gives an empty text.
std::optional<std::string> ReadConstructFileText(const std::string& path);

enum class ConstructFileStatus {
    Missing,  // no file could be opened: the page shows its failure item
    Read,     // a file was read, possibly holding no record (an empty tree)
};

struct ConstructFileResult {
    ConstructFileStatus status = ConstructFileStatus::Missing;
    std::string path;              // the file read; "" when Missing
    bool fromFallback = false;     // the finder chose it: the named file was not there
    ConstructFileContent content;  // empty when Missing
};

// Reads and parses one file.
ConstructFileResult ReadConstructFile(const std::string& path, bool remoteMode);

struct ConstructFileRequest {
    std::string folder;        // the program folder
    std::string name;          // the file asked for: product "_" version ".dvcon"
    std::string localProduct;  // the local module's product name, also in remote mode
    bool remoteMode = false;
};

// The whole lookup of the Configuration page: the named file (see
// ResolveConstructFilePath; an unsafe name counts as missing); when it is
// not there, onMissing is called once (the page offers to fetch construct
// files and fetches them) and, when it returns true, the name is tried
// again; failing that, the finder's choice among the folder's other
// construct files. Only the named file and the finder's choice are opened.
ConstructFileResult LoadConstructFile(const ConstructFileRequest& request, const std::function<bool()>& onMissing);

}  // namespace nm::config
