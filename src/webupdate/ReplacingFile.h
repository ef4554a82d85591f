#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace nm::webupdate {

// Writes a file under a temporary name in the target's folder and puts it in
// the target's place only once it is complete, so that a download that fails
// part way leaves the file that was there before as it was. The temporary
// file is "." + the target's name + "." + six random letters or digits +
// ".part", locked (flock) from its creation until it has replaced the target
// or is removed: a temporary file that nobody holds locked was left by a
// writer that died.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string targetPath);
    ~ReplacingFile();  // discards what was not committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file, with the permission bits of the regular
    // file it is to replace; false with Error() set.
    bool Open();
    bool Write(const char* data, std::size_t size);
    // Flushes the file to disk and renames it over the target.
    bool Commit();
    // Removes the temporary file.
    void Discard();

    bool IsOpen() const { return m_fd >= 0; }
    // The errno of the last failure.
    int Error() const { return m_error; }

    // Removes the temporary files that writers of these targets left behind
    // when they were killed: regular files of exactly this class's pattern
    // for a target's own name, beside it, that no writer holds locked. Links
    // and anything else are left alone, as are the temporaries of a name too
    // long to be told from another one. One pass over each folder.
    static void RemoveLeftovers(const std::vector<std::string>& targetPaths);

private:
    std::string m_target;
    std::string m_tempPath;
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace nm::webupdate
