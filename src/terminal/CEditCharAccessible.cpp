#include "terminal/CEditCharAccessible.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

#include "terminal/CEditChar.h"

namespace {

using nm::terminal::TerminalScreen;

// Every line break before a text offset is two bytes of the text and one character.
int CharacterOf(const TerminalScreen& screen, std::size_t offset)
{
    offset = std::min(offset, screen.Text().size());
    return static_cast<int>(offset - screen.LineAt(offset));
}

std::size_t OffsetOf(const TerminalScreen& screen, int character)
{
    const auto wanted = static_cast<std::size_t>(std::max(0, character));
    std::size_t low = 0;
    std::size_t high = screen.LineCount() - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (screen.LineStart(mid) - mid <= wanted)
            low = mid;
        else
            high = mid - 1;
    }
    return std::min(wanted + low, screen.Text().size());
}

}  // namespace

// The toolkit's terminal role: screen readers read the box as a terminal and
// speak what it adds.
CEditCharAccessible::CEditCharAccessible(CEditChar* box) : QAccessibleWidget(box, QAccessible::Terminal) {}

QAccessibleInterface* CEditCharAccessible::Create(const QString& className, QObject* object)
{
    if (className == QLatin1String(CEditChar::staticMetaObject.className()) && object && object->isWidgetType())
        return new CEditCharAccessible(static_cast<CEditChar*>(object));
    return nullptr;
}

CEditChar* CEditCharAccessible::Box() const { return static_cast<CEditChar*>(widget()); }

QAccessible::State CEditCharAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void* CEditCharAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void CEditCharAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const TerminalScreen* screen = Box()->m_screen;
    const auto [first, last] = Box()->Selection();
    if (selectionIndex != 0 || !screen || first == last)
        return;
    *startOffset = CharacterOf(*screen, first);
    *endOffset = CharacterOf(*screen, last);
}

int CEditCharAccessible::selectionCount() const
{
    const auto [first, last] = Box()->Selection();
    return first == last ? 0 : 1;
}

void CEditCharAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void CEditCharAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        Box()->Select(Box()->m_cursor, Box()->m_cursor);
}

void CEditCharAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    const TerminalScreen* screen = Box()->m_screen;
    if (selectionIndex != 0 || !screen)
        return;
    Box()->Select(OffsetOf(*screen, startOffset), OffsetOf(*screen, endOffset));
}

int CEditCharAccessible::cursorPosition() const
{
    const TerminalScreen* screen = Box()->m_screen;
    return screen ? CharacterOf(*screen, Box()->m_caret) : 0;
}

void CEditCharAccessible::setCursorPosition(int position)
{
    if (const TerminalScreen* screen = Box()->m_screen)
        Box()->MoveCaret(OffsetOf(*screen, position));
}

QString CEditCharAccessible::text(int startOffset, int endOffset) const
{
    const TerminalScreen* screen = Box()->m_screen;
    if (!screen || endOffset <= startOffset)
        return {};
    return Box()->ShownText(OffsetOf(*screen, startOffset), OffsetOf(*screen, endOffset));
}

int CEditCharAccessible::characterCount() const
{
    const TerminalScreen* screen = Box()->m_screen;
    return screen ? static_cast<int>(screen->Text().size() - (screen->LineCount() - 1)) : 0;
}

QRect CEditCharAccessible::characterRect(int offset) const
{
    const TerminalScreen* screen = Box()->m_screen;
    if (!screen || offset < 0 || offset >= characterCount())
        return {};
    const QRect cell = Box()->CellRect(OffsetOf(*screen, offset));
    return QRect(Box()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

int CEditCharAccessible::offsetAtPoint(const QPoint& point) const
{
    const TerminalScreen* screen = Box()->m_screen;
    const QPoint inBox = Box()->viewport()->mapFromGlobal(point);
    if (!screen || !Box()->viewport()->rect().contains(inBox))
        return -1;
    return CharacterOf(*screen, Box()->OffsetAt(inBox, true));
}

void CEditCharAccessible::scrollToSubstring(int startIndex, int)
{
    const TerminalScreen* screen = Box()->m_screen;
    if (!screen)
        return;
    Box()->ShowLine(screen->LineAt(OffsetOf(*screen, startIndex)));
}

QString CEditCharAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

namespace {

// A stretch of the text in characters, [start, end); start -1: none.
struct Piece {
    int start = -1;
    int end = -1;
};

enum class Side { Before, At, After };

// Every character is a piece; at the end of the text there is none.
Piece CharacterPiece(Side side, int offset, int count)
{
    const int at = side == Side::Before ? offset - 1 : side == Side::After ? offset + 1 : offset;
    return at >= 0 && at < count ? Piece{at, at + 1} : Piece{};
}

// The characters of a line with its line break; the last line (empty after
// a break) runs to the end.
Piece LineSpan(const TerminalScreen& screen, std::size_t line, int count)
{
    const auto startOf = [&](std::size_t index) { return static_cast<int>(screen.LineStart(index) - index); };
    return {startOf(line), line + 1 < screen.LineCount() ? startOf(line + 1) : count};
}

// A line reads as pieces of kLinePiece characters from its start, its last
// piece with its line break: the piece of a line that an offset falls in, or
// at the end of the text the piece that ends there.
Piece PieceOf(const Piece& line, int offset)
{
    constexpr int kPiece = CEditCharAccessible::kLinePiece;
    const int last = line.end > line.start ? (line.end - line.start - 1) / kPiece : 0;
    const int start = line.start + std::min((offset - line.start) / kPiece, last) * kPiece;
    return {start, std::min(start + kPiece, line.end)};
}

// The piece of a line at an offset, and the pieces either side of it, in its
// line or the lines before and after it (start -1: none). What these cost
// does not grow with the line.
struct LinePieces {
    Piece before;
    Piece at;
    Piece after;
};

LinePieces PiecesAround(const TerminalScreen& screen, int offset, int count)
{
    constexpr int kPiece = CEditCharAccessible::kLinePiece;
    const std::size_t line = screen.LineAt(OffsetOf(screen, offset));
    const Piece span = LineSpan(screen, line, count);
    LinePieces pieces;
    pieces.at = PieceOf(span, offset);
    if (pieces.at.start > span.start) {
        pieces.before = {pieces.at.start - kPiece, pieces.at.start};
    } else if (line > 0) {
        const Piece previous = LineSpan(screen, line - 1, count);
        pieces.before = PieceOf(previous, previous.end - 1);
    }
    if (pieces.at.end < span.end) {
        pieces.after = {pieces.at.end, std::min(pieces.at.end + kPiece, span.end)};
    } else if (line + 1 < screen.LineCount()) {
        const Piece next = LineSpan(screen, line + 1, count);
        pieces.after = PieceOf(next, next.start);
    }
    return pieces;
}

// Words and sentences, and the runs between them: the pieces between two
// neighbouring edges, an edge being where an item starts or ends, or an end
// of the text. At the end of the text the piece is the one that ends there.
// The toolkit's default search is not used: at the end of a text, or at a
// start that is no edge, it never returns.
Piece ItemPiece(const QString& text, QTextBoundaryFinder::BoundaryType type, Side side, int offset)
{
    const int size = static_cast<int>(text.size());
    std::vector<int> edges{0};
    QTextBoundaryFinder finder(type, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < size; at = finder.toNextBoundary()) {
        if (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))
            edges.push_back(static_cast<int>(at));
    }
    edges.push_back(size);
    // The first edge after offset.
    const auto next = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), offset) - edges.begin());
    switch (side) {
    case Side::At:
        if (offset == size)
            return {edges[edges.size() - 2], size};
        return {edges[next - 1], edges[next]};
    case Side::Before:
        if (next < 2)
            return {};
        return {edges[next - 2], edges[next - 1]};
    case Side::After:
        if (next + 1 >= edges.size())
            return {};
        return {edges[next], edges[next + 1]};
    }
    return {};
}

// Offsets -1 (the end) and -2 (the caret) are taken as the toolkit's own
// text boxes take them. A line is answered in pieces, and a word or a
// sentence is looked for in the piece of a line at the offset and the pieces
// either side of it only (a word longer than a piece may be cut at their
// edge), so that a query costs a few pieces, however long the text or its
// lines. Only the whole text, asked for as such, costs the whole text.
QString Around(const CEditCharAccessible& box, const TerminalScreen* screen, Side where, int offset,
               QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset)
{
    *startOffset = *endOffset = -1;
    const int count = box.characterCount();
    if (offset == -2)
        offset = box.cursorPosition();
    else if (offset == -1)
        offset = count;
    if (!screen || count == 0 || offset < 0 || offset > count)
        return {};

    Piece piece;
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        piece = CharacterPiece(where, offset, count);
        break;
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        const LinePieces pieces = PiecesAround(*screen, offset, count);
        piece = where == Side::Before ? pieces.before : where == Side::After ? pieces.after : pieces.at;
        break;
    }
    case QAccessible::NoBoundary:
        if (where == Side::At)
            piece = {0, count};
        break;
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        const LinePieces pieces = PiecesAround(*screen, offset, count);
        const int first = pieces.before.start >= 0 ? pieces.before.start : pieces.at.start;
        const int last = pieces.after.start >= 0 ? pieces.after.end : pieces.at.end;
        const auto type = boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                    : QTextBoundaryFinder::Sentence;
        piece = ItemPiece(box.text(first, last), type, where, offset - first);
        if (piece.start >= 0) {
            piece.start += first;
            piece.end += first;
        }
        break;
    }
    }
    if (piece.start < 0)
        return {};
    *startOffset = piece.start;
    *endOffset = piece.end;
    return box.text(piece.start, piece.end);
}

}  // namespace

QString CEditCharAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const
{
    return Around(*this, Box()->m_screen, Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString CEditCharAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    return Around(*this, Box()->m_screen, Side::After, offset, boundaryType, startOffset, endOffset);
}

QString CEditCharAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                          int* endOffset) const
{
    return Around(*this, Box()->m_screen, Side::At, offset, boundaryType, startOffset, endOffset);
}
