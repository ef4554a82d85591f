#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/TerminalScreen.h"

namespace {

using nm::terminal::TerminalScreen;

class CountingView : public nm::terminal::IScreenView {
public:
    int changes = 0;
    int limits = 0;
    void ScreenChanged() override { ++changes; }
    void TextLimitReached() override { ++limits; }
};

void Feed(TerminalScreen& screen, const std::string& bytes)
{
    screen.ShowReceived(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The text as its lines give it back, with the starts checked on the way.
std::string FromLines(const TerminalScreen& screen)
{
    std::string text;
    for (std::size_t i = 0; i < screen.LineCount(); ++i) {
        if (i > 0)
            text += "\r\n";
        EXPECT_EQ(screen.LineStart(i), text.size()) << "line " << i;
        text += screen.Line(i);
    }
    return text;
}

TEST(TerminalScreen, ReceivedBytesGiveTheSameTextAllAtOnceAndOneByOne)
{
    const std::string input = "AB\bC\r\nD\b\b\bE\n\bF";
    for (const int mode : {TERM_MODE_ASCII, TERM_MODE_HEXA}) {
        TerminalScreen whole;
        TerminalScreen single;
        if (mode == TERM_MODE_HEXA) {
            whole.SelectHexa();
            single.SelectHexa();
        }
        Feed(whole, input);
        for (const char c : input)
            Feed(single, std::string(1, c));
        EXPECT_EQ(single.Text(), whole.Text()) << "mode " << mode;
        EXPECT_EQ(FromLines(single), whole.Text()) << "mode " << mode;
        EXPECT_EQ(FromLines(whole), whole.Text()) << "mode " << mode;
    }
    TerminalScreen ascii;
    Feed(ascii, input);
    EXPECT_EQ(ascii.Text(), "AC\r\nE\r\nF");
}

TEST(TerminalScreen, LinesAreFoundAnywhereInALongText)
{
    // Lines of every length from empty up, far more of them than one mark of the index covers.
    std::vector<std::string> lines;
    std::string input;
    for (int i = 0; i < 300; ++i) {
        lines.push_back(std::string(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26)));
        input += lines.back() + "\n";
    }
    TerminalScreen whole;
    TerminalScreen inPieces;
    Feed(whole, input);
    for (std::size_t at = 0; at < input.size(); at += 7)
        Feed(inPieces, input.substr(at, 7));
    for (const TerminalScreen* screen : {&whole, &inPieces}) {
        ASSERT_EQ(screen->LineCount(), lines.size() + 1);
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(screen->Line(i), lines[i]) << "line " << i;
        EXPECT_EQ(screen->Line(lines.size()), "");
        EXPECT_EQ(screen->LongestLine(), 36u);
        EXPECT_EQ(FromLines(*screen), screen->Text());
    }
}

TEST(TerminalScreen, EveryOffsetFallsInItsLine)
{
    // Lines over several marks of the index, empty ones among them, and a
    // typed LF that breaks nothing.
    TerminalScreen screen;
    std::string input;
    for (int i = 0; i < 100; ++i)
        input += std::string(static_cast<std::size_t>(i % 5), 'x') + "\n";
    Feed(screen, input);
    screen.EchoTyped('\n');
    screen.EchoTyped('y');
    const std::string& text = screen.Text();
    std::size_t line = 0;
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        if (offset >= 2 && text.compare(offset - 2, 2, "\r\n") == 0)
            ++line;
        ASSERT_EQ(screen.LineAt(offset), line) << "offset " << offset;
    }
    EXPECT_EQ(line, screen.LineCount() - 1);
}

TEST(TerminalScreen, OnlyCrLfBreaksALine)
{
    // A typed LF is shown as a character of its own, as the box shows it, and a BS takes it back.
    TerminalScreen screen;
    screen.EchoTyped('a');
    screen.EchoTyped('\n');
    screen.EchoTyped('b');
    EXPECT_EQ(screen.LineCount(), 1u);
    EXPECT_EQ(screen.Line(0), "a\nb");
    screen.EchoTyped('\b');
    screen.EchoTyped('\b');
    EXPECT_EQ(screen.Text(), "a");
    screen.EchoTyped('\r');
    EXPECT_EQ(screen.LineCount(), 2u);
    EXPECT_FALSE(screen.LastLineHasChar());
}

TEST(TerminalScreen, TextPassingTheLimitClearsTheDisplayAndReceptionGoesOn)
{
    TerminalScreen screen(20);
    CountingView view;
    screen.SetView(&view);
    screen.SelectHexa();
    Feed(screen, std::string(16, 'A'));  // one row: 51 characters would pass the limit
    EXPECT_EQ(screen.Text(), "");
    EXPECT_EQ(view.limits, 1);
    Feed(screen, "ABCDE");  // 15 characters
    ASSERT_EQ(screen.Text(), "41 42 43 44 45 ");
    Feed(screen, "FG");  // would make 23
    EXPECT_EQ(screen.Text(), "");
    EXPECT_EQ(screen.LineCount(), 1u);
    EXPECT_EQ(screen.LongestLine(), 0u);
    EXPECT_EQ(view.limits, 2);
    // The lost bytes still count towards the row.
    EXPECT_EQ(screen.HexColumn(), 16 + 7);
    Feed(screen, "H");
    EXPECT_EQ(screen.Text(), "48   ");
    const int changes = view.changes;
    screen.Clear();
    EXPECT_EQ(view.changes, changes + 1);
    EXPECT_EQ(view.limits, 2) << "a plain clear is no full box";

    // Exactly at the limit is still shown.
    TerminalScreen exact(4);
    Feed(exact, "ABCD");
    EXPECT_EQ(exact.Text(), "ABCD");
    exact.EchoTyped('E');
    EXPECT_EQ(exact.Text(), "");
}

TEST(TerminalScreen, AFullDisplayHoldsItsTextOnce)
{
    TerminalScreen screen;
    screen.SelectHexa();
    const std::string block(4096, '\x5A');
    while (screen.Text().size() + 4 * block.size() < screen.TextLimit())
        Feed(screen, block);
    const char* storage = screen.Text().data();
    Feed(screen, block);
    EXPECT_EQ(screen.Text().data(), storage) << "the text never moves";
    EXPECT_LE(screen.Text().capacity(), screen.TextLimit() + 64);
}

}  // namespace
