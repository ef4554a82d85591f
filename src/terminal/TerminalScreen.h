#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Display modes of the terminal page.
enum : int { TERM_MODE_ASCII = 0, TERM_MODE_HEXA = 1 };

namespace nm::terminal {

// The widget that shows the terminal text. It mirrors every change the
// screen makes; line breaks arrive as "\r\n".
class IScreenView {
public:
    virtual ~IScreenView() = default;
    virtual void AppendText(std::string_view text) = 0;
    virtual void RemoveLastChar() = 0;
    virtual void ClearText() = 0;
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
// line breaks), so that it can be written out unchanged.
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

    bool LastLineHasChar() const;

private:
    // Text that would pass the limit empties the display, is itself lost,
    // and the view hears of it.
    void Append(std::string_view text);
    void Backspace();

    IScreenView* m_view = nullptr;
    std::size_t m_textLimit;
    std::string m_text;
    std::string m_pending;
    int m_nDisplayMode = TERM_MODE_ASCII;
    int m_nHexColumn = 0;
};

}  // namespace nm::terminal
