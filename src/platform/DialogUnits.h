#pragma once
#include <QRect>

class QDialog;
class QFont;
class QGroupBox;
class QString;
class QWidget;

namespace nm::platform {

// Converts dialog-template units into pixels for a dialog's font: a
// vertical unit is an eighth of the font's height, a horizontal unit a
// quarter of four sevenths of that height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    // Places a child at a template rectangle.
    void Place(QWidget* widget, int x, int y, int width, int height) const;
    // Places a group box at a template rectangle and draws it as templates
    // expect (GroupFrameStyle): its top line through the title, so that the
    // controls the template puts under the title lie inside the frame.
    void PlaceGroup(QGroupBox* box, int x, int y, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

// Gives a popup dialog its template's frame: the identifier, the caption, a
// fixed-size frame with caption, system menu and close box, the font
// (family, points) and the size in the font's dialog units, which it returns.
DialogUnits SetUpDialogFrame(QDialog* dialog, const char* id, const QString& caption, const char* fontFamily,
                             int pointSize, int width, int height);

}  // namespace nm::platform
