#include "platform/DialogUnits.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QWidget>

#include "platform/GroupFrameStyle.h"

namespace nm::platform {

DialogUnits::DialogUnits(const QFont& font)
{
    // Templates were laid out for a font whose characters are half as wide as
    // they are high and wider than a proportional font's average; the
    // horizontal unit follows the height so that texts keep their room.
    const QFontMetrics metrics(font);
    m_baseY = metrics.height();
    m_baseX = (m_baseY * 4 + 6) / 7;
    if (m_baseY <= 0) {
        m_baseX = 8;
        m_baseY = 16;
    }
}

int DialogUnits::X(int units) const { return (units * m_baseX + 2) / 4; }

int DialogUnits::Y(int units) const { return (units * m_baseY + 4) / 8; }

QRect DialogUnits::Rect(int x, int y, int width, int height) const
{
    return QRect(X(x), Y(y), X(width), Y(height));
}

void DialogUnits::Place(QWidget* widget, int x, int y, int width, int height) const
{
    widget->setGeometry(Rect(x, y, width, height));
}

void DialogUnits::PlaceGroup(QGroupBox* box, int x, int y, int width, int height) const
{
    box->setStyle(GroupFrameStyle::Instance());
    Place(box, x, y, width, height);
}

DialogUnits SetUpDialogFrame(QDialog* dialog, const char* id, const QString& caption, const char* fontFamily,
                             int pointSize, int width, int height)
{
    dialog->setObjectName(QString::fromLatin1(id));
    dialog->setWindowTitle(caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QString::fromLatin1(fontFamily));
    font.setPointSize(pointSize);
    dialog->setFont(font);
    const DialogUnits du(dialog->font());
    dialog->setFixedSize(du.X(width), du.Y(height));
    return du;
}

}  // namespace nm::platform
