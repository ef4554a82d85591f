#pragma once
#include <QProxyStyle>

namespace nm::platform {

// Draws a group box as the dialog templates lay it out: the frame's top line
// runs through the middle of the title, which interrupts it, and the
// frame's inside begins below the title. The usual styles draw the line
// below the title instead, where the templates put their first controls.
// Every other control, and a checkable group box, is drawn by the
// application's style.
class GroupFrameStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance, made on first use and gone with the application. GUI thread only.
    static GroupFrameStyle* Instance();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

private:
    explicit GroupFrameStyle(QStyle* base);
};

}  // namespace nm::platform
