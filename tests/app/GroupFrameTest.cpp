// Controls that a window's template puts inside a group box must lie inside
// the frame as drawn, below the line that runs along the group's top.
#include <QGroupBox>
#include <QImage>
#include <QTabBar>

#include <memory>
#include <sstream>

#include "MainDialogFixture.h"
#include "app/CMainTap.h"
#include "config/CConfigurationDlg.h"
#include "firmware/CFirmwareUpload.h"
#include "firmware/CRemote_configuration.h"
#include "terminal/CTerminalDlg.h"
#include "webupdate/CWebUpdateDlg.h"

using nm::test::MainDialogFixture;

namespace {

// The frame's lines as drawn, in the box's own pixels: from a point inside
// the frame, the first row or column outwards whose colour differs from
// the inside. The upward scan runs near the right edge, away from the title.
QRect DrawnFrame(QGroupBox* box)
{
    const QImage image = box->grab().toImage();
    const int cx = image.width() - 8;
    const int cy = image.height() / 2;
    const auto differs = [&](int x, int y) {
        return std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(cx, cy))) > 8;
    };
    int top = cy, bottom = cy, left = cx, right = cx;
    while (top > 0 && !differs(cx, top))
        --top;
    while (bottom < image.height() - 1 && !differs(cx, bottom))
        ++bottom;
    while (left > 0 && !differs(left, cy))
        --left;
    while (right < image.width() - 1 && !differs(right, cy))
        ++right;
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(box->pos());
}

// Every control whose middle lies in a group box of the window lies
// strictly between the lines of that box's frame.
std::string ControlsCrossingFrames(QWidget* window)
{
    std::ostringstream crossings;
    for (QGroupBox* box : window->findChildren<QGroupBox*>()) {
        const QRect frame = DrawnFrame(box);
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        for (QObject* object : box->parentWidget()->children()) {
            auto* control = qobject_cast<QWidget*>(object);
            if (!control || control == box || qobject_cast<QGroupBox*>(control) || !control->isVisibleTo(box->parentWidget())
                || !box->geometry().contains(control->geometry().center()))
                continue;
            if (!inside.contains(control->geometry())) {
                const QRect g = control->geometry();
                crossings << "\"" << box->title().toStdString() << "\" frame " << frame.x() << "," << frame.y()
                          << " to " << frame.right() << "," << frame.bottom() << " crossed by "
                          << control->metaObject()->className() << " " << control->objectName().toStdString()
                          << " at " << g.x() << "," << g.y() << " to " << g.right() << "," << g.bottom() << "\n";
            }
        }
    }
    return crossings.str();
}

class GroupFrames : public MainDialogFixture {};

TEST_F(GroupFrames, HoldTheControlsOfEveryWindow)
{
    EXPECT_EQ(ControlsCrossingFrames(dialog.get()), "");
    for (int tab = 0; tab < 3; ++tab) {
        dialog->m_tab->SetCurSel(tab);
        dialog->OnTcnSelchangeTab();
    }
    EXPECT_TRUE(dialog->grab().save(QStringLiteral(NM_TEST_OUTPUT_DIR "/main-dialog-terminal.png")));
    EXPECT_TRUE(dialog->m_tab->m_pFirmwarePage->grab().save(QStringLiteral(NM_TEST_OUTPUT_DIR "/firmware-page.png")));
    EXPECT_TRUE(dialog->m_tab->m_pConfigPage->grab().save(
        QStringLiteral(NM_TEST_OUTPUT_DIR "/configuration-page-closed.png")));

    CFirmwareUpload upload(dialog->m_session, dialog.get());
    upload.show();
    EXPECT_EQ(ControlsCrossingFrames(&upload), "");
    EXPECT_TRUE(upload.grab().save(QStringLiteral(NM_TEST_OUTPUT_DIR "/firmware-upload.png")));

    CWebUpdateDlg webUpdate;
    webUpdate.show();
    EXPECT_EQ(ControlsCrossingFrames(&webUpdate), "");
    EXPECT_TRUE(webUpdate.grab().save(QStringLiteral(NM_TEST_OUTPUT_DIR "/web-update.png")));
}

}  // namespace
