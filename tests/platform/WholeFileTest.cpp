/*
 * Tests WriteWholeFile by swapping in a sync hook that records, at each call, the path the synced
 * descriptor points to and what the target file holds at that moment. From that record the tests
 * check the order of syncs and what a failing sync leaves behind. Before each test the fixture
 * writes "old" to settings.zgb in a temporary folder and installs RecordingSync; TearDown removes
 * the hook. g_failOnCall and g_failWith let a case make one chosen sync call fail with a chosen
 * errno.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/WholeFile.h"

using nm::platform::WriteWholeFile;

namespace {

// What the file system looked like at each sync: the synced descriptor's
// path and the target's content at that moment.
struct SyncSeen {
    std::string path;
    std::string target;
};

// One entry per sync call, in call order; SetUp and each table case clear it.
std::vector<SyncSeen> g_seen;
std::string g_target;
int g_failOnCall = -1;  // the sync call (counted from 0) that fails
// The errno set on the failing call; it is read only when the call index matches g_failOnCall.
int g_failWith = 0;

// Resolves the descriptor's path through /proc/self/fd and reads the target's current bytes, then
// records both. The index compared is size minus one after the push, so g_failOnCall = 0 fails the
// first call. Otherwise it does a real fsync.
int RecordingSync(int fd)
{
    char link[4096] = {};
    // readlink does not add a terminator, so n is used as the length; a failed lookup records an
    // empty path.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    std::ifstream in(g_target, std::ios::binary);
    std::string target{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    g_seen.push_back({n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string(), target});
    if (static_cast<int>(g_seen.size()) - 1 == g_failOnCall) {
        errno = g_failWith;
        return -1;
    }
    return ::fsync(fd);
}

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_failOnCall = -1;
        g_target = folder.Write("settings.zgb", "old");
        nm::platform::SetWholeFileSync(RecordingSync);
    }
    void TearDown() override { nm::platform::SetWholeFileSync(nullptr); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    nm::test::TempFolder folder;
};

TEST_F(WholeFile, TheDataIsSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    std::string error;
    ASSERT_TRUE(WriteWholeFile(g_target, "new", error)) << error;

    ASSERT_EQ(g_seen.size(), 2u);
    // rfind with position 0 is a prefix test: the first sync is on a hidden temporary beside the
    // target, in the same folder.
    EXPECT_EQ(g_seen[0].path.rfind(folder.PathOf(".settings.zgb."), 0), 0u) << g_seen[0].path;
    EXPECT_EQ(g_seen[0].target, "old") << "the new data is on the disk before it replaces the old";
    EXPECT_EQ(g_seen[1].path, folder.Path().string());
    EXPECT_EQ(g_seen[1].target, "new") << "the folder is synced once it names the new file";
    EXPECT_EQ(folder.Read("settings.zgb"), "new");
}

TEST_F(WholeFile, AFailedSyncIsReported)
{
    struct Case {
        int failingCall;
        int errorNumber;
        bool written;
        const char* content;  // the target afterwards
    };
    const Case cases[] = {
        {0, EIO, false, "old"},   // the data: the old file stays, the temporary goes
        {1, EIO, false, "new"},   // the folder: the new file is in place, but may not survive
        {1, EINVAL, true, "new"}, // a file system that cannot sync folders
    };
    for (const Case& c : cases) {
        // Each case starts again from "old", because the case before may have left "new" in place.
        folder.Write("settings.zgb", "old");
        g_seen.clear();
        g_failOnCall = c.failingCall;
        g_failWith = c.errorNumber;
        std::string error;
        EXPECT_EQ(WriteWholeFile(g_target, "new", error), c.written) << c.failingCall << " " << c.errorNumber;
        // A failed sync is reported with the C library's text for EIO, while the EINVAL folder
        // sync counts as success with an empty error.
        EXPECT_EQ(error, c.written ? "" : "Input/output error");
        EXPECT_EQ(folder.Read("settings.zgb"), c.content);
        // Holds in every case, so the temporary is removed even when its own sync fails.
        EXPECT_EQ(Entries(), std::vector<std::string>{"settings.zgb"}) << "nothing else is left behind";
    }
}

}  // namespace
