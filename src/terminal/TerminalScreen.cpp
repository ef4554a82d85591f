/*
 * Turns received and typed bytes into the stored terminal text and keeps a small line index over
 * it. ShowReceived and EchoTyped build text for the display mode and hand it to Append. Append
 * checks the limit, appends, lets IndexFrom extend the index and tells the view through Changed.
 * The index holds the line count, the start of the last line, one mark every kLinesPerMark lines
 * and the longest line. LineStart, LineAt and Line start from a mark and scan forward with
 * FindBreak.
 */
#include "terminal/TerminalScreen.h"

#include <algorithm>
#include <cstring>

namespace nm::terminal {

namespace {
constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kBS = 0x08;
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

void AppendHexByte(std::string& out, unsigned char byte, int& hexColumn)
{
    // Byte 0xA7 gives 'A', '7', ' '; if it is the eighth byte of a line two blanks follow, and if
    // the sixteenth, a CR LF.
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
    out.push_back(' ');
    ++hexColumn;
    if (hexColumn % 16 == 0)
        out.append("\r\n");
    else if (hexColumn % 8 == 0)
        out.append("  ");
}

TerminalScreen::TerminalScreen(std::size_t textLimit) : m_textLimit(textLimit)
{
    // Room for a full display from the start: the text never moves, and a
    // display that never fills touches only the pages it uses.
    m_text.reserve(textLimit);
}

std::size_t TerminalScreen::FindBreak(std::size_t pos) const
{
    const char* data = m_text.data();
    const std::size_t size = m_text.size();
    // The scan starts past pos, so any LF found lies at pos+1 or later and data[at-1] stays inside
    // the text; a lone LF is stepped over.
    for (std::size_t from = pos + 1; from < size;) {
        const void* lf = std::memchr(data + from, '\n', size - from);
        if (!lf)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        if (data[at - 1] == '\r')
            return at - 1;
        from = at + 1;
    }
    return std::string::npos;
}

std::size_t TerminalScreen::LineStart(std::size_t index) const
{
    if (index >= m_lineCount)
        return m_text.size();
    if (index == m_lineCount - 1)
        return m_lastLineStart;
    std::size_t pos = m_lineMarks[index / kLinesPerMark];
    for (std::size_t n = index % kLinesPerMark; n > 0; --n)
        pos = FindBreak(pos) + 2;
    return pos;
}

std::size_t TerminalScreen::LineAt(std::size_t offset) const
{
    if (offset >= m_lastLineStart)
        return m_lineCount - 1;
    // The last mark at or before offset, then the lines after it.
    const auto mark = std::upper_bound(m_lineMarks.begin(), m_lineMarks.end(), offset) - 1;
    // m_lineMarks[0] is always 0, so upper_bound never returns begin() and the minus one stays in
    // range.
    std::size_t line = static_cast<std::size_t>(mark - m_lineMarks.begin()) * kLinesPerMark;
    for (std::size_t next = FindBreak(*mark) + 2; next <= offset; next = FindBreak(next) + 2)
        ++line;
    return line;
}

std::string_view TerminalScreen::Line(std::size_t index) const
{
    if (index >= m_lineCount)
        return {};
    const std::size_t start = LineStart(index);
    const std::size_t end = index == m_lineCount - 1 ? m_text.size() : FindBreak(start);
    return std::string_view(m_text).substr(start, end - start);
}

void TerminalScreen::IndexFrom(std::size_t oldSize)
{
    // A CR already held pairs with an LF that has just come.
    std::size_t pos = std::max(oldSize > 0 ? oldSize - 1 : 0, m_lastLineStart);
    for (;;) {
        const std::size_t cr = FindBreak(pos);
        if (cr == std::string::npos)
            break;
        m_longestLine = std::max(m_longestLine, cr - m_lastLineStart);
        m_lastLineStart = cr + 2;
        if (m_lineCount % kLinesPerMark == 0)
            m_lineMarks.push_back(m_lastLineStart);
        ++m_lineCount;
        pos = m_lastLineStart;
    }
    // The last line has no CR LF yet, so its length runs from its start to the end of the text.
    m_longestLine = std::max(m_longestLine, m_text.size() - m_lastLineStart);
}

void TerminalScreen::SelectAscii()
{
    m_nDisplayMode = TERM_MODE_ASCII;
    m_nHexColumn = 0;
}

void TerminalScreen::SelectHexa()
{
    m_nDisplayMode = TERM_MODE_HEXA;
    if (LastLineHasChar())
        Append("\r\n");
}

void TerminalScreen::ShowReceived(const unsigned char* bytes, std::size_t count)
{
    m_pending.clear();
    if (m_nDisplayMode == TERM_MODE_HEXA) {
        // Each byte takes three characters, plus two more after every eighth, so four per byte is
        // enough.
        m_pending.reserve(count * 4);
        for (std::size_t i = 0; i < count; ++i)
            AppendHexByte(m_pending, bytes[i], m_nHexColumn);
    } else {
        m_pending.reserve(count + count / 8);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char byte = bytes[i];
            if (byte == kCR)
                continue;
            if (byte == kLF) {
                m_pending.append("\r\n");
            } else if (byte == kBS) {
                // The removal acts on what is shown, so what came before must be shown first.
                Append(m_pending);
                m_pending.clear();
                Backspace();
            } else {
                m_pending.push_back(static_cast<char>(byte));
            }
        }
    }
    Append(m_pending);
    m_pending.clear();
}

void TerminalScreen::EchoTyped(unsigned char ch)
{
    std::string text;
    // In HEXA a typed CR or BS shows as its code, like any other byte.
    if (m_nDisplayMode == TERM_MODE_HEXA) {
        AppendHexByte(text, ch, m_nHexColumn);
    } else if (ch == kCR) {
        text = "\r\n";
    } else if (ch == kBS) {
        Backspace();
        return;
    } else {
        text.push_back(static_cast<char>(ch));
    }
    Append(text);
}

void TerminalScreen::Clear()
{
    // Keeps the storage: a display that filled once will fill again.
    m_text.clear();
    m_lineMarks.assign(1, 0);
    m_lineCount = 1;
    m_lastLineStart = 0;
    m_longestLine = 0;
    Changed();
}

void TerminalScreen::Append(std::string_view text)
{
    if (text.empty())
        return;
    // With 10 bytes left below the limit, an 11-byte text empties the display and is itself not
    // shown.
    if (m_text.size() + text.size() > m_textLimit) {
        Clear();
        if (m_view)
            m_view->TextLimitReached();
        return;
    }
    const std::size_t oldSize = m_text.size();
    m_text.append(text);
    IndexFrom(oldSize);
    Changed();
}

void TerminalScreen::Backspace()
{
    // Only a character of the last line is removed, never a CR LF, so the line index stays valid;
    // m_longestLine is not lowered.
    if (!LastLineHasChar())
        return;
    m_text.pop_back();
    Changed();
}

void TerminalScreen::Changed()
{
    if (m_view)
        m_view->ScreenChanged();
}

}  // namespace nm::terminal
