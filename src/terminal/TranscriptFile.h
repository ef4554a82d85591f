#pragma once
#include <string>
#include <string_view>

namespace nm::terminal {

// Where a transcript goes: the chosen file name in lower case, with ".txt"
// added unless it already ends so, in the chosen folder. Only ASCII letters
// are lowered, so that UTF-8 names stay valid.
std::string TranscriptPath(const std::string& chosenPath);

// Whether writing path replaces something that is there now. A folder is
// not replaced (the write fails); anything else, a link included, is.
bool TranscriptReplaces(const std::string& path);

// Writes text to path whole or not at all: it goes to a temporary file in
// the same folder that then replaces path. An existing regular file keeps
// its permission bits (0777, no special bits); anything else there, a
// symbolic link included, is replaced by a new file with the usual
// permissions under the umask. On failure
// nothing is left behind and error holds the system's reason.
bool WriteTranscript(const std::string& path, std::string_view text, std::string& error);

}  // namespace nm::terminal
