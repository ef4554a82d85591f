#pragma once
// The one rule for the construct-file names of the program folder: the
// Configuration page opens no other name, and the download of the update
// server's construct files writes no other, so that a file the download
// leaves is one the page can open.
#include <string_view>

namespace nm::platform {

// One plain entry of the folder: not empty, not ".", no "/", "\\" or ":"
// (separators on some system or other), no "..", no control byte. A name
// ending in ".dvcon" (any letter case) has something before that ending,
// which neither begins nor ends with "_" or an "ERROR" part, since the page
// builds such names from a module's product "_" version.
bool IsSafeConstructFileName(std::string_view name);

}  // namespace nm::platform
