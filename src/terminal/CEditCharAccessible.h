#pragma once
#include <QAccessibleWidget>

class CEditChar;

// What assistive technology reads of the terminal box: a terminal's
// read-only, multi-line text with its selection and its caret. Its
// characters are the cells of the box, the lines joined with one '\n'; a
// control byte reads as the blank it shows as.
class CEditCharAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit CEditCharAccessible(CEditChar* box);

    // A line longer than this many characters reads as pieces of it, from the
    // line's start, so that what a query costs does not grow with the line.
    static constexpr int kLinePiece = 4096;

    // For QAccessible::installFactory: the interface of a CEditChar.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    using QAccessibleWidget::text;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    CEditChar* Box() const;
};
