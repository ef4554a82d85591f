#include <gtest/gtest.h>

#include <string>

#include "terminal/TerminalScreen.h"

namespace {

using nm::terminal::TerminalScreen;

// Keeps its own copy of the text from the changes it is told about, as a widget would.
class MirrorView : public nm::terminal::IScreenView {
public:
    std::string text;
    int clears = 0;
    int limits = 0;
    void AppendText(std::string_view t) override { text.append(t); }
    void RemoveLastChar() override { text.pop_back(); }
    void ClearText() override
    {
        text.clear();
        ++clears;
    }
    void TextLimitReached() override { ++limits; }
};

void Feed(TerminalScreen& screen, const std::string& bytes)
{
    screen.ShowReceived(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(TerminalScreen, ReceivedBytesGiveTheSameTextAllAtOnceAndOneByOne)
{
    const std::string input = "AB\bC\r\nD\b\b\bE\n\bF";
    for (const int mode : {TERM_MODE_ASCII, TERM_MODE_HEXA}) {
        TerminalScreen whole;
        TerminalScreen single;
        MirrorView view;
        single.SetView(&view);
        if (mode == TERM_MODE_HEXA) {
            whole.SelectHexa();
            single.SelectHexa();
        }
        Feed(whole, input);
        for (const char c : input)
            Feed(single, std::string(1, c));
        EXPECT_EQ(single.Text(), whole.Text()) << "mode " << mode;
        EXPECT_EQ(view.text, whole.Text()) << "mode " << mode;
    }
    TerminalScreen ascii;
    Feed(ascii, input);
    EXPECT_EQ(ascii.Text(), "AC\r\nE\r\nF");
}

TEST(TerminalScreen, TextPassingTheLimitClearsTheDisplayAndReceptionGoesOn)
{
    TerminalScreen screen(20);
    MirrorView view;
    screen.SetView(&view);
    screen.SelectHexa();
    Feed(screen, "ABCDE");  // 15 characters
    ASSERT_EQ(screen.Text(), "41 42 43 44 45 ");
    Feed(screen, "FG");  // would make 21
    EXPECT_EQ(screen.Text(), "");
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(view.clears, 1);
    EXPECT_EQ(view.limits, 1);
    // The lost bytes still count towards the row.
    EXPECT_EQ(screen.HexColumn(), 7);
    Feed(screen, "H");
    EXPECT_EQ(screen.Text(), "48   ");
    EXPECT_EQ(view.text, "48   ");
    screen.Clear();
    EXPECT_EQ(view.limits, 1) << "a plain clear is no full box";

    // Exactly at the limit is still shown.
    TerminalScreen exact(4);
    Feed(exact, "ABCD");
    EXPECT_EQ(exact.Text(), "ABCD");
    exact.EchoTyped('E');
    EXPECT_EQ(exact.Text(), "");
}

}  // namespace
