#include "terminal/TerminalScreen.h"

namespace nm::terminal {

namespace {
constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kBS = 0x08;
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

void AppendHexByte(std::string& out, unsigned char byte, int& hexColumn)
{
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
    out.push_back(' ');
    ++hexColumn;
    if (hexColumn % 16 == 0)
        out.append("\r\n");
    else if (hexColumn % 8 == 0)
        out.append("  ");
}

TerminalScreen::TerminalScreen(std::size_t textLimit) : m_textLimit(textLimit) {}

bool TerminalScreen::LastLineHasChar() const
{
    return !m_text.empty() && !(m_text.size() >= 2 && m_text.compare(m_text.size() - 2, 2, "\r\n") == 0);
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
    m_text.clear();
    if (m_view)
        m_view->ClearText();
}

void TerminalScreen::Append(std::string_view text)
{
    if (text.empty())
        return;
    if (m_text.size() + text.size() > m_textLimit) {
        Clear();
        if (m_view)
            m_view->TextLimitReached();
        return;
    }
    m_text.append(text);
    if (m_view)
        m_view->AppendText(text);
}

void TerminalScreen::Backspace()
{
    if (!LastLineHasChar())
        return;
    m_text.pop_back();
    if (m_view)
        m_view->RemoveLastChar();
}

}  // namespace nm::terminal
