#pragma once
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QRawFont>
#include <QTimer>

#include <array>
#include <cstddef>
#include <string_view>

#include "terminal/TerminalScreen.h"

class QKeyEvent;
class QPainter;

// The terminal's read-only text box. It draws the visible lines straight
// from the page's screen, which holds the only copy of the text, so that a
// full display costs the text itself and an emptied one is emptied at once.
// The text can be selected with the mouse (or all of it with Ctrl+A) and
// copied; typed keys reach it after the page has taken them and change
// nothing. Text is only ever added at the end. The caret stands at the end
// and follows the text as it grows, until Home, End, Ctrl+Home, Ctrl+End,
// Page Up or Page Down (or a screen reader) put it elsewhere; there it stays,
// and the box shows it, until it is put back at the end, a character is
// typed, or the text is cleared (which leaves it at the end).
//
// A module may send a few hundred batches a second; the box follows the text
// at most once a frame, however many changes came in between, and not at all
// while nothing changes. Its scroll bars follow every kScrollBarIntervalMs at
// most: each of their moves is an event for assistive technology.
class CEditChar : public QAbstractScrollArea, public nm::terminal::IScreenView {
    Q_OBJECT
public:
    explicit CEditChar(QWidget* parent = nullptr);

    // The screen to show; it must outlive the box or be replaced first.
    void SetScreen(const nm::terminal::TerminalScreen* screen);

    // Shortest time between two refreshes of the box: about one frame.
    static constexpr int kRefreshIntervalMs = 16;
    // Shortest time between two moves of the scroll bars while the text
    // keeps growing: each move is an event for assistive technology, which
    // a screen reader handles with dozens of questions back to the program.
    // Following the end, the bars look the same from move to move.
    static constexpr int kScrollBarIntervalMs = 2000;
    // Changed text is told to assistive technology once it has rested this
    // long, and while it keeps changing at most once an interval: a screen
    // reader handles each announcement on its own, with questions back to
    // the box, and falls behind one a frame.
    static constexpr int kAnnounceRestMs = 100;
    static constexpr int kAnnounceIntervalMs = 1000;
    // The longest removal told to assistive technology with its length (in
    // blanks, as the removed text is gone); a longer one is a clear.
    static constexpr int kLongestToldRemoval = 65536;
    // A change of the text is waiting to be shown or told, or the scroll
    // bars are waiting to be brought up to it.
    bool RefreshPending() const { return m_refresh.isActive(); }

    // Puts the caret at the end of the text, where it follows the text.
    void CaretToEnd();

    void ScreenChanged() override;
    void TextLimitReached() override;

    // What a byte's cell shows: control bytes take their cell blank.
    static QChar Cell(unsigned char byte);

    // The shown lines joined with '\n', one character a byte.
    QString toPlainText() const;
    QString SelectedText() const;
    void SelectAll();
    void Copy() const;
    // The line at the top of the box and how many whole lines it shows.
    int FirstVisibleLine() const;
    int VisibleLineCount() const;

signals:
    // The box is full: its text was dropped.
    void maxText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class CEditCharAccessible;

    // Brings the scroll bars and the view up to the text and has it drawn.
    void Refresh();
    // Tells assistive technology how the text changed since it was last told.
    void Announce();
    // The characters that the bytes [first, last) of the text show as: a
    // cell each, and one '\n' for a CR LF line break.
    QString ShownText(std::size_t first, std::size_t last) const;
    void UpdateMetrics();
    // Draws bytes as character cells from a baseline point, in the pen's colour.
    void DrawCells(QPainter& painter, const QPointF& origin, std::string_view bytes) const;
    void UpdateScrollBars();
    // The first line shown and the pixels scrolled across, at their largest.
    int MaxTop() const;
    int MaxLeft() const;
    // Scrolls the view so that the end of the text, or the caret, is in it;
    // the scroll bars are left as they are.
    void ShowEnd();
    void ShowCaret();
    // Keeps the view on the end while the caret follows it, else where it
    // is as far as the text reaches; KeepView brings the scroll bars along.
    void FitView();
    void KeepView();
    // Shows a column of a line across, scrolling as little as the view allows.
    void ShowColumn(std::size_t column);
    // Scrolls the view so that a line is in it, and the scroll bars with it.
    void ShowLine(std::size_t line);
    // Brings the scroll bars up to the text and to the view.
    void SyncScrollBars();
    // Moves the caret to a text offset, scrolls it into view and tells
    // assistive technology.
    void MoveCaret(std::size_t offset);
    // Home, End, Page Up and Page Down, alone or (the first two) with Ctrl:
    // true when the key moved the caret.
    bool CaretKey(const QKeyEvent& event);
    // The text offset of the cell boundary nearest to a viewport point, or
    // of the cell under it.
    std::size_t OffsetAt(const QPoint& point, bool cellUnder = false) const;
    // The viewport rectangle of the character cell at a text offset.
    QRect CellRect(std::size_t offset) const;
    // Selects [anchor, cursor) of the text, either way round.
    void Select(std::size_t anchor, std::size_t cursor);
    // The selection as [first, last) offsets within the text.
    std::pair<std::size_t, std::size_t> Selection() const;

    const nm::terminal::TerminalScreen* m_screen = nullptr;
    qreal m_charWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;
    // The glyph of each byte's cell in the box's font (0: the font has
    // none), so that lines are drawn without shaping their text.
    QRawFont m_rawFont;
    std::array<quint32, 256> m_glyphs{};
    std::size_t m_anchor = 0;
    std::size_t m_cursor = 0;
    // The caret's text offset; it follows the end while it stands there.
    std::size_t m_caret = 0;
    bool m_caretFollows = true;
    // The view: the first line shown and the pixels scrolled across. The
    // scroll bars are brought up to it at most every kScrollBarIntervalMs
    // while the box follows the text, at once when the user moves it.
    int m_top = 0;
    int m_left = 0;
    QTimer m_refresh;
    // The refresh waiting is for the scroll bars and the announcement alone.
    bool m_refreshBarsOnly = false;
    QElapsedTimer m_sinceRefresh;
    QElapsedTimer m_sinceBarsMoved;
    // The text changed since assistive technology was last told.
    bool m_announcePending = false;
    QElapsedTimer m_sinceAnnounced;
    QElapsedTimer m_sinceChanged;
    // The characters assistive technology was last told of, and how many
    // bytes at the start of the text have stayed as they were since: the
    // text only ever changes at its end.
    int m_announcedCount = 0;
    std::size_t m_keptBytes = 0;
};
