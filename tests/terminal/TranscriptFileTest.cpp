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
    static unsigned Mode(const fs::path& path)
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    nm::test::TempFolder folder{"nm-transcript"};
    const fs::path dir = folder.Path();
};

TEST_F(TranscriptWrite, NewFileGetsTheUmaskPermissionsAndAnExistingOneKeepsItsOwn)
{
    const mode_t old = ::umask(027);
    std::string error;
    const fs::path fresh = dir / "fresh.txt";
    const bool wroteFresh = nm::terminal::WriteTranscript(fresh.string(), "a\r\nb", error);
    ::umask(old);
    ASSERT_TRUE(wroteFresh) << error;
    EXPECT_EQ(Read(fresh), "a\r\nb");
    EXPECT_EQ(Mode(fresh), 0640u);

    const fs::path kept = dir / "kept.txt";
    std::ofstream(kept) << "a much longer previous content";
    ::chmod(kept.c_str(), 0604);
    ASSERT_TRUE(nm::terminal::WriteTranscript(kept.string(), "new", error)) << error;
    EXPECT_EQ(Read(kept), "new");
    EXPECT_EQ(Mode(kept), 0604u);

    // Nothing but the two files is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
