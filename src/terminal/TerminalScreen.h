#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Display modes of the terminal page.
enum : int { TERM_MODE_ASCII = 0, TERM_MODE_HEXA = 1 };

namespace nm::terminal {

// The widget that shows the terminal text. It draws from the screen's own
// text and is told when that changed.
class IScreenView {
public:
    virtual ~IScreenView() = default;
    // The text grew or lost its last character at its end, or was emptied.
    virtual void ScreenChanged() = 0;
    // Text passed the limit and the display was emptied; the box reacts as
    // when it reports being full.
    virtual void TextLimitReached() {}
};

// Appends the hexadecimal text of one byte ("%02X ") and advances the
// column count: a line break after every sixteenth byte, two extra blanks
// after every eighth.
void AppendHexByte(std::string& out, unsigned char byte, int& hexColumn);

// The terminal's text and the rules that turn received and echoed bytes into
// it. The text is kept byte for byte as shown (one byte a character, CR LF
// line breaks), so that it can be written out unchanged; it is the only copy
// of the display, which the view draws line by line.
class TerminalScreen {
public:
    // Enough for a long session, small enough that a widget keeps up with it.
    static constexpr std::size_t kDefaultTextLimit = 4u * 1024u * 1024u;

    explicit TerminalScreen(std::size_t textLimit = kDefaultTextLimit);

    void SetView(IScreenView* view) { m_view = view; }

    int DisplayMode() const { return m_nDisplayMode; }
    int HexColumn() const { return m_nHexColumn; }
    const std::string& Text() const { return m_text; }
    std::size_t TextLimit() const { return m_textLimit; }

    // Lines are what CR LF separates; an empty text is one empty line.
    std::size_t LineCount() const { return m_lineCount; }
    // Where line index begins in Text(), and the line without its CR LF.
    std::size_t LineStart(std::size_t index) const;
    std::string_view Line(std::size_t index) const;
    // The line an offset of Text() falls in (a line's CR LF belongs to it;
    // the end of the text to the last line).
    std::size_t LineAt(std::size_t offset) const;
    // Characters in the longest line shown since the last clear (at least
    // as many as the longest line now held).
    std::size_t LongestLine() const { return m_longestLine; }

    // ASCII resets the column count; HEXA starts a new line when the last
    // one holds anything and keeps the count.
    void SelectAscii();
    void SelectHexa();

    // Received bytes, oldest first. ASCII: CR shows nothing, LF breaks the
    // line, BS removes the last character of the last line.
    void ShowReceived(const unsigned char* bytes, std::size_t count);
    // A typed character shown locally. ASCII: CR breaks the line, BS as
    // above; HEXA: its code, sharing the column count with received bytes.
    void EchoTyped(unsigned char ch);

    // Empties the text; the column count goes on.
    void Clear();

    bool LastLineHasChar() const { return m_text.size() > m_lastLineStart; }

private:
    // Every this many lines the start of a line is noted, so that a line is
    // found by a short scan while the index stays small even for a text of
    // empty lines.
    static constexpr std::size_t kLinesPerMark = 32;

    // Text that would pass the limit empties the display, is itself lost,
    // and the view hears of it.
    void Append(std::string_view text);
    void Backspace();
    void IndexFrom(std::size_t oldSize);
    // The CR of the first CR LF whose CR stands at pos or later.
    std::size_t FindBreak(std::size_t pos) const;
    void Changed();

    IScreenView* m_view = nullptr;
    std::size_t m_textLimit;
    std::string m_text;
    std::vector<std::size_t> m_lineMarks{0};  // start of lines 0, kLinesPerMark, ...
    std::size_t m_lineCount = 1;
    std::size_t m_lastLineStart = 0;
    std::size_t m_longestLine = 0;
    std::string m_pending;
    int m_nDisplayMode = TERM_MODE_ASCII;
    int m_nHexColumn = 0;
};

}  // namespace nm::terminal
