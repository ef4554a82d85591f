#include "webupdate/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace nm::webupdate {
namespace {

std::string RandomSuffix()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(kLetters) - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string targetPath) : m_target(std::move(targetPath)) {}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Open()
{
    const auto slash = m_target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    // Kept short enough that the temporary name stays within the name limit.
    const std::string base = (slash == std::string::npos ? m_target : m_target.substr(slash + 1)).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "." + base + "." + RandomSuffix() + ".part";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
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
        if (errno != EEXIST) {
            m_error = errno;
            return false;
        }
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
    int error = ::fsync(m_fd) == 0 ? 0 : errno;
    if (::close(m_fd) != 0 && error == 0)
        error = errno;
    m_fd = -1;
    if (error != 0) {
        m_error = error;
        Discard();
        return false;
    }
    if (std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
        Discard();
        return false;
    }
    m_tempPath.clear();
    return true;
}

void ReplacingFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

}  // namespace nm::webupdate
