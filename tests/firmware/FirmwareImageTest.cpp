/*
 * Tests how CheckFirmwareFile finds the model code in an image file, and that both it and
 * OpenImageFile refuse anything that is not a readable regular file. Only the first 255 bytes are
 * searched. Among the known codes, the first one in a fixed search order wins, whatever its
 * position in the file. With no code in the header, the result is "QM62L", a text that is itself
 * never searched for. An empty, missing, directory, device or FIFO path gives nothing, and the
 * FIFO must be refused without blocking.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "PatternImage.h"
#include "TempFolder.h"
#include "firmware/FirmwareImage.h"

using nm::firmware::CheckFirmwareFile;
using nm::firmware::OpenImageFile;

namespace {

// size bytes of filler (never a code), with text placed at offset.
std::string Image(size_t size, std::initializer_list<std::pair<size_t, std::string>> placed, char filler = '.')
{
    // The default filler '.' forms no code, so the only codes present are those placed by the
    // caller. Each replace overwrites text.size() bytes at its offset.
    std::string image(size, filler);
    for (const auto& [offset, text] : placed)
        image.replace(offset, text.size(), text);
    return image;
}

struct CodeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class ModelCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ModelCode, IsTheFirstCodeInSearchOrderWithinTheHeader)
{
    nm::test::TempFolder dir;
    EXPECT_EQ(CheckFirmwareFile(dir.Write("image.ebl", GetParam().bytes)), GetParam().expected);
}

// The header bound comes from two cases: "QR41" at 251 ends at byte 254 and is found, while at 252
// it ends at byte 255 and is not. A NUL inside a code splits it, but NULs do not stop the search.
// Case names serve as test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCode,
    ::testing::Values(
        CodeCase{"CodeAtByte200", Image(1000, {{200, "QV62"}}), "QV62"},
        CodeCase{"OrderBeatsPosition", Image(300, {{0, "QV41"}, {100, "QM41"}, {150, "QR41"}}), "QR41"},
        CodeCase{"LastCodeInOrder", Image(300, {{0, "QR62"}, {10, "QV62"}}), "QR62"},
        CodeCase{"LetterCaseCounts", Image(300, {{10, "qr41"}}), "QM62L"},
        CodeCase{"CodeOverByte255IsNotSeen", Image(300, {{252, "QR41"}}), "QM62L"},
        CodeCase{"CodeEndingAtByte254IsSeen", Image(300, {{251, "QR41"}}), "QR41"},
        CodeCase{"NulSplitsACode", Image(300, {{10, std::string("QR4\0" "1", 5)}}), "QM62L"},
        CodeCase{"NulsDoNotEndTheSearch", Image(300, {{0, std::string(8, '\0')}, {100, "QM41"}}, '\0'), "QM41"},
        CodeCase{"FallbackIsNeverSearchedFor", Image(300, {{0, "QM62L"}, {50, "QV62"}}), "QV62"},
        CodeCase{"ThreeBytesWithoutCode", "abc", "QM62L"},
        CodeCase{"ShortImageWithCode", "QM41", "QM41"},
        CodeCase{"EmptyFileIsRefused", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCheck, RefusesWhatCannotBeRead)
{
    nm::test::TempFolder dir;
    // A missing file, a directory and an empty path all give nullopt.
    EXPECT_EQ(CheckFirmwareFile((dir.Path() / "missing.ebl").string()), std::nullopt);
    EXPECT_EQ(CheckFirmwareFile(dir.Path().string()), std::nullopt);
    EXPECT_EQ(CheckFirmwareFile(""), std::nullopt);
}

// Only a regular file is an image: a device gives endless bytes, and a FIFO
// would hold whoever opens it until a writer came.
TEST(ImageCheck, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    // /dev/zero would yield bytes forever, so both calls must refuse it without reading.
    EXPECT_EQ(CheckFirmwareFile("/dev/zero"), std::nullopt);
    EXPECT_FALSE(OpenImageFile("/dev/zero"));

    nm::test::TempFolder dir;
    const std::string fifo = dir.PathOf("image.ebl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs the refusal on another thread, so an open that blocks on the FIFO cannot hang the test
    // past the ten-second check.
    auto refused = std::async(std::launch::async,
                              [&] { return !CheckFirmwareFile(fifo).has_value() && !OpenImageFile(fifo); });
    const bool endedAlone = refused.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A writer lets a blocked open go, so that the test can end either way.
    while (refused.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        // A non-blocking write-end open of a FIFO fails while no reader has it open, so the loop
        // keeps trying until a blocked reader exists and is released.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // endedAlone records whether the refusal finished before any writer was needed.
    EXPECT_TRUE(endedAlone) << "opening the FIFO waited for a writer";
    EXPECT_TRUE(refused.get());
}

}  // namespace
