/*
 * Feeds raw scan replies to ParseScanReply and compares the rows it returns, with one
 * parameterised case for each reply shape.
 */
#include <gtest/gtest.h>

#include "firmware/ScanReply.h"

using nm::firmware::ParseScanReply;
using nm::firmware::ScanRow;

namespace {

// One case: what names it in failure output, reply is the module's raw text, and rows is the
// expected result in order.
struct ScanCase {
    const char* what;
    std::string reply;
    std::vector<ScanRow> rows;
};

class ScanReplyTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanReplyTest, ListsTheRemoteModules)
{
    // Whole row lists are compared, so an extra, missing or reordered row fails the case.
    EXPECT_EQ(ParseScanReply(GetParam().reply), GetParam().rows) << GetParam().what;
}

// Expected row for "T|ADDR|X|1.0|M|Node one": the third field X is not kept, leaving type,
// address, version, model and name.
const ScanRow kNodeOne{"T", "ADDR", "1.0", "M", "Node one"};

// The missing-separators case shows the text after the last separator becoming the name: "T|A|X"
// gives address A, an empty version and model, and name X. Lowercase cld is listed, while the
// *RTR, R*, xCLDx and CHD lines are not.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScanReplyTest,
    ::testing::Values(
        ScanCase{"one module between a blank line and OK", "\r\nT|ADDR|X|1.0|M|Node one\r\n\r\nOK\r\n", {kNodeOne}},
        ScanCase{"the local module, summary lines, an echo and lines without a separator are skipped",
                 "at+ds\r\r\n*RTR|000D6F0000ABCDEF|0000|1.2.3|QM41|local\r\n"
                 "R*|A1|X|1|M|n\r\nxCLDx|A2|X|1|M|n\r\nCHD|A3|X|1|M|n\r\ncld|A4|X|1|M|n\r\n"
                 "no separator here\r\nRTR|A5|X|2|QR62|kept\r\nOK\r\n",
                 {{"cld", "A4", "1", "M", "n"}, {"RTR", "A5", "2", "QR62", "kept"}}},
        ScanCase{"fields are cut before their first blank, the node name keeps blanks and separators",
                 "ROUTER one|ADDR more|X|1.0 beta|QR41 x|a |b| c \r\n",
                 {{"ROUTER", "ADDR", "1.0", "QR41", "a |b| c "}}},
        ScanCase{"a node name without CR runs to the end of its line, the last one without LF",
                 "T|A1|X|1|M|first\nT|ADDR|X|1.0|M|Node one", {{"T", "A1", "1", "M", "first"}, kNodeOne}},
        ScanCase{"a node name is cut at its first CR", "T|ADDR|X|1.0|M|Node one\rrest\r\n", {kNodeOne}},
        ScanCase{"letters OK inside a line are an ordinary name", "T|ADDR|X|1.0|M|BOOK\r\nT|OK|X|1|M|OK\r\nOK",
                 {{"T", "ADDR", "1.0", "M", "BOOK"}, {"T", "OK", "1", "M", "OK"}}},
        ScanCase{"missing separators leave their fields empty",
                 "T|A|X|V|M\r\nT|A|X\r\nT|A\r\n",
                 {{"T", "A", "V", "", "M"}, {"T", "A", "", "", "X"}, {"T", "", "", "", "A"}}},
        ScanCase{"a reply holding ERROR as well is parsed like any other", "\r\nERROR\r\nT|ADDR|X|1.0|M|Node one\r\nOK\r\n",
                 {kNodeOne}},
        ScanCase{"a row is listed whatever its address holds; a field 2 that begins with a blank is empty",
                 "T||X|1|M|empty\r\nT| A|X|1|M|blank first\r\nT|A,B|X|1|M|comma\r\nT|A\tB|X|1|M|tab\r\n"
                 "T|A\rB|X|1|M|cr\r\nT|ADDR|X|1.0|M|Node one\r\n",
                 {{"T", "", "1", "M", "empty"},
                  {"T", "", "1", "M", "blank first"},
                  {"T", "A,B", "1", "M", "comma"},
                  {"T", "A\tB", "1", "M", "tab"},
                  {"T", "A\rB", "1", "M", "cr"},
                  kNodeOne}},
        ScanCase{"nothing to list", "\r\nOK\r\n", {}}, ScanCase{"empty", "", {}}));

}  // namespace
