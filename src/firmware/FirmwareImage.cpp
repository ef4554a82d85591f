#include "firmware/FirmwareImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace nm::firmware {

ImageFile OpenImageFile(const std::string& path)
{
    // Non-blocking, so that a FIFO of that name cannot hold the caller until
    // a writer comes; it is refused below with everything else that is no
    // regular file (a device would give bytes without end).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return ImageFile(file);
}

bool IsNoRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

std::string FindModelCode(std::string_view leadingBytes)
{
    std::string header(leadingBytes.substr(0, kHeaderTextSize));
    // NULs read as blanks: they neither end the search nor join the
    // characters on either side into a code.
    std::replace(header.begin(), header.end(), '\0', ' ');
    for (std::string_view code : g_modelCodes) {
        if (header.find(code) != std::string::npos)
            return std::string(code);
    }
    return std::string(kFallbackModelCode);
}

std::optional<std::string> CheckFirmwareFile(const std::string& path)
{
    ImageFile file = OpenImageFile(path);
    if (!file)
        return std::nullopt;
    char buffer[kHeaderReadSize];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    if (got == 0)
        return std::nullopt;
    return FindModelCode(std::string_view(buffer, got));
}

}  // namespace nm::firmware
