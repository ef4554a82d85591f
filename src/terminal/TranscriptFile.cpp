/*
 * Chooses the path a transcript is written to, tells whether writing it would replace something,
 * and writes it through WriteWholeFile.
 */
#include "terminal/TranscriptFile.h"

#include <filesystem>

#include "platform/AsciiCase.h"
#include "platform/WholeFile.h"

namespace nm::terminal {

std::string TranscriptPath(const std::string& chosenPath)
{
    const auto slash = chosenPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : chosenPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
    // Only the name is lowered and the folder stays as chosen: "Logs/Run.TXT" becomes
    // "Logs/run.txt", and "Logs/run" becomes "Logs/run.txt".
    for (char& c : name)
        c = nm::platform::AsciiLower(c);
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
        name += ".txt";
    return folder + name;
}

bool TranscriptReplaces(const std::string& path)
{
    std::error_code error;
    // symlink_status looks at a link itself, not at its target; on an error the status reads as
    // absent, so the answer is false.
    const auto status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool WriteTranscript(const std::string& path, std::string_view text, std::string& error)
{
    return nm::platform::WriteWholeFile(path, text, error);
}

}  // namespace nm::terminal
