/*
 * Tests two transcript helpers: `TranscriptPath`, which gives the final name a lower-case `.txt`
 * ending, and `WriteTranscript`, which replaces a file's content. The parameterised suite maps
 * chosen names to written ones. The fixture gives each test a temporary folder and reads back
 * content and permission bits. The write tests check that a new file takes the umask, an existing
 * file keeps its permission bits but not its special bits, a symlink is replaced rather than
 * followed, and nothing else is left in the folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolder.h"
#include "terminal/TranscriptFile.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
    const char* chosen;
    const char* written;
};

class TranscriptName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TranscriptName, LowerCasesTheNameAndEndsItInTxt)
{
    EXPECT_EQ(nm::terminal::TranscriptPath(GetParam().chosen), GetParam().written);
}

// `.txt` counts only as a whole trailing extension: `/tmp/.txt` stays as it is, while `/tmp/txt`
// and `x.txt.bak` get `.txt` appended.
INSTANTIATE_TEST_SUITE_P(Cases, TranscriptName,
                         ::testing::Values(NameCase{"/Home/Logs/Log.TXT", "/Home/Logs/log.txt"},
                                           NameCase{"/tmp/notes", "/tmp/notes.txt"},
                                           NameCase{"/tmp/x.txt.bak", "/tmp/x.txt.bak.txt"},
                                           NameCase{"/tmp/.txt", "/tmp/.txt"},
                                           NameCase{"/tmp/txt", "/tmp/txt.txt"},
                                           NameCase{"/tmp/Ünï.TXT", "/tmp/Ünï.txt"}));

class TranscriptWrite : public ::testing::Test {
protected:
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Uses `lstat`, so a link's own mode is read, not its target's. The mask 0777 keeps the
    // permission bits, and 07777 also keeps setuid, setgid and sticky.
    static unsigned Mode(const fs::path& path, unsigned bits = 0777)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & bits;
    }

    nm::test::TempFolder folder{"nm-transcript"};
    const fs::path dir = folder.Path();
};

TEST_F(TranscriptWrite, NewFileGetsTheUmaskPermissionsAndAnExistingOneKeepsItsOwn)
{
    // The expected 0640 equals 0666 with the umask 027 cleared.
    const mode_t old = ::umask(027);
    std::string error;
    const fs::path fresh = dir / "fresh.txt";
    const bool wroteFresh = nm::terminal::WriteTranscript(fresh.string(), "a\r\nb", error);
    ::umask(old);
    ASSERT_TRUE(wroteFresh) << error;
    EXPECT_EQ(Read(fresh), "a\r\nb");
    EXPECT_EQ(Mode(fresh), 0640u);

    const fs::path kept = dir / "kept.txt";
    // Longer old content shows that the file is truncated rather than overwritten in place.
    std::ofstream(kept) << "a much longer previous content";
    ::chmod(kept.c_str(), 0604);
    ASSERT_TRUE(nm::terminal::WriteTranscript(kept.string(), "new", error)) << error;
    EXPECT_EQ(Read(kept), "new");
    EXPECT_EQ(Mode(kept), 0604u);

    // Nothing but the two files is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Only permission bits carry over, and only from the chosen name itself: a
// link does not lend the mode of what it points to.
TEST_F(TranscriptWrite, KeepsNoSpecialBitsAndTakesNoModeThroughALink)
{
    std::string error;
    const fs::path tool = dir / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(tool.c_str(), 06755), 0);

    const fs::path special = dir / "special.txt";
    std::ofstream(special) << "old";
    ASSERT_EQ(::chmod(special.c_str(), 06750), 0);
    ASSERT_TRUE(nm::terminal::WriteTranscript(special.string(), "new", error)) << error;
    // From 06750, only 0750 remains: the setuid and setgid bits are dropped.
    EXPECT_EQ(Mode(special, 07777), 0750u);

    const mode_t old = ::umask(022);
    const fs::path link = dir / "link.txt";
    fs::create_symlink(tool, link);
    const bool wrote = nm::terminal::WriteTranscript(link.string(), "transcript", error);
    ::umask(old);
    ASSERT_TRUE(wrote) << error;
    EXPECT_FALSE(fs::is_symlink(link)) << "the link is replaced, not followed";
    EXPECT_EQ(Read(link), "transcript");
    // 0644 is 0666 less the umask 022, not the 0755 of the link's target.
    EXPECT_EQ(Mode(link, 07777), 0644u);
    EXPECT_EQ(Read(tool), "#!/bin/sh\n");
    EXPECT_EQ(Mode(tool, 07777), 06755u);
}

}  // namespace
