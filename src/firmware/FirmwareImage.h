#pragma once
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nm::firmware {

struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};

// A firmware image opened for reading as bytes; closed exactly once, by
// whoever holds it last.
using ImageFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading as bytes ("rb"); empty when it does not open or
// is no regular file. Never waits for a writer, as opening a FIFO would.
ImageFile OpenImageFile(const std::string& path);
// Whether path names something that exists but is no regular file (a
// folder, a FIFO, a device), links followed.
bool IsNoRegularFile(const std::string& path);

// The products an image can be built for, in the order they are searched:
// the first one found anywhere in the header wins, whatever its position.
inline constexpr std::array<std::string_view, 5> g_modelCodes = {"QR41", "QV41", "QM41", "QR62", "QV62"};
// An image that carries none of the codes.
inline constexpr std::string_view kFallbackModelCode = "QM62L";

// How many leading bytes of an image are read for the model code, and how
// many of those are searched.
inline constexpr int kHeaderReadSize = 256;
inline constexpr int kHeaderTextSize = 255;

// The model code of an image from its leading bytes: only the first 255 are
// searched, a NUL reads as a blank, and letter case counts.
std::string FindModelCode(std::string_view leadingBytes);

// The image check before an update: the model code of the image at path, or
// nothing when the file cannot be read or holds no byte.
std::optional<std::string> CheckFirmwareFile(const std::string& path);

}  // namespace nm::firmware
