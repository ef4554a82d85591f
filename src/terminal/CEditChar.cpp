#include "terminal/CEditChar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <array>
#include <cmath>

#include "terminal/CEditCharAccessible.h"

namespace {

constexpr int kMargin = 3;

// The character cell of every byte.
const std::array<QChar, 256>& Cells()
{
    static const std::array<QChar, 256> cells = [] {
        std::array<QChar, 256> all{};
        for (std::size_t byte = 0; byte < all.size(); ++byte)
            all[byte] = CEditChar::Cell(static_cast<unsigned char>(byte));
        return all;
    }();
    return cells;
}

// One byte, one character cell.
QString CellText(std::string_view bytes)
{
    const std::array<QChar, 256>& cells = Cells();
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes)
        *out++ = cells[static_cast<unsigned char>(c)];
    return text;
}

// While the box follows a growing text, its scroll bars' range and value
// keep moving, yet the bars mostly look the same (the slider at its
// smallest, at the end). Changes made while a bar is held are drawn
// once, when it settles, and only when they changed its picture. Its
// signals are held too: the scroll area answers every range change by
// laying out and raising its bars again, which repaints them and all that
// lies beneath; with both bars always shown that layout never changes, and
// the box redraws its text itself.
class FollowingScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    void Hold()
    {
        m_held = true;
        m_signalsWereBlocked = blockSignals(true);
    }
    void Settle()
    {
        blockSignals(m_signalsWereBlocked);
        m_held = false;
        const Look look = Current();
        if (look != m_drawn) {
            m_drawn = look;
            update();
        }
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (m_held && change != SliderOrientationChange)
            return;
        m_drawn = Current();
        QScrollBar::sliderChange(change);
    }

private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };

    Look Current() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }

    bool m_held = false;
    bool m_signalsWereBlocked = false;
    Look m_drawn;
};

}  // namespace

QChar CEditChar::Cell(unsigned char byte)
{
    return (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) ? QChar(u' ') : QChar(byte);
}

CEditChar::CEditChar(QWidget* parent) : QAbstractScrollArea(parent)
{
    static const bool accessible = (QAccessible::installFactory(&CEditCharAccessible::Create), true);
    Q_UNUSED(accessible);
    setVerticalScrollBar(new FollowingScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new FollowingScrollBar(Qt::Horizontal, this));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &CEditChar::Refresh);
    UpdateMetrics();
}

void CEditChar::SetScreen(const nm::terminal::TerminalScreen* screen)
{
    m_screen = screen;
    m_keptBytes = 0;
    ScreenChanged();
}

void CEditChar::UpdateMetrics()
{
    const QFontMetricsF metrics(font());
    m_charWidth = std::max<qreal>(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    m_ascent = static_cast<int>(std::ceil(metrics.ascent()));

    m_rawFont = QRawFont::fromFont(font());
    m_glyphs.fill(0);
    if (m_rawFont.isValid()) {
        std::string bytes(m_glyphs.size(), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i);
        const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(CellText(bytes));
        if (static_cast<std::size_t>(glyphs.size()) == m_glyphs.size())
            std::copy(glyphs.begin(), glyphs.end(), m_glyphs.begin());
    }
}

void CEditChar::DrawCells(QPainter& painter, const QPointF& origin, std::string_view bytes) const
{
    QList<quint32> glyphs;
    glyphs.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const quint32 glyph = m_glyphs[static_cast<unsigned char>(c)];
        if (glyph == 0) {
            // A character the font lacks: the text engine finds another font for it.
            painter.drawText(origin, CellText(bytes));
            return;
        }
        glyphs.append(glyph);
    }
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        positions.append(QPointF(static_cast<qreal>(i) * m_charWidth, 0));
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(origin, run);
}

int CEditChar::VisibleLineCount() const { return std::max(1, viewport()->height() / m_lineHeight); }

int CEditChar::FirstVisibleLine() const { return m_top; }

void CEditChar::UpdateScrollBars()
{
    verticalScrollBar()->setRange(0, MaxTop());
    verticalScrollBar()->setPageStep(VisibleLineCount());
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, MaxLeft());
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(m_charWidth)));
}

int CEditChar::MaxTop() const
{
    const std::size_t lines = m_screen ? m_screen->LineCount() : 1;
    return std::max(0, static_cast<int>(lines) - VisibleLineCount());
}

int CEditChar::MaxLeft() const
{
    // One cell more than the longest line, for the caret after it.
    const std::size_t longest = m_screen ? m_screen->LongestLine() : 0;
    const int width = 2 * kMargin + static_cast<int>(std::ceil((static_cast<qreal>(longest) + 1) * m_charWidth));
    return std::max(0, width - viewport()->width());
}

void CEditChar::ShowColumn(std::size_t column)
{
    const int caret = kMargin + static_cast<int>(std::ceil(static_cast<qreal>(column) * m_charWidth));
    const int cell = static_cast<int>(std::ceil(m_charWidth));
    if (caret < m_left)
        m_left = std::max(0, caret - viewport()->width() / 2);
    else if (caret + cell > m_left + viewport()->width())
        m_left = caret + cell - viewport()->width();
    m_left = std::clamp(m_left, 0, MaxLeft());
}

void CEditChar::ShowEnd()
{
    m_top = MaxTop();
    if (m_screen)
        ShowColumn(m_screen->Line(m_screen->LineCount() - 1).size());
}

void CEditChar::FitView()
{
    if (m_caretFollows) {
        ShowEnd();
    } else {
        m_top = std::min(m_top, MaxTop());
        m_left = std::min(m_left, MaxLeft());
    }
}

void CEditChar::KeepView()
{
    FitView();
    SyncScrollBars();
}

void CEditChar::ShowCaret()
{
    if (!m_screen)
        return;
    const std::size_t line = m_screen->LineAt(m_caret);
    const int rows = VisibleLineCount();
    if (static_cast<int>(line) < m_top)
        m_top = static_cast<int>(line);
    else if (static_cast<int>(line) >= m_top + rows)
        m_top = static_cast<int>(line) - rows + 1;
    m_top = std::clamp(m_top, 0, MaxTop());
    ShowColumn(m_caret - m_screen->LineStart(line));
}

void CEditChar::ShowLine(std::size_t line)
{
    const int rows = VisibleLineCount();
    if (static_cast<int>(line) < m_top || static_cast<int>(line) >= m_top + rows)
        m_top = std::clamp(static_cast<int>(line), 0, MaxTop());
    SyncScrollBars();
    viewport()->update();
}

void CEditChar::SyncScrollBars()
{
    // Held while they move: the box redraws itself, and its view is already
    // where they are put.
    auto* down = static_cast<FollowingScrollBar*>(verticalScrollBar());
    auto* across = static_cast<FollowingScrollBar*>(horizontalScrollBar());
    const int downBefore = down->value();
    const int acrossBefore = across->value();
    down->Hold();
    across->Hold();
    UpdateScrollBars();
    down->setValue(m_top);
    across->setValue(m_left);
    down->Settle();
    across->Settle();
    if (down->value() != downBefore || across->value() != acrossBefore)
        m_sinceBarsMoved.start();
}

void CEditChar::ScreenChanged()
{
    // At once, so that a selection never spans text that came after a clear.
    const std::size_t size = m_screen ? m_screen->Text().size() : 0;
    m_anchor = std::min(m_anchor, size);
    m_cursor = std::min(m_cursor, size);
    m_keptBytes = std::min(m_keptBytes, size);
    // A caret at the end follows it; one that the text no longer reaches
    // (a clear) is put at the end.
    if (m_caretFollows || m_caret >= size) {
        m_caret = size;
        m_caretFollows = true;
    }
    m_announcePending = true;
    m_sinceChanged.start();
    if (m_refresh.isActive() && !m_refreshBarsOnly)
        return;
    m_refreshBarsOnly = false;
    // The first change after a pause shows at once; later ones wait for the
    // rest of the frame.
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kRefreshIntervalMs;
    m_refresh.start(static_cast<int>(std::max<qint64>(0, kRefreshIntervalMs - since)));
}

void CEditChar::Refresh()
{
    const bool barsOnly = m_refreshBarsOnly;
    m_refreshBarsOnly = false;
    if (!barsOnly) {
        m_sinceRefresh.start();
        FitView();
        viewport()->update();
    }
    // The scroll bars move at once after a pause, then at most every
    // interval: each move of a bar is an event for assistive technology,
    // which a screen reader handles on its own.
    const qint64 wait = m_sinceBarsMoved.isValid() ? kScrollBarIntervalMs - m_sinceBarsMoved.elapsed() : 0;
    if (wait <= 0)
        SyncScrollBars();
    // Changed text is told at once after a pause, then once it rests, or
    // after an interval while it keeps coming, all that changed meanwhile
    // in one announcement. A screen reader speaks a piece only while the
    // caret still stands at its end, so a piece told while more follows at
    // once is rarely heard, yet costs as much.
    const qint64 sinceChanged = m_sinceChanged.isValid() ? m_sinceChanged.elapsed() : kAnnounceRestMs;
    const qint64 announceWait = m_sinceAnnounced.isValid() ? kAnnounceIntervalMs - m_sinceAnnounced.elapsed() : 0;
    if (m_announcePending && (announceWait <= 0 || sinceChanged >= kAnnounceRestMs)) {
        m_announcePending = false;
        m_sinceAnnounced.start();
        Announce();
    }
    qint64 next = wait;
    if (m_announcePending) {
        const qint64 due = std::max<qint64>(1, std::min(announceWait, kAnnounceRestMs - sinceChanged));
        next = next > 0 ? std::min(next, due) : due;
    }
    if (next > 0) {
        m_refreshBarsOnly = true;
        m_refresh.start(static_cast<int>(next));
    }
}

void CEditChar::Announce()
{
    const std::size_t size = m_screen ? m_screen->Text().size() : 0;
    const std::size_t kept = std::min(m_keptBytes, size);
    const auto countAt = [this](std::size_t offset) {
        return m_screen ? static_cast<int>(offset - m_screen->LineAt(offset)) : 0;
    };
    const int keptCount = countAt(kept);
    const int removed = m_announcedCount - keptCount;
    m_announcedCount = countAt(size);
    m_keptBytes = size;
    // The texts are built only while a reader listens: for a full display
    // that clears itself they would hold the GUI thread for tens of ms.
    if (!QAccessible::isActive())
        return;
    const QString inserted = ShownText(kept, size);
    // The removed text is gone; like the toolkit's own text boxes, its
    // length is told in blanks. Only a clear removes more than
    // kLongestToldRemoval characters: in blanks, a full display would be a
    // text of millions of characters on its way to every screen reader. The
    // toolkit's update event tells such a change from where it starts, with
    // nothing removed and what came after it (over AT-SPI an insertion of
    // that text at the start, or nothing when nothing came).
    if (removed == 0 && !inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(this, keptCount, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (removed > kLongestToldRemoval) {
        QAccessibleTextUpdateEvent event(this, keptCount, QString(), inserted);
        QAccessible::updateAccessibility(&event);
    } else if (removed > 0 && inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, keptCount, QString(removed, u' '));
        QAccessible::updateAccessibility(&event);
    } else if (removed > 0) {
        QAccessibleTextUpdateEvent event(this, keptCount, QString(removed, u' '), inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void CEditChar::TextLimitReached() { emit maxText(); }

QString CEditChar::ShownText(std::size_t first, std::size_t last) const
{
    if (!m_screen)
        return {};
    const std::string& text = m_screen->Text();
    last = std::min(last, text.size());
    first = std::min(first, last);
    const std::array<QChar, 256>& cells = Cells();
    QString shown(static_cast<qsizetype>(last - first), Qt::Uninitialized);
    QChar* const begin = shown.data();
    QChar* out = begin;
    for (std::size_t i = first; i < last; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r') {
            // Always a line break with the LF after it; an LF alone is a blank cell.
            *out++ = QLatin1Char('\n');
            ++i;
        } else {
            *out++ = cells[byte];
        }
    }
    shown.truncate(out - begin);
    return shown;
}

QString CEditChar::toPlainText() const { return ShownText(0, m_screen ? m_screen->Text().size() : 0); }

std::pair<std::size_t, std::size_t> CEditChar::Selection() const
{
    const std::size_t size = m_screen ? m_screen->Text().size() : 0;
    return {std::min({m_anchor, m_cursor, size}), std::min(std::max(m_anchor, m_cursor), size)};
}

QString CEditChar::SelectedText() const
{
    const auto [first, last] = Selection();
    return ShownText(first, last);
}

void CEditChar::SelectAll() { Select(0, m_screen ? m_screen->Text().size() : 0); }

void CEditChar::Select(std::size_t anchor, std::size_t cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
}

void CEditChar::Copy() const
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

std::size_t CEditChar::OffsetAt(const QPoint& point, bool cellUnder) const
{
    if (!m_screen)
        return 0;
    const int row = std::max(0, point.y()) / m_lineHeight;
    const std::size_t line = std::min(static_cast<std::size_t>(FirstVisibleLine() + row), m_screen->LineCount() - 1);
    const qreal x = point.x() + m_left - kMargin;
    const qreal cells = x / m_charWidth;
    const auto column = static_cast<std::size_t>(std::max<qreal>(0.0, cellUnder ? std::floor(cells) : std::round(cells)));
    return m_screen->LineStart(line) + std::min(column, m_screen->Line(line).size());
}

QRect CEditChar::CellRect(std::size_t offset) const
{
    if (!m_screen)
        return {};
    const std::size_t line = m_screen->LineAt(offset);
    const std::size_t column = offset - m_screen->LineStart(line);
    const int top = (static_cast<int>(line) - FirstVisibleLine()) * m_lineHeight;
    const int left = kMargin - m_left + static_cast<int>(std::floor(column * m_charWidth));
    return QRect(left, top, static_cast<int>(std::ceil(m_charWidth)), m_lineHeight);
}

void CEditChar::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!m_screen)
        return;
    painter.setFont(font());
    const QPalette& colors = palette();
    const auto [selFirst, selLast] = Selection();
    const int left = kMargin - m_left;
    const int visibleColumns = static_cast<int>(viewport()->width() / m_charWidth) + 2;
    const auto firstColumn = static_cast<std::size_t>(std::max(0, static_cast<int>((m_left - kMargin) / m_charWidth)));
    const std::size_t lines = m_screen->LineCount();
    const std::size_t first = static_cast<std::size_t>(FirstVisibleLine());
    const int rows = viewport()->height() / m_lineHeight + 1;

    for (int row = 0; row < rows && first + static_cast<std::size_t>(row) < lines; ++row) {
        const std::size_t index = first + static_cast<std::size_t>(row);
        const std::string_view line = m_screen->Line(index);
        const std::size_t start = m_screen->LineStart(index);
        const int top = row * m_lineHeight;

        QRect selected;
        if (selFirst < selLast && selFirst <= start + line.size() && selLast > start) {
            const std::size_t from = std::max(selFirst, start) - start;
            // A selected line break shows as one more selected cell.
            const std::size_t to = std::min(selLast - start, line.size() + 1);
            selected = QRect(left + static_cast<int>(from * m_charWidth), top,
                             std::max(1, static_cast<int>((to - from) * m_charWidth)), m_lineHeight);
            painter.fillRect(selected, colors.brush(QPalette::Highlight));
        }
        if (firstColumn < line.size()) {
            const std::string_view shown = line.substr(firstColumn, static_cast<std::size_t>(visibleColumns));
            const QPointF origin(left + static_cast<qreal>(firstColumn) * m_charWidth, top + m_ascent);
            painter.setPen(colors.color(QPalette::Text));
            DrawCells(painter, origin, shown);
            if (!selected.isNull()) {
                painter.save();
                painter.setClipRect(selected);
                painter.setPen(colors.color(QPalette::HighlightedText));
                DrawCells(painter, origin, shown);
                painter.restore();
            }
        }
    }

    if (hasFocus()) {
        const std::size_t line = m_screen->LineAt(m_caret);
        if (line >= first && line < first + static_cast<std::size_t>(rows)) {
            const int x = left + static_cast<int>(static_cast<qreal>(m_caret - m_screen->LineStart(line)) * m_charWidth);
            const int top = static_cast<int>(line - first) * m_lineHeight;
            painter.fillRect(QRect(x, top, 2, m_lineHeight), colors.brush(QPalette::Text));
        }
    }
}

void CEditChar::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    KeepView();
}

// The scroll bars were moved, by the user or by the view's owner.
void CEditChar::scrollContentsBy(int, int)
{
    m_top = verticalScrollBar()->value();
    m_left = horizontalScrollBar()->value();
    viewport()->update();
}

void CEditChar::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        KeepView();
        viewport()->update();
    }
}

void CEditChar::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void CEditChar::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void CEditChar::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (CaretKey(*event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

bool CEditChar::CaretKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers == Qt::ControlModifier;
    if (!m_screen || (modifiers != Qt::NoModifier && !control))
        return false;
    const std::size_t line = m_screen->LineAt(m_caret);
    const std::size_t start = m_screen->LineStart(line);
    switch (event.key()) {
    case Qt::Key_Home:
        MoveCaret(control ? 0 : start);
        return true;
    case Qt::Key_End:
        MoveCaret(control ? m_screen->Text().size() : start + m_screen->Line(line).size());
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (control)
            return false;
        // A page up or down, in the same column as far as the line reaches;
        // the view moves with it, so that the caret keeps its row.
        const auto rows = static_cast<std::size_t>(VisibleLineCount());
        const std::size_t target = event.key() == Qt::Key_PageUp ? (line > rows ? line - rows : 0)
                                                                  : std::min(line + rows, m_screen->LineCount() - 1);
        m_top = std::clamp(m_top + static_cast<int>(target) - static_cast<int>(line), 0, MaxTop());
        MoveCaret(m_screen->LineStart(target) + std::min(m_caret - start, m_screen->Line(target).size()));
        return true;
    }
    default:
        return false;
    }
}

void CEditChar::MoveCaret(std::size_t offset)
{
    const std::size_t size = m_screen ? m_screen->Text().size() : 0;
    offset = std::min(offset, size);
    const bool moved = offset != m_caret;
    m_caret = offset;
    m_caretFollows = offset == size;
    ShowCaret();
    SyncScrollBars();
    viewport()->update();
    if (moved && m_screen && QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, static_cast<int>(offset - m_screen->LineAt(offset)));
        QAccessible::updateAccessibility(&event);
    }
}

void CEditChar::CaretToEnd()
{
    if (!m_caretFollows)
        MoveCaret(m_screen ? m_screen->Text().size() : 0);
}

void CEditChar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_cursor = OffsetAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    viewport()->update();
}

void CEditChar::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_cursor = OffsetAt(event->position().toPoint());
    viewport()->update();
}

void CEditChar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"), this, &CEditChar::Copy);
    copy->setEnabled(Selection().first != Selection().second);
    menu.addAction(QStringLiteral("Select All"), this, &CEditChar::SelectAll);
    menu.exec(event->globalPos());
}
