#include "app/list_pane.h"

#include <QVBoxLayout>

#include "app/CSandelView.h"
#include "app/find_bar.h"

ListPane::ListPane(QWidget* parent) : QWidget(parent) {
    m_view = new CSandelView(this);
    m_findBar = new FindBar(m_view->shownRows(), this);
    m_findBar->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_findBar);
    layout->addWidget(m_view, 1);
    // Leaving the bar goes back to the list, where the keys were before.
    connect(m_findBar, &FindBar::closed, this, [this] {
        if (isVisible()) m_view->setFocus(Qt::OtherFocusReason);
    });
    setFocusProxy(m_view);
}

void ListPane::OnFind() { m_findBar->open(); }
