/*
 * Helpers that export and import of configuration files share: finding and blanking control bytes,
 * quoting values a reader would otherwise trim, building error-box texts, and writing an error log
 * beside the configuration file. WriteAndOpenErrorLog ties them together: PathBeside places the
 * log, a failed write is reported with CouldNotWriteText, and only a written log goes to the
 * desktop handler, whose callback shows ErrorLogNotOpenedText when nothing opened it.
 */
#include "config/ConfigurationFile.h"

#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/WholeFile.h"

namespace nm::config {

bool HoldsControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The cast keeps bytes 0x80 and above from reading as negative where char is signed, so
        // they never count as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::string ControlBytesBlanked(std::string text)
{
    // Each byte goes through HoldsControlByte alone, so both functions keep one rule, and the
    // length never changes: "a\tb" becomes "a b".
    for (char& c : text)
        if (HoldsControlByte(std::string_view(&c, 1)))
            c = ' ';
    return text;
}

std::string KeptWhole(std::string_view value)
{
    const bool blankAtEdge = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    // "'x'" comes out as "\"'x'\"", so a reader drops only the added pair; a lone quote character
    // (size 1) and an empty value are left as they are.
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return blankAtEdge || quoted ? "\"" + std::string(value) + "\"" : std::string(value);
}

std::string PathBeside(const std::string& configPath, std::string_view name)
{
    // Only '/' splits the path: "/home/u/a.zgb" gives "/home/u/ExportErrorLog.TXT", and a path
    // without '/' gives the bare log name.
    const auto slash = configPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1)) + std::string(name);
}

std::string CouldNotWriteText(const std::string& path, const std::string& reason)
{
    return "ERROR: Could not write the file \"" + path + "\": " + reason + ".";
}

std::string CouldNotReadText(const std::string& path, const std::string& reason)
{
    return "ERROR: Could not read the file \"" + path + "\": " + reason + ".";
}

std::string ErrorLogNotOpenedText(std::string_view failure, const std::string& logPath)
{
    return std::string(failure) + "\r\nThey are listed in \"" + logPath + "\".";
}

void WriteAndOpenErrorLog(const std::string& configPath, std::string_view logName, std::string_view log,
                          std::string_view failure)
{
    const std::string path = PathBeside(configPath, logName);
    std::string reason;
    if (!nm::platform::WriteWholeFile(path, log, reason)) {
        nm::platform::AfxMessageBox(CouldNotWriteText(path, reason));
        return;
    }
    // The box text is built now and captured by value, so the callback depends on neither failure
    // nor path still existing.
    nm::platform::Dialogs().OpenWithDesktop(path, [text = ErrorLogNotOpenedText(failure, path)](bool opened) {
        if (!opened)
            nm::platform::AfxMessageBox(text);
    });
}

}  // namespace nm::config
