#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <map>
#include <string>
#include <vector>

#include "MainDialogFixture.h"
#include "app/CMainTap.h"
#include "firmware/CRemoteListCtrl.h"
#include "firmware/CRemote_configuration.h"
#include "terminal/CEditChar.h"
#include "terminal/CTerminalDlg.h"

namespace {

// What a screen reader is told of a control: its name and the texts of the
// labels it is labelled by.
struct Announced {
    std::string name;
    std::vector<std::string> labels;
};

Announced AnnouncedOf(QAccessibleInterface* iface)
{
    Announced announced{iface->text(QAccessible::Name).toStdString(), {}};
    for (const auto& relation : iface->relations(QAccessible::Label))
        announced.labels.push_back(relation.first->text(QAccessible::Name).toStdString());
    return announced;
}

std::string Describe(const QObject* object)
{
    const std::string name = object->objectName().toStdString();
    return object->metaObject()->className() + (name.empty() ? std::string() : " " + name)
        + (object->parent() ? " in " + Describe(object->parent()) : std::string());
}

// Every control shown that takes the focus, as the accessibility tree has
// it: a static text that can be selected is no control.
void CollectControls(QAccessibleInterface* iface, std::map<QObject*, Announced>& controls)
{
    if (!iface || iface->state().invisible)
        return;
    const auto* widget = qobject_cast<const QWidget*>(iface->object());
    if (widget && widget->focusPolicy() != Qt::NoFocus && iface->role() != QAccessible::StaticText)
        controls[iface->object()] = AnnouncedOf(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        CollectControls(iface->child(i), controls);
}

class AccessibleNames : public nm::test::MainDialogFixture {
protected:
    // The controls of the dialog with the page of that tab shown.
    std::map<QObject*, Announced> ControlsOnTab(int tab)
    {
        dialog->m_tab->SetCurSel(tab);
        QCoreApplication::processEvents();
        std::map<QObject*, Announced> controls;
        CollectControls(QAccessible::queryAccessibleInterface(dialog.get()), controls);
        return controls;
    }
};

// A control is named by the label before it, as it shows (colon included);
// a control without one by what stands for it: its group's title, its tab.
// A combo box's own name is its text here (labels reach a screen reader as
// a relation), so its label is checked as a relation and as the name of
// its edit line.
TEST_F(AccessibleNames, EveryControlOfTheDialogAndItsPagesHasTheNameOfItsLabel)
{
    CTavrixDlg& d = *dialog;
    const std::vector<std::pair<QComboBox*, std::string>> combos = {
        {d.m_comboSerialLine, "Serial line"}, {d.m_comboBaudRate, "Baud rate"}, {d.m_comboDataBits, "Data bits"},
        {d.m_comboParity, "Parity"},          {d.m_comboStopBits, "Stop bits"}, {d.m_comboFlowControl, "Flow control"}};
    constexpr int kEveryTab = -1;
    struct Expected {
        int tab;
        QObject* control;
        std::string name;
        std::vector<std::string> labels;
    };
    std::vector<Expected> expected = {
        {kEveryTab, d.m_menuButton, "Menu", {}},
        {1, d.m_tab->m_pFirmwarePage->m_editFirmwarePath, "File location:", {"File location:"}},
        {1, d.m_tab->m_pFirmwarePage->m_remoteList, "Remote Device Update", {}},
        {2, d.m_tab->m_pTerminalPage->m_edit, "Terminal", {}},
    };
    for (const auto& [combo, label] : combos)
        expected.push_back({kEveryTab, combo->lineEdit(), label, {}});

    // The Configuration page (tab 0) is left out: its value boxes take the
    // name of the setting chosen.
    for (const int tab : {1, 2}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        const auto controls = ControlsOnTab(tab);
        for (const auto& [control, announced] : controls)
            EXPECT_NE(announced.name, "") << Describe(control);
        for (const auto& [combo, label] : combos) {
            ASSERT_TRUE(controls.count(combo)) << label;
            EXPECT_EQ(controls.at(combo).labels, std::vector<std::string>{label});
        }
        for (const Expected& e : expected) {
            if (e.tab != tab && e.tab != kEveryTab)
                continue;
            ASSERT_TRUE(controls.count(e.control)) << Describe(e.control) << " is not among the controls";
            EXPECT_EQ(controls.at(e.control).name, e.name) << Describe(e.control);
            EXPECT_EQ(controls.at(e.control).labels, e.labels) << Describe(e.control);
        }
    }
}

}  // namespace
