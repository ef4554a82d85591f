#include "platform/ProgramFolder.h"

#include <unistd.h>

#include <vector>

namespace nm::platform {

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace nm::platform

void GetProgramFolder(std::string& folder)
{
    const std::string exe = nm::platform::ExecutablePath();
    const auto slash = exe.find_last_of('/');
    folder = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}
