#include "panel/CPanelBar.h"

#include <QMainWindow>

#include "panel/CRunPanelDlg.h"

CPanelBar::CPanelBar(QWidget* parent) : QDockWidget(QStringLiteral("侧边栏"), parent), m_panel(new CRunPanelDlg) {
    setObjectName(QStringLiteral("sideBar"));
    setAccessibleName(QStringLiteral("侧边栏"));
    setFeatures(DockWidgetClosable | DockWidgetMovable | DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setWidget(m_panel);
    connect(this, &QDockWidget::dockLocationChanged, this, &CPanelBar::applyMinimumSize);
    connect(this, &QDockWidget::topLevelChanged, this, &CPanelBar::applyMinimumSize);
    applyMinimumSize();
}

// The smallest sizes differ by where the bar stands: a strip across the top or bottom keeps the
// panel's width, a side strip may shrink to a sliver.
void CPanelBar::applyMinimumSize() {
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    const Qt::DockWidgetArea area = frame ? frame->dockWidgetArea(this) : Qt::LeftDockWidgetArea;
    m_panel->setMinimumSize(0, 0);
    if (isFloating())
        setMinimumSize(37, 32);
    else if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea)
        setMinimumSize(kDefaultWidth, 32);
    else
        setMinimumSize(33, 32);
}
