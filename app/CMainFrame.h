#pragma once

#include <QBasicTimer>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>

class QMenu;

class CPanelBar;
class CSandelDoc;
class CSandelView;
class ListPane;
class QLabel;
class QProgressBar;

// The main frame: the hub of the posted messages. It turns the panel's requests into run messages
// for the view, shows every progress and result text, drives the run timer and asks before closing
// while checks are in flight.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Clears the failed rows' results and starts a run over them ("重新检查失败项").
    void OnRecheckFailed();
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    CSandelView* activeView() const;
    ListPane* listPane() const;
    CPanelBar* sideBar() const { return m_sideBar; }
    // Gives the docked side bar its starting width; call once the frame is laid out.
    void placeSideBar();
    QLabel* pane(int index) const { return m_panes[index]; }
    QLabel* historyNotice() const { return m_historyNotice; }
    std::int32_t reportedChecks() const { return m_reportedChecks; }
    bool runTimerActive() const { return m_runTimer.isActive(); }
    QAction* sideBarAction() const { return m_sideBarAction; }
    QProgressBar* progressBar() const { return m_progress; }

    static constexpr int kRunTimerId = 1;
    static constexpr int kRunPeriodMs = 500;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnMessage(int message, int wParam, int lParam);
    void OnTimer();
    void OnViewSideBar();
    void OnAppAbout();

    void OnExportReport();
    void setPane(int index, const QString& text);
    bool postToView(int message, int wParam, int lParam);
    void buildMenu();
    void buildRenderMenu(QMenu* view);
    void buildJudgeMenu(QMenu* view);
    void buildStatusBar();
    void startRun();
    void endRun(const QString& text);
    void updateProgress();

    CSandelDoc* m_doc;
    QPointer<CSandelView> m_view;
    CPanelBar* m_sideBar;
    QLabel* m_panes[3] = {};
    QLabel* m_searchNotice = nullptr;
    QLabel* m_historyNotice = nullptr;
    QAction* m_sideBarAction = nullptr;
    QProgressBar* m_progress = nullptr;
    int m_progressBase = 0;  // results the view had written when the run started
    QBasicTimer m_runTimer;
    std::int32_t m_reportedChecks = 0;
};
