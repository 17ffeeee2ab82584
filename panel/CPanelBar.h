#pragma once

#include <QDockWidget>

class CRunPanelDlg;

// The side bar that holds the control panel: docks on any side or floats; its close button hides it.
class CPanelBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CPanelBar(QWidget* parent = nullptr);
    CRunPanelDlg* panel() const { return m_panel; }

    static constexpr int kDefaultWidth = 350;

private:
    void applyMinimumSize();
    CRunPanelDlg* m_panel;
};
