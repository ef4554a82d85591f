/*
 * Tests DownloadFiles and ShortenLongWords against answers served by name through the fixture's
 * loopback server, or as raw bytes through RawHttpAnswer. Each download test writes any prior copy
 * into the fixture's folder, runs DownloadFiles with a stop flag that stays false, then checks the
 * per-file outcomes, the bytes on disk, the folder listing and the events a RecordingView
 * collected. A refused answer must leave the earlier file unchanged, add no extra file to the
 * folder and report one failure text. The last test calls ShortenLongWords directly with a limit
 * of five.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "RawHttpAnswer.h"
#include "UpdateServerFixture.h"
#include "webupdate/FileDownload.h"
#include "webupdate/IndexFiles.h"
#include "webupdate/UpdateServer.h"

using nm::webupdate::DownloadFiles;
using nm::webupdate::DownloadItem;
using nm::webupdate::DownloadOutcome;
using Reply = nm::test::LoopbackHttpServer::Reply;
using Texts = std::vector<std::string>;

namespace {

// Keeps every call in order.
class RecordingView final : public nm::webupdate::IDownloadView {
public:
    // Each callback is stored as its tag plus argument, such as "range:2" or "pos:1", so a test
    // can compare the whole call sequence as plain strings.
    void SetFileName(const std::string& name) override { Add("name:" + name); }
    void SetMessage(const std::string& text) override { Add("msg:" + text); }
    void SetProgressRange(int upper) override { Add("range:" + std::to_string(upper)); }
    void SetProgressPos(int pos) override { Add("pos:" + std::to_string(pos)); }
    void ShowFailure(const std::string& text) override { Add("failure:" + text); }
    // Returns a copy taken under the lock, so later Add calls never touch the vector the caller
    // holds.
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
    // Mutable so the const Events can still lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Adds nothing: ServeAt, folder, server, boxes and FolderContent all come from
// UpdateServerFixture.
class FileDownloadTest : public nm::test::UpdateServerFixture {};

TEST_F(FileDownloadTest, FilesArriveByteExactWithOneStepPerChunk)
{
    // Sizes straddle the 1024-byte chunk: 0 gives no step, 1024 exactly one, 1025 two.
    const std::size_t sizes[] = {0, 1, 1024, 1025, 200000};
    std::vector<DownloadItem> items;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "f" + std::to_string(sizes[i]) + ".dvcon";
        ServeAt(name, nm::test::PatternBytes(sizes[i], static_cast<unsigned>(i)));
        items.push_back({name, folder.PathOf(name)});
        expected.push_back("name:" + name);
        expected.push_back("msg:Downloading file now.. (" + std::to_string(i + 1) + "/5)");
        // The range is one more than the whole chunks: 0 gives 1, 1024 and 1025 both give 2,
        // 200000 gives 196.
        expected.push_back("range:" + std::to_string(sizes[i] / 1024 + 1));
        // Ceiling division counts the steps: 1025 bytes give pos:1 and pos:2, 0 bytes give none.
        for (std::size_t chunk = 1; chunk <= (sizes[i] + 1023) / 1024; ++chunk)
            expected.push_back("pos:" + std::to_string(chunk));
        expected.push_back("msg:Downloading Complete.");
    }
    // A stale copy of f1025 must be overwritten, not kept.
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
    // Without Content-Length the downloader cannot know the total before bytes arrive.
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
    // Holds the latest range, so each step is checked against the range in force when it was sent.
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
    // 100000 bytes take 98 chunks of 1024, the last one partly filled.
    EXPECT_EQ(steps, (100000 + 1023) / 1024);
}

TEST_F(FileDownloadTest, AFileLongerThanAnyImageIsRefusedAndTheOldOneKept)
{
    // One byte more than this cap is generated, so the answer is just too long.
    constexpr auto kCap = static_cast<std::size_t>(nm::webupdate::LISTED_FILE_MAX);
    // A file listed after the refused one shows that a refusal does not end the run.
    ServeAt("next.ebl", "next");
    // Covered both with an announced length, which can be refused from the head, and without one,
    // where the bytes must be counted.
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
        EXPECT_NE(std::find(events.begin(), events.end(),
                            "failure:ERROR: Could not download file:\r\n'huge.ebl'.\r\n"
                            "The answer is larger than 67108864 bytes."),
                  events.end())
            << announced;
        EXPECT_EQ(folder.Read("huge.ebl"), "the image saved before") << announced;
        // Only the two names remain, so nothing from the cut-off answer was left beside them.
        EXPECT_EQ(FolderContent(), (Texts{"huge.ebl", "next.ebl"})) << announced;
    }
}

// Only the final answer with status 200 is the file: any other leaves the
// old file, reported as an error page is.
TEST_F(FileDownloadTest, OnlyAFinalOkAnswerReplacesTheFile)
{
    // Builds a Reply for one case; headers default to none.
    const auto answer = [](int status, std::string body, std::map<std::string, std::string> headers = {}) {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.headers = std::move(headers);
        return reply;
    };
    ServeAt("moved-here.dvcon", "the moved file");
    struct Case {
        const char* what;
        Reply reply;
        std::optional<std::string> arrives;  // none: refused
    };
    // Only the 302 with a Location and the 200 deliver a file, the latter an empty one; the rest
    // must give ErrorPage.
    const Case cases[] = {
        {"204 No Content", answer(204, ""), std::nullopt},
        {"304 Not Modified", answer(304, ""), std::nullopt},
        {"302 without Location", answer(302, std::string(2000, 'r')), std::nullopt},
        {"201 with a body", answer(201, "created"), std::nullopt},
        {"302 to the file", answer(302, "moved", {{"Location", At("moved-here.dvcon")}}), "the moved file"},
        {"empty 200", answer(200, ""), ""},
    };
    for (const Case& c : cases) {
        ServeAt("a.dvcon", c.reply);
        folder.Write("a.dvcon", "the old file");
        RecordingView view;
        std::atomic<bool> stop{false};

        const auto outcomes = DownloadFiles({{"a.dvcon", folder.PathOf("a.dvcon")}}, view, stop);

        const Texts events = view.Events();
        // For an error page the failure text ends after the name, with no reason line as the
        // length refusals have.
        const bool reported = std::find(events.begin(), events.end(),
                                        "failure:ERROR: Could not download file:\r\n'a.dvcon'.")
                              != events.end();
        if (c.arrives) {
            EXPECT_EQ(outcomes, std::vector<DownloadOutcome>{DownloadOutcome::Completed}) << c.what;
            EXPECT_EQ(folder.Read("a.dvcon"), *c.arrives) << c.what;
            EXPECT_FALSE(reported) << c.what;
        } else {
            EXPECT_EQ(outcomes, std::vector<DownloadOutcome>{DownloadOutcome::ErrorPage}) << c.what;
            EXPECT_EQ(folder.Read("a.dvcon"), "the old file") << c.what;
            EXPECT_TRUE(reported) << c.what;
        }
        // Whatever the answer, a.dvcon stays the folder's only entry.
        EXPECT_EQ(FolderContent(), Texts{"a.dvcon"}) << c.what;
    }
}

// The body is cut to the length its head announces, so a head that leaves
// that length in doubt is refused, by the download and by the index fetch
// alike; where the library refuses it first, its own report is shown. The
// library also keeps a chunked body to its framing.
TEST_F(FileDownloadTest, AnAnswerWhoseLengthIsInDoubtIsRefused)
{
    const std::string body = "0123456789";
    const std::string chunked = "a\r\n0123456789\r\n0\r\n\r\n";
    // The loop compares refusal by address, so these two pointers act as markers: taken means
    // accepted, libraryReport means only that some text is shown.
    const char* const taken = nullptr;
    const char* const libraryReport = "";
    const char* const twoLengths = "The answer announces two different lengths.";
    const char* const noNumber = "The answer announces a length that is not a plain number.";
    const char* const lengthAndCoding = "The answer announces both a length and a transfer coding.";
    const char* const tooLarge = "The answer is larger than 67108864 bytes.";
    struct Case {
        std::string head;
        std::string body;
        const char* refusal;
    };
    // Accepted heads repeat an equal length, differ in case, pad the value with blanks or tabs, or
    // add leading zeros; each refused one maps to the reason expected after the file name.
    const Case cases[] = {
        {"Content-Length: 10\r\n", body, taken},
        {"Content-Length: 10\r\nContent-Length: 10\r\n", body, taken},
        {"content-length:\t 10 \t\r\nCONTENT-LENGTH:10\r\n", body, taken},
        {"Content-Length: 010\r\n", body, taken},
        {"Transfer-Encoding: chunked\r\n", chunked, taken},
        {"Content-Length: 10\r\nContent-Length: 0010\r\n", body, taken},  // the same number spelled otherwise
        // Not a Content-Length to the library either: the name runs to the colon.
        {"Content-Length: 10\r\nContent-Length : 3\r\n", body, taken},
        {"Content-Length: 10\r\nContent-Length: 5\r\n", body, twoLengths},
        {"Content-Length: 10\r\nTRANSFER-ENCODING: chunked\r\n", chunked, lengthAndCoding},
        {"Content-Length: 1e1\r\n", body, noNumber},
        {"Content-Length: \xD9\xA1\xD9\xA0\r\n", body, libraryReport},  // Arabic-Indic digits
        {"Content-Length: \xEF\xBC\x91\xEF\xBC\x90\r\n", body, libraryReport},  // full-width digits
        {"Content-Length: 10\x0b\r\n", body, noNumber},  // a vertical tab is no blank
        {"Content-Length: 10\r\nContent-Length: 10\xC2\xA0\r\n", body, noNumber},  // nor a no-break space
        {"Content-Length: 5\r\ncontent-length: 10\r\n", body, twoLengths},
        {"Content-Length: 10\r\nContent-Length: +3\r\n", body, noNumber},
        {"Content-Length: 10\r\nContent-Length: 3abc\r\n", body, noNumber},
        {"Content-Length: 10\r\nContent-Length: 3 7\r\n", body, noNumber},
        {"Content-Length: 10\r\nContent-Length: \t+3\r\n", body, noNumber},
        {"Content-Length: 10\r\nContent-Length: 0x3\r\n", body, noNumber},
        {"Content-Length: +3\r\n", body, noNumber},
        {"Content-Length: 0x3\r\n", body, noNumber},
        {"Content-Length: 3\r\n 7\r\n", body, noNumber},  // a folded value
        {"Content-Length: 10, 10\r\n", body, noNumber},
        {"Content-Length: 5, 10\r\n", body, noNumber},
        {"Content-Length: 10\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n", body, libraryReport},
        {"Content-Length: \r\n", body, libraryReport},
        {"Content-Length: -1\r\n", body, libraryReport},
        {"Content-Length: 10\r\nContent-Length: -1\r\n", body, libraryReport},
        {"Content-Length: 99999999999999999999\r\n", body, tooLarge},  // beyond 64 bits
        {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", chunked, lengthAndCoding},
        {"Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", chunked, lengthAndCoding},
        {"Content-Length: 3\r\nTransfer-Encoding: identity\r\n", body, lengthAndCoding},
        {"Content-Length: 20\r\n", body, libraryReport},  // cut short
        {"Transfer-Encoding: chunked\r\n", "a\r\n0123456789\r\n", libraryReport},  // no last chunk
        {"Transfer-Encoding: chunked\r\n", "0xa\r\n0123456789\r\n0\r\n\r\n", libraryReport},
        {"Transfer-Encoding: chunked\r\n", "+a\r\n0123456789\r\n0\r\n\r\n", libraryReport},
        {"Transfer-Encoding: chunked\r\n", "3 7\r\n0123456789\r\n0\r\n\r\n", libraryReport},
    };
    for (const Case& c : cases) {
        // The head, blank line and body also serve as the trace text for every failed expectation.
        const std::string what = c.head + "\r\n" + c.body;
        // The raw server replies with exactly these bytes, and pointing the update host at it
        // sends both the download and the index fetch there.
        nm::test::RawHttpAnswer raw("HTTP/1.1 200 OK\r\n" + what);
        nm::webupdate::SetUpdateServerHost(raw.HostPort());
        folder.Write("a.dvcon", "the old file");
        RecordingView view;
        std::atomic<bool> stop{false};

        const auto outcomes = DownloadFiles({{"a.dvcon", folder.PathOf("a.dvcon")}}, view, stop);
        std::string index;
        // The index fetch must accept and refuse the same heads as the download: the whole body
        // and its size, or 0 and an empty string.
        const int indexBytes = nm::webupdate::HttpGetFile(nm::webupdate::UpdateBaseUrl() + "Configs", index);

        // Both the download and the index fetch must have reached the raw server.
        EXPECT_EQ(raw.Requests(), RequestsAt({"a.dvcon", "Configs"})) << what;
        Texts failures;
        for (const std::string& event : view.Events())
            if (event.starts_with("failure:"))
                failures.push_back(event.substr(8));
        EXPECT_EQ(FolderContent(), Texts{"a.dvcon"}) << what;
        if (c.refusal == taken) {
            EXPECT_EQ(outcomes, std::vector<DownloadOutcome>{DownloadOutcome::Completed}) << what;
            EXPECT_EQ(folder.Read("a.dvcon"), body) << what;
            EXPECT_EQ(failures, Texts{}) << what;
            EXPECT_EQ(indexBytes, static_cast<int>(body.size())) << what;
            EXPECT_EQ(index, body) << what;
            continue;
        }
        EXPECT_EQ(outcomes, std::vector<DownloadOutcome>{DownloadOutcome::Failed}) << what;
        EXPECT_EQ(folder.Read("a.dvcon"), "the old file") << what;
        EXPECT_EQ(failures.size(), 1u) << what;
        const std::string shown = failures.empty() ? std::string() : failures[0];
        // When the library refuses first, its wording is its own, so only a non-empty report is
        // required.
        if (c.refusal == libraryReport)
            EXPECT_FALSE(shown.empty()) << what;
        else
            EXPECT_EQ(shown, "ERROR: Could not download file:\r\n'a.dvcon'.\r\n" + std::string(c.refusal)) << what;
        EXPECT_EQ(indexBytes, 0) << what;
        EXPECT_EQ(index, "") << what;
    }
}

// A file takes at least one 4 KiB block of the disk however few its bytes:
// a run of tiny files stops when their blocks would pass the run's bound,
// and what it leaves on the disk stays within it.
TEST_F(FileDownloadTest, ARunOfTinyFilesStopsBeforeItsBlocksPassTheBound)
{
    // A run bound of 1 MiB is 256 blocks of 4096 bytes.
    constexpr long long kRunBytes = 1024 * 1024;
    constexpr std::size_t kBlock = 4096;
    // Two blocks for the first file, one for each tiny one after it.
    constexpr std::size_t kTinyFitting = kRunBytes / kBlock - 2;
    std::vector<DownloadItem> items;
    // 4097 bytes, one over a block, so this first file takes two blocks.
    ServeAt("t0999.dvcon", nm::test::PatternBytes(kBlock + 1));
    items.push_back({"t0999.dvcon", folder.PathOf("t0999.dvcon")});
    // 274 tiny files, twenty beyond the 254 that fit.
    for (std::size_t i = 0; i < kTinyFitting + 20; ++i) {
        const std::string name = "t" + std::to_string(1000 + i) + ".dvcon";
        ServeAt(name, "x");
        items.push_back({name, folder.PathOf(name)});
    }
    // Item 255 is the first to pass the bound: 2 blocks plus 254 single blocks already fill 256,
    // and it would add a 257th.
    const std::string refused = items[kTinyFitting + 1].listedName;
    folder.Write(refused, "the old file");
    RecordingView view;
    std::atomic<bool> stop{false};

    // Passes CONSTRUCT_FILE_MAX and kRunBytes as the limits, so the run bound is 1 MiB instead of
    // the default.
    const auto outcomes =
        DownloadFiles(items, view, stop, {nm::webupdate::CONSTRUCT_FILE_MAX, kRunBytes});

    // Every item after the refused one is Stopped.
    std::vector<DownloadOutcome> expected(items.size(), DownloadOutcome::Stopped);
    std::fill_n(expected.begin(), kTinyFitting + 1, DownloadOutcome::Completed);
    expected[kTinyFitting + 1] = DownloadOutcome::Failed;
    EXPECT_EQ(outcomes, expected);
    Texts failures;
    for (const std::string& event : view.Events())
        if (event.starts_with("failure:"))
            failures.push_back(event);
    EXPECT_EQ(failures, Texts{"failure:ERROR: Could not download file:\r\n'" + refused
                              + "'.\r\nThe downloads would exceed 1 MiB in total; no more files are downloaded."});
    // 256 requests: 255 completed files plus the refused one; no Stopped item is ever requested.
    EXPECT_EQ(server.Requests().size(), kTinyFitting + 2);
    EXPECT_EQ(folder.Read(refused), "the old file");
    std::size_t files = 0;
    long long diskBytes = 0;
    // Sums allocated blocks from st_blocks, counted in 512-byte units, so a one-byte file still
    // counts as the space it takes.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        if (entry.path().filename() != refused) {
            ++files;
            diskBytes += static_cast<long long>(st.st_blocks) * 512;
        }
    }
    EXPECT_EQ(files, kTinyFitting + 1);
    EXPECT_LE(diskBytes, kRunBytes);
}

TEST_F(FileDownloadTest, AReplacedFileKeepsItsPermissionsAndANewOneGetsTheUsualOnes)
{
    // umask can only be read by setting it, so the old value is put straight back on the next
    // line.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    struct Case {
        const char* name;
        std::optional<mode_t> before;  // none: no file there
        mode_t after;
    };
    // Replaced files keep their old mode, the read-only one included, while a new file gets 0666
    // less the umask, as 0644 under umask 022.
    const Case cases[] = {
        {"private.dvcon", 0600, 0600},
        {"group.dvcon", 0660, 0660},
        {"read-only.ebl", 0444, 0444},
        {"new.dvcon", std::nullopt, 0666 & ~umask},
    };
    std::vector<DownloadItem> items;
    for (const Case& c : cases) {
        ServeAt(c.name, std::string("new ") + c.name);
        if (c.before) {
            folder.Write(c.name, "old");
            ASSERT_EQ(::chmod(folder.PathOf(c.name).c_str(), *c.before), 0);
        }
        items.push_back({c.name, folder.PathOf(c.name)});
    }
    RecordingView view;
    std::atomic<bool> stop{false};

    const auto outcomes = DownloadFiles(items, view, stop);

    EXPECT_EQ(outcomes, std::vector<DownloadOutcome>(std::size(cases), DownloadOutcome::Completed));
    for (const Case& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.PathOf(c.name).c_str(), &st), 0) << c.name;
        // Masks off the file type bits, keeping permission and special bits.
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
        EXPECT_EQ(folder.Read(c.name), std::string("new ") + c.name) << c.name;
    }
}

TEST(ShortenLongWords, CutsOnlyOverlongWordsInTheirMiddle)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string umlauts = "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";  // six letters, twelve bytes
    // Words longer than five letters keep two letters on each side of the ellipsis, counted in
    // letters, not bytes: the six-letter umlauts string is cut, the five-letter mixed one is not,
    // and blanks, tabs and line ends split words.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abcde fghij\r\n'mn'.", "abcde fghij\r\n'mn'."},
        {"abcdefg", "ab" + ellipsis + "fg"},
        {"x abcdefghij\ty", "x ab" + ellipsis + "ij\ty"},
        {umlauts, "\xC3\xBC\xC3\xBC" + ellipsis + "\xC3\xBC\xC3\xBC"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC" "abc", "\xC3\xBC\xC3\xBC" + ellipsis + "bc"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC" "ab", "\xC3\xBC\xC3\xBC\xC3\xBC" "ab"},
        // U+2028 and U+2029 end a word as they end a line.
        {"ab\xE2\x80\xA8" "cd\xE2\x80\xA9" "ef", "ab\xE2\x80\xA8" "cd\xE2\x80\xA9" "ef"},
        {"abcdefg\xE2\x80\xA9" "x", "ab" + ellipsis + "fg\xE2\x80\xA9" "x"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(nm::webupdate::ShortenLongWords(text, 5), shown) << text;
}

}  // namespace
