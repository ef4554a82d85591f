#include "terminal/CEditCharAccessible.h"

#include <QScrollBar>

#include <algorithm>
#include <utility>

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

// A few lines of the text on their own, so that the toolkit's search for
// word and line boundaries, which reads all the text it is given, reads
// only those.
class TextExcerpt final : public QAccessibleTextInterface {
public:
    explicit TextExcerpt(QString text) : m_text(std::move(text)) {}

    QString text(int startOffset, int endOffset) const override
    {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(m_text.size()); }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString m_text;
};

}  // namespace

CEditCharAccessible::CEditCharAccessible(CEditChar* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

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

// The caret stands at the end, where the text grows; it does not move.
int CEditCharAccessible::cursorPosition() const { return characterCount(); }

void CEditCharAccessible::setCursorPosition(int) {}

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
    const auto line = static_cast<int>(screen->LineAt(OffsetOf(*screen, startIndex)));
    QScrollBar* down = Box()->verticalScrollBar();
    if (line < down->value() || line >= down->value() + Box()->VisibleLineCount())
        down->setValue(line);
}

QString CEditCharAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

namespace {

// Runs one of the toolkit's boundary searches on the lines around offset.
template <typename Search>
QString AroundOffset(const CEditCharAccessible& box, const TerminalScreen* screen, int offset,
                     QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset, Search search)
{
    const int count = box.characterCount();
    if (offset == -2)
        offset = count;  // the caret
    offset = std::clamp(offset, 0, count);
    if (!screen || boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = count;
        return search(TextExcerpt(box.text(0, count)), offset, startOffset, endOffset);
    }
    const std::size_t line = screen->LineAt(OffsetOf(*screen, offset));
    const std::size_t firstLine = line > 0 ? line - 1 : 0;
    const std::size_t endLine = std::min(line + 2, screen->LineCount());
    const int first = CharacterOf(*screen, screen->LineStart(firstLine));
    const int last = endLine < screen->LineCount() ? CharacterOf(*screen, screen->LineStart(endLine)) : count;
    const QString found = search(TextExcerpt(box.text(first, last)), offset - first, startOffset, endOffset);
    if (*startOffset >= 0)
        *startOffset += first;
    if (*endOffset >= 0)
        *endOffset += first;
    return found;
}

}  // namespace

QString CEditCharAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const
{
    return AroundOffset(*this, Box()->m_screen, offset, boundaryType, startOffset, endOffset,
                        [boundaryType](const TextExcerpt& excerpt, int at, int* start, int* end) {
                            return excerpt.textBeforeOffset(at, boundaryType, start, end);
                        });
}

QString CEditCharAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    return AroundOffset(*this, Box()->m_screen, offset, boundaryType, startOffset, endOffset,
                        [boundaryType](const TextExcerpt& excerpt, int at, int* start, int* end) {
                            return excerpt.textAfterOffset(at, boundaryType, start, end);
                        });
}

QString CEditCharAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                          int* endOffset) const
{
    return AroundOffset(*this, Box()->m_screen, offset, boundaryType, startOffset, endOffset,
                        [boundaryType](const TextExcerpt& excerpt, int at, int* start, int* end) {
                            return excerpt.textAtOffset(at, boundaryType, start, end);
                        });
}
