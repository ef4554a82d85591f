#pragma once
#include <string>

namespace nm::platform {

// Full path of the running executable ("" when it cannot be found).
std::string ExecutablePath();

// Puts another folder (ending in "/") in place of the executable's folder
// for GetProgramFolder; "" goes back to the executable's. Tests use it so
// that nothing is read from or downloaded into the build's own folder.
void SetProgramFolder(const std::string& folder);

}  // namespace nm::platform

// The folder of the running executable, ending in "/": the folder of the
// construct files and of what the online update downloads.
void GetProgramFolder(std::string& folder);
