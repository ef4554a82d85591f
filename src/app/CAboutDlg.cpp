/*
 * Builds a fixed-size modal box showing the application icon, a version line and a short
 * description, all laid out in dialog units of a 10-point font. The single button is the dialog's
 * default and accepts it, so Enter closes the box as well.
 */
#include "app/CAboutDlg.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "platform/DialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IDD_ABOUTBOX"));
    setWindowTitle(QStringLiteral("About Nurani Manager"));
    QFont dialogFont = font();
    dialogFont.setPointSize(10);
    setFont(dialogFont);
    // The units are measured after the font change, so every size and position below scales with
    // the 10-point font.
    nm::platform::DialogUnits du(dialogFont);
    setFixedSize(du.X(235), du.Y(55));

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/nurani-manager.png")).pixmap(du.X(20), du.Y(20)));
    du.Place(icon, 11, 17, 20, 20);
    auto* version = new QLabel(QStringLiteral("Nurani Manager ver 1.0.11"), this);
    version->setObjectName(QStringLiteral("IDC_VERSION_TEXT"));
    version->setTextFormat(Qt::PlainText);
    du.Place(version, 40, 10, 92, 8);
    auto* text = new QLabel(QStringLiteral("Sets up and maintains network modules\nover a serial port."), this);
    text->setTextFormat(Qt::PlainText);
    du.Place(text, 40, 25, 181, 23);
    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    du.Place(ok, 178, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
