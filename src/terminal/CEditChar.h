#pragma once
#include <QPlainTextEdit>

#include "terminal/TerminalScreen.h"

// The terminal's read-only text box. It shows what the page's screen holds
// and is changed only at its end, so that a streaming module costs an
// insertion per notification rather than a re-render of the whole text.
// Typed keys reach it after the page has taken them; being read-only, it
// only scrolls and selects.
class CEditChar : public QPlainTextEdit, public nm::terminal::IScreenView {
    Q_OBJECT
public:
    explicit CEditChar(QWidget* parent = nullptr);

    void AppendText(std::string_view text) override;
    void RemoveLastChar() override;
    void ClearText() override;
    void TextLimitReached() override;

signals:
    // The box is full: its text was dropped.
    void maxText();

private:
    void ShowEnd();
};
