/*
 * Reads construct files from disk and decides which one to read. ReadConstructFileText opens a
 * path without blocking, refuses anything that is not a regular file, reads up to
 * CONSTRUCT_FILE_MAX bytes and cuts the text at the first NUL. ReadConstructFile turns that text
 * into a Read result parsed by ParseConstructText, or leaves a Missing result. LoadConstructFile
 * tries the named file, then the same name after onMissing, then the finder's choice.
 * FileDescriptor closes the descriptor on every return path.
 */
#include "config/ConstructFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "config/ConstructFileFinder.h"
#include "config/ConstructFileName.h"

namespace nm::config {
namespace {

// Owns one descriptor and closes it when it leaves scope, so each early return in
// ReadConstructFileText releases the file; copying is deleted so one descriptor is never closed
// twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        // A failed open leaves -1 here, which must not reach close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::optional<std::string> ReadConstructFileText(const std::string& path)
{
    // Non-blocking so that a FIFO of that name cannot hold the caller; it is
    // refused below with every other file that is not regular.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    std::vector<char> buffer(CONSTRUCT_FILE_MAX);
    size_t filled = 0;
    // read may return fewer bytes than asked, so the loop runs until end of file or a full buffer;
    // a longer file keeps only its first 65536 bytes.
    while (filled < buffer.size()) {
        const ssize_t n = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        // An error after opening yields an empty text rather than nothing, so the caller reports
        // Read with no records.
        if (n < 0)
            return std::string();
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    std::string text(buffer.data(), filled);
    // For example, "ab\0cd" becomes "ab".
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

ConstructFileResult ReadConstructFile(const std::string& path, bool remoteMode)
{
    ConstructFileResult result;
    const auto text = ReadConstructFileText(path);
    if (!text)
        return result;
    result.status = ConstructFileStatus::Read;
    result.path = path;
    result.content = ParseConstructText(*text, remoteMode);
    return result;
}

ConstructFileResult LoadConstructFile(const ConstructFileRequest& request, const std::function<bool()>& onMissing)
{
    // The path is resolved on each call, so the retry sees a file that onMissing fetched; a name
    // that does not resolve gives a default, Missing result.
    const auto readNamed = [&request]() {
        const auto path = ResolveConstructFilePath(request.folder, request.name);
        return path ? ReadConstructFile(*path, request.remoteMode) : ConstructFileResult{};
    };

    ConstructFileResult result = readNamed();
    if (result.status == ConstructFileStatus::Read)
        return result;
    // onMissing is called at most once, and only when it is set.
    if (onMissing && onMissing()) {
        result = readNamed();
        if (result.status == ConstructFileStatus::Read)
            return result;
    }

    const auto chosen = FindConstructFile(request.folder, request.localProduct);
    if (!chosen)
        return {};
    result = ReadConstructFile(*chosen, request.remoteMode);
    // This is true only when the finder's file was actually read; an unreadable choice stays
    // Missing with fromFallback false.
    result.fromFallback = result.status == ConstructFileStatus::Read;
    return result;
}

}  // namespace nm::config
