/*
 * Holds a tab row above five page widgets built on the module session, all of which share one
 * rectangle under the row. The owner adds the tabs and then calls CreatePages, which lays the
 * pages out. Selection and click reports leave through two signals, and the event filter swallows
 * the row's wheel events.
 */
#include "app/CMainTap.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTabBar>

#include "app/CPlaceholderPages.h"
#include "config/CConfigurationDlg.h"
#include "firmware/CRemote_configuration.h"
#include "terminal/CTerminalDlg.h"

// The pages are children of this widget and have no geometry until LayoutPages places them.
CMainTap::CMainTap(nm::link::ModuleSession& session, nm::firmware::IFirmwareHost& firmwareHost, QWidget* parent)
    : QWidget(parent), m_tabBar(new QTabBar(this))
{
    setObjectName(QStringLiteral("IDC_TAB"));
    m_tabBar->setObjectName(QStringLiteral("IDC_TAB_ROW"));
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    // The filter lets eventFilter see the row's wheel and mouse release events before the row
    // handles them.
    m_tabBar->installEventFilter(this);
    // currentChanged fires for both mouse and keyboard changes. The index is dropped, so receivers
    // read GetCurSel.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int) { emit selectionChanged(); });

    m_pConfigPage = new CConfigurationDlg(session, this);
    m_pFirmwarePage = new CRemote_configuration(session, firmwareHost, this);
    m_pTerminalPage = new CTerminalDlg(session, this);
    m_pNetworkPage = new CNetworkDlg(this);
    m_pGpioPage = new CGpioDlg(this);
}

CMainTap::~CMainTap() = default;  // the pages are children and go with this widget

void CMainTap::CreatePages()
{
    const QList<QWidget*> pages = {m_pConfigPage, m_pFirmwarePage, m_pTerminalPage, m_pNetworkPage, m_pGpioPage};
    for (QWidget* page : pages)
        page->hide();
    // The pages are hidden first, and LayoutPages then shows only the Configuration page.
    LayoutPages();
}

void CMainTap::LayoutPages()
{
    m_tabBar->setGeometry(0, 0, width(), m_tabBar->sizeHint().height());
    // This needs at least one tab, because tabRect(0) of an empty row is an empty rectangle and
    // the pages would then start at y 1. Example: a widget 400 by 300 whose first tab sits at (2,
    // 0) and is 24 high gives itemBottom 24 and a page rectangle of (2, 25, 397, 274).
    const QRect item = m_tabBar->tabRect(0);
    const int itemBottom = item.y() + item.height();  // exclusive, as the tab row reports it
    const int x = item.left();
    const int y = itemBottom + 1;
    m_pageRect = QRect(x, y, width() - x - 1, height() - itemBottom - 2);

    const QList<QWidget*> pages = {m_pConfigPage, m_pFirmwarePage, m_pTerminalPage, m_pNetworkPage, m_pGpioPage};
    for (QWidget* page : pages) {
        page->setGeometry(m_pageRect);
        // Each page is raised and hidden in turn, and the Configuration page is raised last. That
        // page ends up on top and is the only one shown, whatever tab is current.
        page->raise();
        page->hide();
    }
    m_pConfigPage->raise();
    m_pConfigPage->show();
}

QRect CMainTap::PageRect() const { return m_pageRect; }

int CMainTap::GetCurSel() const { return m_tabBar->currentIndex(); }

void CMainTap::SetCurSel(int index) { m_tabBar->setCurrentIndex(index); }

void CMainTap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts on the tab row's last pixel row, so its top edge runs under the tabs and it
    // reaches down to the widget's bottom.
    const int top = m_tabBar->geometry().bottom() + 1;
    frame.rect = QRect(0, top - 1, width(), height() - top + 1);
    frame.tabBarSize = m_tabBar->sizeHint();
    frame.shape = QTabBar::RoundedNorth;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

bool CMainTap::eventFilter(QObject* watched, QEvent* event)
{
    // Pages change by click or keyboard only: the wheel would change them
    // past the click that switches terminal forwarding.
    if (watched == m_tabBar && event->type() == QEvent::Wheel)
        return true;
    // The click notification comes when the button is released, after a
    // press on another tab has already selected it.
    if (watched == m_tabBar && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && m_tabBar->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint()) >= 0) {
        // Only a release over a tab counts. A release on the empty part of the row gives index -1
        // and emits nothing.
        emit clicked();
    }
    // The base result is returned, so the release still reaches the tab row.
    return QWidget::eventFilter(watched, event);
}
