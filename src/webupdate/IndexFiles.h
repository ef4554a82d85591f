#pragma once
// The update server's two index files, "Configs" and "Firmware": a first
// line "VELK", then one entry per line.
#include <string>
#include <string_view>
#include <vector>

namespace nm::webupdate {

// Fetches the whole resource at url into text: the number of bytes read,
// 0 when nothing could be fetched or the body was empty (text is then
// empty). Bounded by IndexFetchLimits(); shows nothing.
int HttpGetFile(const std::string& url, std::string& text);

// Removes every CR and tests the "VELK" line; false after showing
// "ERROR: Could not connect to update server.".
bool PrepareIndexText(std::string& text);

// The lines of the body, byte for byte, in order; empty lines are none.
// The body ends at its first NUL byte.
std::vector<std::string> ReadConfigsIndex(std::string_view text);

// The firmware that the index lists for product: 1 with the offer in
// newVersion and fileName, 0 when no line of the product qualifies, -1 when
// the current version is listed for it. Versions are compared as text, by
// their beginnings. A line whose file name is unsafe (see
// IsSafeFirmwareName) offers nothing.
int ReadFirmwareIndex(std::string_view text, const std::string& product, const std::string& currentVersion,
                      std::string& newVersion, std::string& fileName);

// A name the construct-file download may fetch: one the Configuration page
// may open (nm::platform::IsSafeConstructFileName) ending in ".dvcon" in any
// letter case. The program folder holds the program and its libraries too;
// nothing else may be written there.
bool IsConstructFileName(std::string_view name);

// A firmware image name that may be offered: a plain file name (see
// IsPlainFileName: ASCII letters, digits and ". _ - +", at most 255 bytes,
// not beginning with "." or "-") ending in ".ebl" in any letter case, with
// something before it. The offer fills the save dialog
// with it, which opens in the program's folder: the name must read there as
// this one file and no other (no list, pattern, option, hidden file or
// path).
bool IsSafeFirmwareName(std::string_view name);

}  // namespace nm::webupdate
