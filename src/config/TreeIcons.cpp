#include "config/TreeIcons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace nm::config {

namespace {

QPixmap Arrow(const QColor& fill)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(2, 5.5);
    path.lineTo(8, 5.5);
    path.lineTo(8, 2);
    path.lineTo(14.5, 8);
    path.lineTo(8, 14);
    path.lineTo(8, 10.5);
    path.lineTo(2, 10.5);
    path.closeSubpath();
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(fill);
    painter.drawPath(path);
    return pixmap;
}

}  // namespace

QIcon SettingTreeIcon()
{
    // Built once: every new icon would take fresh entries in the pixmap
    // cache when drawn, and the tree is filled again at every Open. It goes
    // with the application, before the pixmaps' back end does.
    static QIcon* icon = nullptr;
    if (icon == nullptr) {
        icon = new QIcon;
        icon->addPixmap(Arrow(QColor(0x1e, 0x5a, 0xe6)), QIcon::Normal);
        icon->addPixmap(Arrow(QColor(0x1e, 0xb4, 0x3c)), QIcon::Selected);
        qAddPostRoutine([] {
            delete icon;
            icon = nullptr;
        });
    }
    return *icon;
}

}  // namespace nm::config
