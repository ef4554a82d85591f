#include "terminal/CEditChar.h"

CEditChar::CEditChar(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Selectable by keyboard as well, so that the caret shows while typing.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
}

void CEditChar::AppendText(std::string_view text)
{
    // One byte is one character; the document keeps a line break as a block
    // boundary, so the CR of each CR LF is left out.
    QString chunk;
    chunk.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        if (c != '\r')
            chunk.append(QChar(static_cast<unsigned char>(c)));
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(chunk);
    ShowEnd();
}

void CEditChar::RemoveLastChar()
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.deletePreviousChar();
    ShowEnd();
}

void CEditChar::ClearText() { document()->clear(); }

void CEditChar::TextLimitReached() { emit maxText(); }

void CEditChar::ShowEnd()
{
    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    ensureCursorVisible();
}
