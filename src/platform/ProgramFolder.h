#pragma once
#include <string>

namespace nm::platform {

// Full path of the running executable ("" when it cannot be found).
std::string ExecutablePath();

}  // namespace nm::platform

// The folder of the running executable, ending in "/": the folder of the
// construct files and of what the online update downloads.
void GetProgramFolder(std::string& folder);
