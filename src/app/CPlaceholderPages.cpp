/*
 * Builds two page widgets of 264 by 208 dialog units, measured in each widget's own font. Each
 * holds only one caption label placed near its middle.
 */
#include "app/CPlaceholderPages.h"

#include <QLabel>

#include "platform/DialogUnits.h"

CNetworkDlg::CNetworkDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_NETWORK"));
    nm::platform::DialogUnits du(font());
    resize(du.X(264), du.Y(208));
    du.Place(new QLabel(QStringLiteral("Network"), this), 144, 96, 29, 9);
}

CGpioDlg::CGpioDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_GPIO"));
    nm::platform::DialogUnits du(font());
    resize(du.X(264), du.Y(208));
    du.Place(new QLabel(QStringLiteral("GPIO"), this), 151, 96, 21, 9);
}
