/*
 * Checks HttpGetFile against the fixture's loopback server. A body is returned byte for byte with
 * its length as the result, whatever the status. The result is 0 and the text is emptied for an
 * empty body, a closed port, a body over one mebibyte whether its length is announced or not, and
 * a server that stalls past the low-speed limit.
 */
#include <gtest/gtest.h>

#include "UpdateServerFixture.h"
#include "webupdate/IndexFiles.h"

using nm::test::LoopbackHttpServer;
using nm::webupdate::HttpGetFile;
using nm::webupdate::UpdateBaseUrl;
using namespace std::string_literals;

namespace {

class HttpGetFileTest : public nm::test::UpdateServerFixture {};

TEST_F(HttpGetFileTest, ReadsTheWholeBodyByteForByte)
{
    // The embedded NUL, the runs of CR and the high byte would be lost or changed by any text-mode
    // or C-string handling; the s suffix keeps the NUL inside the literal.
    const std::string body = "VELK\r\nA\0B\xFF\r\r\n"s + nm::test::PatternBytes(5000);
    ServeAt("Configs", body);
    std::string text;
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "Configs", text), static_cast<int>(body.size()));
    EXPECT_EQ(text, body);
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs"}));
}

TEST_F(HttpGetFileTest, AnErrorPageIsReturnedLikeTheFile)
{
    const std::string page = "<html><body>Not here</body></html>";
    ServeAt("Configs", page, 404);
    std::string text;
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "Configs", text), static_cast<int>(page.size()));
    EXPECT_EQ(text, page);
}

TEST_F(HttpGetFileTest, NothingFetchedIsZero)
{
    ServeAt("Empty", "");
    std::string text = "old";
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "Empty", text), 0);
    EXPECT_EQ(text, "");

    // The server is destroyed at the end of the block, so its port is known and nothing listens on
    // it.
    int closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.Port();
    }
    text = "old";
    EXPECT_EQ(HttpGetFile("http://127.0.0.1:" + std::to_string(closedPort) + "/Configs", text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(HttpGetFileTest, AnIndexLongerThanOneMebibyteIsRefused)
{
    // AtCap is 5 + (cap - 5) = cap bytes and is taken, while OverCap is cap + 1 and is refused, so
    // the limit itself is allowed.
    const std::size_t cap = 1024 * 1024;
    ServeAt("AtCap", "VELK\n" + std::string(cap - 5, 'a'));
    ServeAt("OverCap", "VELK\n" + std::string(cap - 4, 'a'));
    // Without an announced length the cap must hold while reading too.
    LoopbackHttpServer::Reply unannounced;
    unannounced.body = "VELK\n" + std::string(cap, 'a');
    unannounced.announceLength = false;
    ServeAt("OverCapUnannounced", unannounced);
    std::string text;
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "AtCap", text), static_cast<int>(cap));
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "OverCap", text), 0);
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "OverCapUnannounced", text), 0);
}

TEST_F(HttpGetFileTest, AStalledIndexTimesOut)
{
    auto limits = nm::webupdate::DefaultIndexFetchLimits();
    limits.lowSpeedTimeS = 1;
    nm::webupdate::SetIndexFetchLimits(limits);
    // Held before its first byte: bytes already in hand would keep the
    // measured speed up for a few seconds more.
    ServeAt("Configs", Cut("VELK\na.dvcon\n", 0, LoopbackHttpServer::Reply::Mode::StallAfter));
    std::string text;
    EXPECT_EQ(HttpGetFile(UpdateBaseUrl() + "Configs", text), 0);
    // One stall reached shows the server really held the reply, so the 0 comes from the timeout.
    EXPECT_EQ(server.StallsReached(), 1);
}

}  // namespace
