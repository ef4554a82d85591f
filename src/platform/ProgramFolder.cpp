/*
 * Finds the running executable through the /proc/self/exe link and gives its folder, unless a
 * folder set by SetProgramFolder takes its place. That folder is kept under a mutex.
 */
#include "platform/ProgramFolder.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace nm::platform {
namespace {

std::mutex g_mutex;
std::string g_folder;  // guarded by g_mutex; "" when the executable's folder holds

}  // namespace

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink neither terminates the text nor reports truncation. A result that fills the
        // whole buffer may be cut, so the buffer doubles and the link is read again.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

void SetProgramFolder(const std::string& folder)
{
    std::lock_guard guard(g_mutex);
    g_folder = folder;
}

}  // namespace nm::platform

void GetProgramFolder(std::string& folder)
{
    {
        // The lock is held only while the stored folder is read, and readlink runs after it is
        // released.
        std::lock_guard guard(nm::platform::g_mutex);
        if (!nm::platform::g_folder.empty()) {
            folder = nm::platform::g_folder;
            return;
        }
    }
    const std::string exe = nm::platform::ExecutablePath();
    const auto slash = exe.find_last_of('/');
    // With no slash in the path, which includes the empty path returned when the link cannot be
    // read, "./" is used instead.
    folder = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}
