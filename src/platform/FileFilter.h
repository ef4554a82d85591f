#pragma once
#include <string>
#include <vector>

namespace nm::platform {

struct FileFilterEntry {
    std::string label;                  // "Firmware Files (*.ebl)"
    std::vector<std::string> patterns;  // {"*.ebl"}; "*.*" is given as "*"
};

// Splits a filter of the "Label|*.a;*.b|Label|*.*||" form into its entries.
// "*.*" becomes "*" so that names without a dot are not hidden.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter);

// The same filter in the "Label (*.a *.b);;Label (*)" form of Qt's file dialogs.
std::string ToQtNameFilter(const std::string& filter);

}  // namespace nm::platform
