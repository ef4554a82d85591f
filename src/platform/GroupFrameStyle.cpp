/*
 * Lays out and paints non-checkable group boxes with the frame's top line at half the title height
 * and broken by the title, and leaves every other control to the base style. One shared instance
 * wraps a fresh style of the application style's name. subControlRect supplies the frame, label
 * and contents rectangles, and drawComplexControl paints from those same rectangles, so the layout
 * and the painting agree.
 */
#include "platform/GroupFrameStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

#include <algorithm>

namespace nm::platform {

namespace {

GroupFrameStyle* g_instance = nullptr;

// Non-null only for a group box without a check box; a checkable box keeps the base style
// throughout.
const QStyleOptionGroupBox* PlainGroup(QStyle::ComplexControl control, const QStyleOptionComplex* option)
{
    if (control != QStyle::CC_GroupBox)
        return nullptr;
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    return box && !(box->subControls & QStyle::SC_GroupBoxCheckBox) ? box : nullptr;
}

}  // namespace

GroupFrameStyle::GroupFrameStyle(QStyle* base) : QProxyStyle(base) {}

GroupFrameStyle* GroupFrameStyle::Instance()
{
    // Made on first call; the post routine deletes it when the application ends and resets the
    // pointer, so a later call would make a new one.
    if (g_instance == nullptr) {
        // A style of the application's own kind beneath, so that the rest of
        // a group box looks like everything around it.
        g_instance = new GroupFrameStyle(QStyleFactory::create(QApplication::style()->name()));
        qAddPostRoutine([] {
            delete g_instance;
            g_instance = nullptr;
        });
    }
    return g_instance;
}

QRect GroupFrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                      const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = PlainGroup(control, option);
    if (box == nullptr)
        return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect& all = option->rect;
    const int titleHeight = option->fontMetrics.height();
    switch (part) {
    case SC_GroupBoxFrame:
        // The frame starts at half the title height: for a 16-pixel font its top line runs 8
        // pixels down, through the title's middle.
        return all.adjusted(0, titleHeight / 2, 0, 0);
    case SC_GroupBoxLabel: {
        if (box->text.isEmpty())
            return {};
        // The title is indented by half its height and padded by 2 pixels on each side, and its
        // width is clamped between 0 and the box width less both indents. For text 60 wide, a
        // title 16 high and a box 100 wide: indent 8, width 64, limit 84.
        const int indent = titleHeight / 2;
        const int padding = 2;
        const int width = option->fontMetrics.size(Qt::TextShowMnemonic, box->text).width() + 2 * padding;
        return {all.left() + indent, all.top(), std::max(0, std::min(width, all.width() - 2 * indent)), titleHeight};
    }
    case SC_GroupBoxContents:
        // The contents begin below the whole title and keep 2 pixels from the other edges.
        return all.adjusted(2, titleHeight, -2, -2);
    default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void GroupFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = PlainGroup(control, option);
    if (box == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->save();
    // Clipping out the label rectangle leaves the gap in the frame line where the title is drawn.
    if (!label.isEmpty())
        painter->setClipRegion(QRegion(option->rect).subtracted(label));
    // Etched, as a template's group frame.
    qDrawShadeRect(painter, frame, option->palette, true, 1, 0);
    painter->restore();
    if (!label.isEmpty()) {
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
        // The mnemonic underline is hidden when the style does not underline shortcuts; the '&' is
        // still not drawn.
        if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
            flags |= Qt::TextHideMnemonic;
        // Drawn through proxy() so that a style layered above this one still applies; a disabled
        // box gets greyed text.
        proxy()->drawItemText(painter, label, flags, option->palette, option->state & State_Enabled, box->text,
                              QPalette::WindowText);
    }
}

}  // namespace nm::platform
