#pragma once
#include <string>
#include <string_view>

// What export and import of configuration files (".zgb") share: the file
// dialogs' filter, the error logs and the texts of their boxes.
namespace nm::config {

inline constexpr char kConfigurationFilter[] = "zgb Files(*.zgb)|*.zgb|All Files(*.*)|*.*|";
inline constexpr char kExportErrorLog[] = "ExportErrorLog.TXT";
inline constexpr char kImportErrorLog[] = "ImportErrorLog.TXT";
inline constexpr char kInvalidConfigurationFile[] = "ERROR: The configuration file is invalid.";
// What an error log lists, as the box says it when the log could not be
// opened for the user.
inline constexpr char kSettingsNotExported[] = "ERROR: Some settings could not be exported.";
inline constexpr char kSettingsNotImported[] = "ERROR: Some settings could not be imported.";
inline constexpr char kVersionMismatchQuestion[] =
    "The configuration file does not match with the current firmware version. Would you like to continue?";

// A CR, LF or any other control byte (below 0x20, or 0x7F): text holding
// one cannot stand on one line of a configuration file, nor go to a module
// as part of one command.
bool HoldsControlByte(std::string_view text);

// The text with every control byte turned into a blank: what one line of a
// configuration file can hold of it.
std::string ControlBytesBlanked(std::string text);

// A value as a configuration file must hold it to read back whole: a reader
// trims blanks around a value and drops a pair of matching quotes around
// it, so such a value is written inside quotes.
std::string KeptWhole(std::string_view value);

// The file named name in the folder of the configuration file at configPath.
std::string PathBeside(const std::string& configPath, std::string_view name);

// Error-box texts for a file that could not be written or read.
std::string CouldNotWriteText(const std::string& path, const std::string& reason);
std::string CouldNotReadText(const std::string& path, const std::string& reason);

// The box shown when nothing opened the error log at logPath: what failed,
// and where the list of it is.
std::string ErrorLogNotOpenedText(std::string_view failure, const std::string& logPath);

// Writes an error log beside the configuration file, replacing an older one,
// and opens it with the desktop's handler; a log that cannot be written is
// reported in an error box instead. When nothing opens it (no desktop
// handler), a box tells failure and where the log is, so that a partial
// export or import never passes for a whole one.
void WriteAndOpenErrorLog(const std::string& configPath, std::string_view logName, std::string_view log,
                          std::string_view failure);

}  // namespace nm::config
