#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "UpdateServerFixture.h"
#include "webupdate/FileDownload.h"
#include "webupdate/UpdateServer.h"

using nm::webupdate::DownloadFiles;
using nm::webupdate::DownloadItem;
using nm::webupdate::DownloadOutcome;
using Texts = std::vector<std::string>;

namespace {

// Keeps every call in order.
class RecordingView final : public nm::webupdate::IDownloadView {
public:
    void SetFileName(const std::string& name) override { Add("name:" + name); }
    void SetMessage(const std::string& text) override { Add("msg:" + text); }
    void SetProgressRange(int upper) override { Add("range:" + std::to_string(upper)); }
    void SetProgressPos(int pos) override { Add("pos:" + std::to_string(pos)); }
    void ShowFailure(const std::string& text) override { Add("failure:" + text); }
    std::vector<std::string> Events() const
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }

private:
    void Add(std::string event)
    {
        std::lock_guard guard(m_mutex);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class FileDownloadTest : public nm::test::UpdateServerFixture {};

TEST_F(FileDownloadTest, FilesArriveByteExactWithOneStepPerChunk)
{
    const std::size_t sizes[] = {0, 1, 1024, 1025, 200000};
    std::vector<DownloadItem> items;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "f" + std::to_string(sizes[i]) + ".dvcon";
        ServeAt(name, nm::test::PatternBytes(sizes[i], static_cast<unsigned>(i)));
        items.push_back({name, folder.PathOf(name)});
        expected.push_back("name:" + name);
        expected.push_back("msg:Downloading file now.. (" + std::to_string(i + 1) + "/5)");
        expected.push_back("range:" + std::to_string(sizes[i] / 1024 + 1));
        for (std::size_t chunk = 1; chunk <= (sizes[i] + 1023) / 1024; ++chunk)
            expected.push_back("pos:" + std::to_string(chunk));
        expected.push_back("msg:Downloading Complete.");
    }
    folder.Write("f1025.dvcon", "an older construct file");

    RecordingView view;
    std::atomic<bool> stop{false};
    const auto outcomes = DownloadFiles(items, view, stop);

    EXPECT_EQ(outcomes, std::vector<DownloadOutcome>(5, DownloadOutcome::Completed));
    EXPECT_EQ(view.Events(), expected);
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(folder.Read(items[i].listedName), nm::test::PatternBytes(sizes[i], static_cast<unsigned>(i)))
            << items[i].listedName;
    EXPECT_EQ(FolderContent(), (std::vector<std::string>{"f0.dvcon", "f1.dvcon", "f1024.dvcon", "f1025.dvcon",
                                                         "f200000.dvcon"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(FileDownloadTest, WithoutAnAnnouncedLengthTheBarStartsOverWhenFull)
{
    nm::test::LoopbackHttpServer::Reply reply;
    reply.body = nm::test::PatternBytes(100000);
    reply.announceLength = false;
    ServeAt("big.ebl", reply);

    RecordingView view;
    std::atomic<bool> stop{false};
    const auto outcomes = DownloadFiles({{"big.ebl", folder.PathOf("big.ebl")}}, view, stop);

    ASSERT_EQ(outcomes, std::vector<DownloadOutcome>{DownloadOutcome::Completed});
    EXPECT_EQ(folder.Read("big.ebl"), reply.body);
    // The range comes from the bytes in hand at the first delivery; every
    // chunk still steps the bar once, within its range.
    const auto events = view.Events();
    int upper = 0;
    int steps = 0;
    for (const auto& event : events) {
        if (event.starts_with("range:"))
            upper = std::stoi(event.substr(6));
        if (event.starts_with("pos:")) {
            ++steps;
            const int pos = std::stoi(event.substr(4));
            EXPECT_GE(pos, 0);
            EXPECT_LE(pos, upper);
        }
    }
    EXPECT_GT(upper, 0);
    EXPECT_EQ(steps, (100000 + 1023) / 1024);
}

TEST_F(FileDownloadTest, AFileLongerThanAnyImageIsRefusedAndTheOldOneKept)
{
    constexpr auto kCap = static_cast<std::size_t>(nm::webupdate::LISTED_FILE_MAX);
    ServeAt("next.ebl", "next");
    for (const bool announced : {true, false}) {
        nm::test::LoopbackHttpServer::Reply huge;
        huge.generated = kCap + 1;
        huge.announceLength = announced;
        ServeAt("huge.ebl", huge);
        folder.Write("huge.ebl", "the image saved before");
        RecordingView view;
        std::atomic<bool> stop{false};

        const auto outcomes = DownloadFiles({{"huge.ebl", folder.PathOf("huge.ebl")}, {"next.ebl", folder.PathOf("next.ebl")}},
                                            view, stop);

        EXPECT_EQ(outcomes, (std::vector<DownloadOutcome>{DownloadOutcome::Failed, DownloadOutcome::Completed}))
            << announced;
        const Texts events = view.Events();
        EXPECT_NE(std::find(events.begin(), events.end(), "failure:The answer is larger than 67108864 bytes."),
                  events.end())
            << announced;
        EXPECT_EQ(folder.Read("huge.ebl"), "the image saved before") << announced;
        EXPECT_EQ(FolderContent(), (Texts{"huge.ebl", "next.ebl"})) << announced;
    }
}

TEST(ShortenLongWords, CutsOnlyOverlongWordsInTheirMiddle)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string umlauts = "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";  // six letters, twelve bytes
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abcde fghij\r\n'mn'.", "abcde fghij\r\n'mn'."},
        {"abcdefg", "ab" + ellipsis + "fg"},
        {"x abcdefghij\ty", "x ab" + ellipsis + "ij\ty"},
        {umlauts, "\xC3\xBC\xC3\xBC" + ellipsis + "\xC3\xBC\xC3\xBC"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC" "abc", "\xC3\xBC\xC3\xBC" + ellipsis + "bc"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC" "ab", "\xC3\xBC\xC3\xBC\xC3\xBC" "ab"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(nm::webupdate::ShortenLongWords(text, 5), shown) << text;
}

}  // namespace
