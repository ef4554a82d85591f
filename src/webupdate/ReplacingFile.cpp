#include "webupdate/ReplacingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>

namespace nm::webupdate {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;
constexpr std::string_view kEnding = ".part";
// The part of the target's name a temporary name carries, so that it stays
// within the name limit.
constexpr std::size_t kLongestCarriedName = 200;

std::string RandomSuffix()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(kLetters) - 2);
    std::string suffix(kSuffixLength, ' ');
    for (char& c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

// The target's folder (with its "/", or empty) and its name.
std::pair<std::string, std::string> SplitTarget(const std::string& target)
{
    const auto slash = target.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string(), target};
    return {target.substr(0, slash + 1), target.substr(slash + 1)};
}

bool IsSuffixLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The name a temporary file name was made for; none when it is not one.
std::optional<std::string_view> NameOfTemporary(std::string_view file)
{
    constexpr std::size_t kTail = 1 + kSuffixLength + kEnding.size();
    if (file.size() <= 1 + kTail || file[0] != '.' || !file.ends_with(kEnding))
        return std::nullopt;
    const std::size_t dot = file.size() - kTail;
    if (file[dot] != '.')
        return std::nullopt;
    for (const char c : file.substr(dot + 1, kSuffixLength))
        if (!IsSuffixLetter(c))
            return std::nullopt;
    return file.substr(1, dot - 1);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes name from the folder open as dir when it is a regular file that
// nobody holds locked. It is unlinked while locked, and only when the name
// still names the file that was locked.
void RemoveIfUnheld(int dir, const char* name)
{
    struct stat named {};
    if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir, name, O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dir, name, O_WRONLY | kFlags);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && SameFile(named, opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened))
        ::unlinkat(dir, name, 0);
    ::close(fd);
}

void RemoveLeftoversIn(const std::string& folder, const std::set<std::string, std::less<>>& names)
{
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        const auto name = NameOfTemporary(entry->d_name);
        if (name && names.contains(*name))
            found.emplace_back(entry->d_name);
    }
    for (const std::string& file : found)
        RemoveIfUnheld(::dirfd(listing), file.c_str());
    ::closedir(listing);
}

}  // namespace

ReplacingFile::ReplacingFile(std::string targetPath) : m_target(std::move(targetPath)) {}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Open()
{
    const auto [folder, name] = SplitTarget(m_target);
    const std::string base = name.substr(0, kLongestCarriedName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "." + base + "." + RandomSuffix() + ".part";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) {
                m_error = errno;
                return false;
            }
            continue;
        }
        // Held from here on. Between the creation and the lock another
        // instance may have taken the new file for a leftover: then it is
        // gone (or going), and another name is tried. Where the file system
        // has no such locks, nothing is ever taken for a leftover.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || !SameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_tempPath = path;
        // The file it replaces keeps who may read and write it, and no
        // more: never a set-ID or sticky bit, and nothing that a link
        // there points to. A new file keeps the usual bits under the umask.
        struct stat existing {};
        if (::lstat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
            && ::fchmod(fd, existing.st_mode & 0777) != 0) {
            m_error = errno;
            Discard();
            return false;
        }
        return true;
    }
    m_error = EEXIST;
    return false;
}

bool ReplacingFile::Write(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReplacingFile::Commit()
{
    if (::fsync(m_fd) != 0) {
        m_error = errno;
        Discard();
        return false;
    }
    // Renamed while still locked, so it is never taken for a leftover.
    if (std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
        Discard();
        return false;
    }
    m_tempPath.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void ReplacingFile::Discard()
{
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void ReplacingFile::RemoveLeftovers(const std::vector<std::string>& targetPaths)
{
    std::map<std::string, std::set<std::string, std::less<>>> namesByFolder;
    for (const std::string& target : targetPaths) {
        auto [folder, name] = SplitTarget(target);
        // A temporary carries only the beginning of a longer name, which
        // another name may share.
        if (!name.empty() && name.size() <= kLongestCarriedName)
            namesByFolder[folder].insert(std::move(name));
    }
    for (const auto& [folder, names] : namesByFolder)
        RemoveLeftoversIn(folder, names);
}

}  // namespace nm::webupdate
