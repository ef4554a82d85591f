#include "firmware/FirmwareImage.h"

#include <algorithm>

namespace nm::firmware {

ImageFile OpenImageFile(const std::string& path)
{
    return ImageFile(std::fopen(path.c_str(), "rb"));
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
