#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace nm::test {

// Threads of this process by id.
inline std::set<pid_t> Threads()
{
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return ids;
}

// CPU time a thread of this process has run, in ns.
inline std::int64_t ThreadCpuNs(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    std::int64_t ns = 0;
    stat >> ns;
    return ns;
}

}  // namespace nm::test
