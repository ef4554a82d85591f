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
    // A NUL would otherwise end a C-string search early; as a blank it can
    // still split a code, which is what keeps a split code from matching.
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
