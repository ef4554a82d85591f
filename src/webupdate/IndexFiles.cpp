/*
 * Fetches the update server's index files and reads them. HttpGetFile gathers a body in memory
 * under the index limits. PrepareIndexText strips CRs and checks the marker line, and it must run
 * before either reader, because Body only skips the marker's length without checking it.
 * ReadConfigsIndex and ReadFirmwareIndex walk the body line by line through ForEachLine, and the
 * name tests decide which listed names may be fetched or offered.
 */
#include "webupdate/IndexFiles.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/ConstructFileNameRule.h"
#include "platform/Dialogs.h"
#include "platform/PlainFileName.h"
#include "webupdate/HttpGet.h"
#include "webupdate/UpdateServer.h"

namespace nm::webupdate {
namespace {

constexpr std::string_view kMarkerLine = "VELK\n";
constexpr std::size_t kBodyStart = kMarkerLine.size();

std::string_view Body(std::string_view text)
{
    // Text no longer than the marker line has an empty body, so both readers then find no lines.
    if (text.size() <= kBodyStart)
        return {};
    std::string_view body = text.substr(kBodyStart);
    const auto nul = body.find('\0');
    return nul == std::string_view::npos ? body : body.substr(0, nul);
}

template <typename F>
void ForEachLine(std::string_view body, F&& visit)
{
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        // Empty lines, such as the one between two adjacent newlines, never reach the visitor; a
        // visitor returning false ends the whole walk.
        if (end > start && !visit(body.substr(start, end - start)))
            return;
        start = end + 1;
    }
}

}  // namespace

int HttpGetFile(const std::string& url, std::string& text)
{
    text.clear();
    std::string body;
    const HttpResult result = HttpGet(url, IndexFetchLimits(), [&](const HttpHead&, const char* data, std::size_t size) {
        body.append(data, size);
        return true;
    });
    // A stopped, refused or failed transfer counts as nothing fetched, even if part of the body
    // had already arrived.
    if (!result.completed || body.empty())
        return 0;
    text = std::move(body);
    return static_cast<int>(text.size());
}

bool PrepareIndexText(std::string& text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (text.compare(0, kMarkerLine.size(), kMarkerLine) != 0) {
        nm::platform::AfxMessageBox("ERROR: Could not connect to update server.");
        return false;
    }
    return true;
}

std::vector<std::string> ReadConfigsIndex(std::string_view text)
{
    std::vector<std::string> names;
    ForEachLine(Body(text), [&](std::string_view line) {
        names.emplace_back(line);
        return true;
    });
    return names;
}

int ReadFirmwareIndex(std::string_view text, const std::string& product, const std::string& currentVersion,
                      std::string& newVersion, std::string& fileName)
{
    // The text of the current version before its first "v": a listed version
    // that shares it is taken for the product's line.
    const auto v = currentVersion.find('v');
    // For "2.1v3" the family is "2.1"; with no "v", or a "v" first, the family is empty and any
    // listed version starts with it.
    const std::string_view family =
        v == std::string::npos || v == 0 ? std::string_view() : std::string_view(currentVersion).substr(0, v);

    int result = 0;
    ForEachLine(Body(text), [&](std::string_view line) {
        if (!line.starts_with(product))
            return true;
        // Each colon on the line is tried in turn as the start of a version. The current version
        // found after any colon gives -1 and ends the walk, replacing an offer taken from an
        // earlier line.
        for (auto colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
            const std::string_view rest = line.substr(colon + 1);
            if (rest.starts_with(currentVersion)) {
                result = -1;
                return false;
            }
            if (!rest.starts_with(family))
                continue;
            // The version runs to the next colon, and the file name is all the rest. For
            // "ABC:2.1v4:fw.ebl" with current version "2.1v3", this gives newVersion "2.1v4" and
            // fileName "fw.ebl".
            const auto versionEnd = line.find(':', colon + 1);
            if (versionEnd == std::string_view::npos)
                return true;  // a version without a file name offers nothing
            const std::string_view name = line.substr(versionEnd + 1);
            // Only the first qualifying line gives the offer; later ones still run, so that a
            // listing of the current version can turn the result into -1.
            if (result == 0 && IsSafeFirmwareName(name)) {
                result = 1;
                newVersion = std::string(line.substr(colon + 1, versionEnd - colon - 1));
                fileName = std::string(name);
            }
            // The first family match ends the line's search, even when its name was unsafe.
            return true;
        }
        return true;
    });
    return result;
}

bool IsConstructFileName(std::string_view name)
{
    return nm::platform::IsSafeConstructFileName(name) && nm::platform::EndsIgnoringAsciiCase(name, ".dvcon");
}

bool IsSafeFirmwareName(std::string_view name)
{
    constexpr std::string_view kExtension = ".ebl";
    return name.size() > kExtension.size() && nm::platform::EndsIgnoringAsciiCase(name, kExtension)
           && nm::platform::IsPlainFileName(name);
}

}  // namespace nm::webupdate
