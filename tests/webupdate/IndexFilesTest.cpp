/*
 * Table-driven checks of the index helpers, with no network: PrepareIndexText's marker check and
 * carriage-return removal, ReadConfigsIndex's line splitting, the name filters for construct files
 * and firmware images, ReadFirmwareIndex's choice of an offer, EncodeUrlPath, and the run-time
 * server host. ScriptedDialogs records the message boxes, so a refused index can be checked for
 * its one error message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedDialogs.h"
#include "webupdate/IndexFiles.h"
#include "webupdate/UpdateServer.h"

using namespace nm::webupdate;
using namespace std::string_literals;
using Names = std::vector<std::string>;

namespace {

// The one box PrepareIndexText shows when the first line is not exactly the marker.
constexpr const char* kMarkerMessage = "ERROR: Could not connect to update server.";

TEST(PrepareIndexText, AcceptsOnlyTheExactMarkerLine)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    // Only the upper-case marker followed by a line end passes, and CRs before that newline are
    // allowed. A trailing space, a marker with no line end, another letter case, bytes before the
    // marker and an HTML error page are all refused.
    const Case cases[] = {
        {"VELK\na.dvcon", true},
        {"VELK\r\na.dvcon", true},
        {"VELK\r\r\n", true},
        {"VELK\n", true},
        {"velk\na.dvcon", false},
        {"Velk\na.dvcon", false},
        {"VELK \na.dvcon", false},
        {"VELK", false},
        {"VEL", false},
        {"", false},
        {"\xEF\xBB\xBFVELK\na.dvcon", false},
        {"<html><body><h1>404 Not Found</h1></body></html>", false},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so each case's boxes are counted on their own.
        nm::test::ScriptedDialogs boxes;
        std::string text = c.text;
        EXPECT_EQ(PrepareIndexText(text), c.accepted) << c.text;
        EXPECT_EQ(boxes.Texts(), c.accepted ? Names{} : Names{kMarkerMessage}) << c.text;
    }
}

TEST(PrepareIndexText, RemovesEveryCarriageReturn)
{
    nm::test::ScriptedDialogs boxes;
    // Every CR is dropped, not only those before a newline: the lone CR between b and c joins them
    // into bc, and the final CR leaves no trace and adds no newline.
    std::string text = "VELK\r\na.dvcon\r\r\nb\rc\r";
    ASSERT_TRUE(PrepareIndexText(text));
    EXPECT_EQ(text, "VELK\na.dvcon\nbc");
}

TEST(ReadConfigsIndex, TakesEveryNonEmptyLineByteForByte)
{
    struct Case {
        std::string text;
        Names names;
    };
    // Empty lines are skipped, but lines of only blanks are kept as they stand with no trimming.
    // The embedded NUL ends the text, so c and d are never read.
    const Case cases[] = {
        {"VELK\n", {}},
        {"VELK\na.dvcon\nb.dvcon\n", {"a.dvcon", "b.dvcon"}},
        {"VELK\n\n\na.dvcon\n\n\nb.dvcon\n\n", {"a.dvcon", "b.dvcon"}},
        {"VELK\na.dvcon\nb.dvcon", {"a.dvcon", "b.dvcon"}},
        {"VELK\n   \n \ta b\t\n", {"   ", " \ta b\t"}},
        {"VELK\na\nb\0c\nd\n"s, {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadConfigsIndex(c.text), c.names) << c.text;
}

// The one rule of the Configuration page: a name it would not open is not
// written into its folder either.
TEST(IsConstructFileName, TakesOnlyNamesOfConstructFilesThePageOpens)
{
    // Accepted names end in .dvcon in any letter case and have a non-empty stem, non-ASCII bytes
    // included. Refused names have another extension, path separators, a colon, control bytes or a
    // double dot, and the ERROR_1.0 and QM41_ stems are refused as well.
    const std::pair<std::string, bool> cases[] = {
        {"QM41_1.2.3.dvcon", true},     {"QM41_1.2.3.DVCON", true},    {"x.DvCoN", true},
        {"a b.dvcon", true},            {"\xC3\xBC.dvcon", true},      {" QR62_v2.10.dvcon", true},
        {"nurani-manager", false},      {"libQt6Core.so.6", false},    {"module-sim", false},
        {"QM41_1.2.3.dvcon.sh", false}, {"QM41_1.2.3.txt", false},     {"QM41_1.2.3dvcon", false},
        {".dvcon", false},              {".DVCON", false},             {"..dvcon", false},
        {"QR62_v2.10..dvcon", false},   {"a..b.dvcon", false},         {"../a.dvcon", false},
        {"a/b.dvcon", false},           {"/a.dvcon", false},           {"a\\b.dvcon", false},
        {"c:b.dvcon", false},           {"a\tb.dvcon", false},         {"a\x01.dvcon", false},
        {"a\x7F.dvcon", false},         {"ERROR_1.0.dvcon", false},    {"QM41_.dvcon", false},
        {"", false},
    };
    for (const auto& [name, taken] : cases)
        EXPECT_EQ(IsConstructFileName(name), taken) << name;
}

// One row of the ReadFirmwareIndex table. Only a result of 1 has its offered version and file
// checked; the other results in the table are 0 and -1.
struct FirmwareCase {
    const char* what;
    std::string index;
    std::string product;
    std::string version;
    int result;
    std::string offeredVersion = {};
    std::string offeredFile = {};
};

class ReadFirmwareIndexTable : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(ReadFirmwareIndexTable, FindsTheOffer)
{
    const FirmwareCase& c = GetParam();
    // Both outputs start as unset, so a result of 1 must really write both of them.
    std::string version = "unset";
    std::string file = "unset";
    EXPECT_EQ(ReadFirmwareIndex(c.index, c.product, c.version, version, file), c.result);
    if (c.result == 1) {
        EXPECT_EQ(version, c.offeredVersion);
        EXPECT_EQ(file, c.offeredFile);
    }
}

// QM41X follows QM41 to show that a longer product name is matched on its own, and QV41 carries a
// v in its version.
const std::string kIndex = "VELK\n"
                           "QM41:1.3.0:QM41_1.3.0.ebl\n"
                           "QM41X:9.9:QM41X.ebl\n"
                           "QV41:2.0.0v2:QV41_2.ebl\n";

// A line whose version begins with the current one, such as 1.3.0 for 1.3 or any version for an
// empty one, gives -1 wherever it stands. Otherwise the first usable line for the product wins, so
// 2.0 beats 3.0 for 1.0. An older version is offered too, as in the NUL case, where b.ebl is never
// read. With a v, an offer comes when the part before v matches the current one's or is empty. An
// empty product matches every line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadFirmwareIndexTable,
    ::testing::Values(
        FirmwareCase{"newer", kIndex, "QM41", "1.2.3", 1, "1.3.0", "QM41_1.3.0.ebl"},
        FirmwareCase{"equal", kIndex, "QM41", "1.3.0", -1},
        FirmwareCase{"listed one goes on from the current", kIndex, "QM41", "1.3", -1},
        FirmwareCase{"longer product is not the shorter", kIndex, "QM41X", "1.0", 1, "9.9", "QM41X.ebl"},
        FirmwareCase{"letter case counts", kIndex, "qm41", "1.2.3", 0},
        FirmwareCase{"unlisted product", kIndex, "QR62", "1.0", 0},
        FirmwareCase{"same part before v, newer", kIndex, "QV41", "2.0.0v1", 1, "2.0.0v2", "QV41_2.ebl"},
        FirmwareCase{"same part before v, older", kIndex, "QV41", "2.0.0v3", 1, "2.0.0v2", "QV41_2.ebl"},
        FirmwareCase{"other part before v", kIndex, "QV41", "3.0v1", 0},
        FirmwareCase{"v first", kIndex, "QV41", "v5", 1, "2.0.0v2", "QV41_2.ebl"},
        FirmwareCase{"empty product and version", kIndex, "", "", -1},
        FirmwareCase{"empty product takes every line", kIndex, "", "1.2.3", 1, "1.3.0", "QM41_1.3.0.ebl"},
        FirmwareCase{"newer, then current", "VELK\nQM41:2.0:a.ebl\nQM41:1.0:b.ebl\n", "QM41", "1.0", -1},
        FirmwareCase{"current, then newer", "VELK\nQM41:1.0:b.ebl\nQM41:2.0:a.ebl\n", "QM41", "1.0", -1},
        FirmwareCase{"first of two wins", "VELK\nQM41:2.0:a.ebl\nQM41:3.0:b.ebl\n", "QM41", "1.0", 1, "2.0",
                     "a.ebl"},
        FirmwareCase{"two fields offer nothing", "VELK\nQR41:1.0\n", "QR41", "0.9", 0},
        FirmwareCase{"two fields do not draw the next line in", "VELK\nQR41:1.0\nQR41:2.0:QR41_2.ebl\n", "QR41",
                     "0.9", 1, "2.0", "QR41_2.ebl"},
        FirmwareCase{"the file name runs to the end of its line", "VELK\nQM41:2.0:dir:x.ebl\nQM41:2.1:ok.ebl",
                     "QM41", "1.0", 1, "2.1", "ok.ebl"},
        FirmwareCase{"file name in a folder offers nothing", "VELK\nQM41:2.0:fw/QM41 2.0.ebl", "QM41", "1.0", 0},
        FirmwareCase{"the program's name offers nothing", "VELK\nQR62:v2.11:nurani-manager\n", "QR62", "v2.10", 0},
        FirmwareCase{"unsafe file name offers nothing", "VELK\nQM41:2.0:../x.ebl\n", "QM41", "1.0", 0},
        FirmwareCase{"a later safe line still offers", "VELK\nQM41:2.0:../x.ebl\nQM41:2.1:ok.ebl\n", "QM41", "1.0",
                     1, "2.1", "ok.ebl"},
        FirmwareCase{"empty file name offers nothing", "VELK\nQM41:2.0:\n", "QM41", "1.0", 0},
        FirmwareCase{"the body ends at a NUL", "VELK\nQM41:1.0:a.ebl\0QM41:2.0:b.ebl\n"s, "QM41", "2.0", 1, "1.0",
                     "a.ebl"}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return "Case" + std::to_string(info.index); });

// The name fills the save dialog, which opens in the program's folder: a
// plain name of an image, as the dialog's filter names it, of ASCII letters,
// digits and ". _ - +" only, so that no dialog, shell or tool reads it as
// more than one name, a pattern, an option or a hidden file.
TEST(FirmwareNames, OnlyPlainImageNamesAreSafe)
{
    // 251 letters plus .ebl make 255 bytes, the longest name taken, and 256 is refused. Quotes,
    // blanks, shell and glob characters, a leading dot or dash, non-ASCII bytes and any path part
    // are refused, while repeated dots and a leading plus are allowed.
    const std::pair<std::string, bool> cases[] = {
        {"a.ebl", true},
        {"QR62_v2.11.EBL", true},
        {"QR62-v2.11+fix.eBl", true},
        {"x..ebl", true},
        {"+.ebl", true},
        {std::string(251, 'a') + ".ebl", true},  // the longest name a file may have
        {std::string(252, 'a') + ".ebl", false},
        {"\"nurani-manager\".ebl", false},
        {"\"QR62_v2.10.dvcon\" x.ebl", false},
        {"\".bashrc\".ebl", false},
        {"\"autorun.sh\".ebl", false},
        {"'a'.ebl", false},
        {"QR62 v2.11.ebl", false},
        {"a\tb.ebl", false},
        {".hidden.ebl", false},
        {"-rf.ebl", false},
        {"*.ebl", false},
        {"a?.ebl", false},
        {"~a.ebl", false},
        {"$HOME.ebl", false},
        {"dir:x.ebl", false},
        {"a;b.ebl", false},
        {"\xC3\xBC.ebl", false},
        {"\xEF\xBC\x8F" "a.ebl", false},
        {"nurani-manager", false},
        {"QR62_v2.10.dvcon", false},
        {"a.ebl.sh", false},
        {".ebl", false},
        {"/fw.ebl", false},
        {"fw/a.ebl", false},
        {"fw\\a.ebl", false},
        {"../a.ebl", false},
        {"", false},
        {"a\x01.ebl", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(IsSafeFirmwareName(name), safe) << name;
}

TEST(EncodeUrlPath, EncodesOnlyWhatAPathCannotCarry)
{
    // Letters, digits, slash, colon, at and the other sub-delimiters pass as they are, and
    // everything else becomes a percent sign with two upper-case hex digits. Every percent sign is
    // encoded too, so an already encoded name is encoded again: %20 becomes %2520.
    const std::pair<std::string, std::string> cases[] = {
        {"QM41_1.2.3.dvcon", "QM41_1.2.3.dvcon"},
        {"fw/x(1)+y=z;@:.ebl", "fw/x(1)+y=z;@:.ebl"},
        {"a b.ebl", "a%20b.ebl"},
        {"a#b?c", "a%23b%3Fc"},
        {"<x>\"|\\^`{}[]", "%3Cx%3E%22%7C%5C%5E%60%7B%7D%5B%5D"},
        {"100%", "100%25"},
        {"%zz", "%25zz"},
        {"a%20b", "a%2520b"},
        {"%2e%2e%2fx.dvcon", "%252e%252e%252fx.dvcon"},
        {"\xC3\xBC", "%C3%BC"},
    };
    for (const auto& [name, encoded] : cases)
        EXPECT_EQ(EncodeUrlPath(name), encoded) << name;
}

TEST(UpdateServer, TheRunTimeHostReplacesTheBuildsAndGoesBack)
{
    // The build's host is kept so the test can show that an empty host brings it back.
    // UpdateFileUrl also encodes the file name.
    const std::string built = UpdateServerHost();
    SetUpdateServerHost("127.0.0.1:8080");
    EXPECT_EQ(UpdateBaseUrl(), "http://127.0.0.1:8080/download/software/nurani_manager/");
    EXPECT_EQ(UpdateFileUrl("a b.ebl"), "http://127.0.0.1:8080/download/software/nurani_manager/a%20b.ebl");
    SetUpdateServerHost("");
    EXPECT_EQ(UpdateServerHost(), built);
}

}  // namespace
