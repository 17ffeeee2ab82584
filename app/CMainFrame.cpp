/*
 * Builds the main window around the URL list and its side panel, and carries work between them as
 * posted messages. A request reaches event(), then OnMessage(), which shows a text and posts the
 * matching run message to the view; the view's report returns the same way, and the frame shows
 * the count and posts the panel an enable message. During a run a timer tells the view how many
 * check slots are free, worked out from the last count it reported. The parts are built in order:
 * the status bar connects to the view, the menu to the list pane and the side bar.
 */
#include "app/CMainFrame.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "app/CSandelDoc.h"
#include "app/CSandelView.h"
#include "app/check_settings_dialog.h"
#include "app/from_page_import.h"
#include "app/list_pane.h"
#include "evidence/judge.h"
#include "list/export.h"
#include "list/row_kinds.h"
#include "list/url_list_proxy.h"
#include "panel/CPanelBar.h"
#include "panel/CRunPanelDlg.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/posted_message.h"
#include "render/rendered_page.h"

namespace {
// Pane 0 shows this at start and again whenever a menu prompt ends.
const QString kIdleText = QStringLiteral("就绪");
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_doc(new CSandelDoc) {
    setWindowTitle(QStringLiteral("Tarnwell"));
    setAccessibleName(QStringLiteral("Tarnwell"));
    setMainWindow(this);
    auto* pane = new ListPane(this);
    // Must be set before buildStatusBar(), which connects to the view's signals and to its shown
    // rows.
    m_view = pane->view();
    setCentralWidget(pane);
    buildStatusBar();
    setDockOptions(AnimatedDocks | AllowNestedDocks);
    m_sideBar = new CPanelBar(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_sideBar);
    // Comes last because the menu connects to the list pane and to m_sideBar; both must exist by
    // now.
    buildMenu();
}

CMainFrame::~CMainFrame() {
    // Tearing the window down hides the bar, whose visibility signal must not reach a half-destroyed frame.
    m_sideBar->disconnect(this);
    // The document is not a QObject and has no parent, so nothing else frees it.
    delete m_doc;
}

// Null once the view has been destroyed, because m_view is a QPointer; the handlers in this class
// test it before use for the same reason.
CSandelView* CMainFrame::activeView() const { return m_view.data(); }

// The cast holds because the constructor makes a ListPane the central widget. Setting another kind
// of widget there would break it without a compile error.
ListPane* CMainFrame::listPane() const { return static_cast<ListPane*>(centralWidget()); }

void CMainFrame::placeSideBar() { resizeDocks({m_sideBar}, {CPanelBar::kDefaultWidth}, Qt::Horizontal); }

void CMainFrame::buildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction* fromPage = file->addAction(QStringLiteral("从我的页面导入伙伴(&P)..."), this, [this] {
        // An import replaces the rows, so it is refused while the run timer is active, that is
        // from startRun() to endRun().
        if (runTimerActive()) return Dialogs::message(this, QStringLiteral("正在检查，请在检查结束后再导入。"));
        if (m_view) importPartnersFromPage(this, m_view);
    });
    fromPage->setObjectName(QStringLiteral("importFromPage"));
    fromPage->setStatusTip(QStringLiteral("读取你的友情链接页，把它链接到的网站导入为伙伴"));
    QAction* report = file->addAction(QStringLiteral("导出报告(&R)..."), this, &CMainFrame::OnExportReport);
    report->setStatusTip(QStringLiteral("把每一行的检查结果和链接证据导出为 CSV 报告"));
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("退出(&X)"), this, &QWidget::close);
    exit->setStatusTip(QStringLiteral("退出应用程序"));

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    QAction* statusBarAction = view->addAction(QStringLiteral("状态栏(&S)"));
    statusBarAction->setCheckable(true);
    statusBarAction->setChecked(true);
    statusBarAction->setStatusTip(QStringLiteral("显示或隐藏状态栏"));
    connect(statusBarAction, &QAction::toggled, statusBar(), &QWidget::setVisible);

    QAction* find = view->addAction(QStringLiteral("查找(&F)"), listPane(), &ListPane::OnFind);
    find->setShortcut(QKeySequence::Find);
    find->setStatusTip(QStringLiteral("在列表中查找网址，按检查结果筛选行"));
    QAction* recheck = view->addAction(QStringLiteral("重新检查失败项(&R)"), this, &CMainFrame::OnRecheckFailed);
    recheck->setStatusTip(QStringLiteral("清除检查失败的结果，重新检查这些网址"));
    buildRenderMenu(view);
    buildJudgeMenu(view);
    QAction* settings = view->addAction(QStringLiteral("检查设置(&C)..."));
    settings->setStatusTip(QStringLiteral("设置每个站点同时检查数、User-Agent 和检查历史保留天数"));
    connect(settings, &QAction::triggered, this, [this] {
        auto* dialog = new CheckSettingsDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    m_sideBarAction = view->addAction(QStringLiteral("侧边拦(&L)"));
    m_sideBarAction->setCheckable(true);
    m_sideBarAction->setChecked(true);
    // Uses triggered, not toggled: the handler below calls setChecked(), which emits toggled but
    // not triggered, so following the bar's state cannot switch the bar again.
    connect(m_sideBarAction, &QAction::triggered, this, &CMainFrame::OnViewSideBar);
    // The check mark follows the bar, also when its own close button hides it.
    connect(m_sideBar, &QDockWidget::visibilityChanged, this,
            [this] { m_sideBarAction->setChecked(!m_sideBar->isHidden()); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    QAction* about = help->addAction(QStringLiteral("关于(&A)..."), this, &CMainFrame::OnAppAbout);
    about->setStatusTip(QStringLiteral("显示程序信息，版本号和版权"));
}

// The choice goes straight into the run settings. The view reads the mode as each result is
// written, so a change made during a run holds for the results that follow.
void CMainFrame::buildRenderMenu(QMenu* view) {
    QMenu* render = view->addMenu(QStringLiteral("渲染脚本后再查"));
    render->setStatusTip(QStringLiteral("在无界面浏览器中运行页面的脚本，按渲染后的页面判定"));
    auto* group = new QActionGroup(render);
    const std::pair<RenderMode, const char*> choices[] = {
        {RenderMode::Never, "从不"}, {RenderMode::Missing, "仅未找到链接的页面"}, {RenderMode::Always, "所有页面"}};
    // A stored name that matches no mode falls back to Never, so one entry is checked in any case.
    const RenderMode current = renderModeFromName(runSettings().renderMode).value_or(RenderMode::Never);
    for (const auto& [mode, label] : choices) {
        QAction* action = render->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        action->setChecked(mode == current);
        // An action group is exclusive by default: checking one mode unchecks the other two.
        group->addAction(action);
        connect(action, &QAction::triggered, this, [mode] { runSettings().renderMode = renderModeName(mode); });
    }
}

// Works like the render menu. The view reads the judge again each time it prepares the checker, so
// a change applies to checks handed out after it, not to those already started.
void CMainFrame::buildJudgeMenu(QMenu* view) {
    QMenu* judge = view->addMenu(QStringLiteral("判定方式"));
    judge->setStatusTip(QStringLiteral("有效性按原文搜索我的网址，或按页面上指向我的网址的链接判定"));
    auto* group = new QActionGroup(judge);
    const std::pair<Judge, const char*> choices[] = {{Judge::Text, "原文搜索 (默认)"}, {Judge::Link, "页面链接"}};
    const Judge current = judgeFromName(runSettings().judge);
    for (const auto& [mode, label] : choices) {
        QAction* action = judge->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        action->setChecked(mode == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [mode] { runSettings().judge = judgeName(mode); });
    }
}

void CMainFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    // One width, 30 average characters, is shared by the progress bar and panes 1 and 2, so their
    // changing numbers do not shift the layout.
    const int width = bar->fontMetrics().averageCharWidth() * 30;
    m_progress = new QProgressBar(bar);
    m_progress->setAccessibleName(QStringLiteral("查询进度"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->setFixedWidth(width);
    m_progress->hide();
    bar->addPermanentWidget(m_progress);
    // Shown only when the history fails: the panes keep their own texts.
    m_historyNotice = new QLabel(bar);
    m_historyNotice->setObjectName(QStringLiteral("historyNotice"));
    m_historyNotice->setAccessibleDescription(QStringLiteral("检查历史"));
    m_historyNotice->hide();
    bar->addPermanentWidget(m_historyNotice);
    // Nothing in this class hides the notice again: after the first history problem it stays, and
    // a later problem replaces its text.
    connect(m_view, &CSandelView::historyProblem, this, [this](const QString& text) {
        m_historyNotice->setText(text);
        m_historyNotice->setToolTip(text);
        m_historyNotice->show();
    });
    // Shown while any row's byte search disagrees with its page's links: the panes keep their own texts.
    m_searchNotice = new QLabel(bar);
    m_searchNotice->setObjectName(QStringLiteral("searchNotice"));
    m_searchNotice->setAccessibleDescription(QStringLiteral("原文搜索与页面链接"));
    m_searchNotice->setToolTip(QStringLiteral("这些行的有效性与页面上的链接不一致；查找栏的“原文不一致”可只显示它们"));
    m_searchNotice->hide();
    bar->addPermanentWidget(m_searchNotice);
    // The count is taken afresh from the proxy on each signal, so the notice goes away by itself
    // when the last disagreeing row is gone.
    connect(m_view->shownRows(), &UrlListProxy::countsChanged, this, [this] {
        const int rows = m_view->shownRows()->count(RowKind::SearchDiffers);
        m_searchNotice->setText(QString::fromStdString(searchDisagreementLine(rows)));
        m_searchNotice->setVisible(rows > 0);
    });
    const char* purposes[] = {"状态", "线程", "网址个数"};
    for (int i = 0; i < 3; ++i) {
        m_panes[i] = new QLabel(bar);
        // A name would replace the text for a screen reader, and the text is every outcome the window
        // reports: the label keeps its text as its name and says its purpose in the description.
        m_panes[i]->setAccessibleDescription(QString::fromUtf8(purposes[i]));
        m_panes[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) {
            m_panes[i]->setText(kIdleText);
            // Stretch 1 gives pane 0 the room the permanent widgets on the right leave over; it
            // holds the long texts.
            bar->addWidget(m_panes[i], 1);
        } else {
            m_panes[i]->setFixedWidth(width);
            m_panes[i]->setFrameShape(QFrame::Panel);
            m_panes[i]->setFrameShadow(QFrame::Sunken);
            bar->addPermanentWidget(m_panes[i]);
        }
    }
}

// Paints at once instead of waiting for the event loop, so a text such as the one for reading the
// list is on screen before the step it announces keeps the loop busy. The index must be 0 to 2; it
// is not checked.
void CMainFrame::setPane(int index, const QString& text) {
    m_panes[index]->setText(text);
    m_panes[index]->repaint();
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == PostedMessage::eventType()) {
        const auto* m = static_cast<PostedMessage*>(e);
        OnMessage(m->message, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == QEvent::StatusTip) {
        // Menu prompts go to pane 0; leaving the menu shows the idle text, as the prompt replaced
        // whatever stood there.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        setPane(0, tip.isEmpty() ? kIdleText : tip);
        // Returning here keeps the event from QMainWindow, which would show the tip as a temporary
        // status bar message and cover pane 0 with it.
        return true;
    }
    return QMainWindow::event(e);
}

bool CMainFrame::postToView(int message, int wParam, int lParam) {
    if (!m_view) return false;
    postMessage(m_view, message, wParam, lParam);
    return true;
}

// The meaning of wParam and lParam depends on the message. Reports carry their count in lParam:
// rows loaded, checks in flight, lines exported or rows removed.
void CMainFrame::OnMessage(int message, int wParam, int lParam) {
    QObject* panel = panelWindow();
    switch (message) {
        case UM_IMPORT_REQUEST:
            if (m_view) setPane(0, QStringLiteral("正在读取网址..."));
            postToView(UM_IMPORT_RUN, 0, 0);
            break;
        // Also arrives after a purge or a removal of duplicates, not only after an import, so pane
        // 2 follows every change in the number of rows.
        case UM_LIST_LOADED:
            setPane(0, QStringLiteral("加载网址列表结束。"));
            setPane(2, QStringLiteral("网址个数: %1").arg(lParam));
            setPane(1, QStringLiteral("线程: 0"));
            postMessage(panel, UM_IMPORT_ENABLE, 0, 1);
            break;
        case UM_RUN_START:
            startRun();
            break;
        case UM_RUN_FINISHED:
            endRun(QStringLiteral("执行完毕"));
            break;
        case UM_RUN_STOP:
            endRun(QStringLiteral("用户取消了查询。"));
            break;
        case UM_THREADS_CHANGED:
            // Kept for two later uses: OnTimer() subtracts it from the thread count, and
            // closeEvent() asks before closing while it is above zero.
            m_reportedChecks = lParam;
            // Changes with every check: painted with the next frame, not at once. A paint per check
            // took half the run's CPU on a long list on the engine, and the event loop with it.
            m_panes[1]->setText(QStringLiteral("线程: %1").arg(lParam));
            updateProgress();
            break;
        case UM_EXPORT_REQUEST:
            if (m_view) setPane(0, QStringLiteral("正在导出网址..."));
            // The export kind travels to the view in lParam and comes back in wParam of
            // UM_EXPORT_DONE, where lParam is the number of lines.
            postToView(UM_EXPORT_RUN, 0, lParam);
            break;
        case UM_EXPORT_DONE: {
            const QString kindWord = wParam == EXPORT_VALID     ? QStringLiteral("有效")
                                     : wParam == EXPORT_INVALID ? QStringLiteral("无效")
                                                                : QString();
            setPane(0, QStringLiteral("共导出了 %1 个%2网址。").arg(lParam).arg(kindWord));
            postMessage(panel, UM_EXPORT_ENABLE, wParam, 1);
            break;
        }
        case UM_PURGE_REQUEST:
            if (m_view) setPane(0, QStringLiteral("正在删除无效网址..."));
            postToView(UM_PURGE_RUN, 0, 0);
            break;
        case UM_PURGE_DONE:
            setPane(0, QStringLiteral("共清理了 %1 个无效网址。").arg(lParam));
            postMessage(panel, UM_PURGE_ENABLE, 0, 1);
            break;
        case UM_DEDUPE_REQUEST:
            if (m_view) setPane(0, QStringLiteral("正在清理重复网址..."));
            postToView(UM_DEDUPE, 0, 0);
            break;
        case UM_DEDUPE:  // addressed to the frame: the view's report
            setPane(0, QStringLiteral("共清理了 %1 个重复网址。").arg(lParam));
            postMessage(panel, UM_DEDUPE_ENABLE, 0, 1);
            break;
        default:
            break;
    }
}

void CMainFrame::startRun() {
    // The first tick comes one period later, after 500 ms, so the view is set to running and the
    // progress bar is ready before any check is handed out.
    m_runTimer.start(kRunPeriodMs, this);
    if (m_view) m_view->setRunning(true);
    setPane(0, QStringLiteral("正在检查..."));
    if (m_view) {
        // The view's count of written results is not reset here, so its value now serves as zero
        // for this run.
        m_progressBase = m_view->resultsWritten();
        // At least 1, because a range of 0 to 0 turns a QProgressBar into a busy indicator.
        m_progress->setRange(0, std::max(1, m_view->pendingRows()));
        m_progress->setValue(0);
        m_progress->show();
    }
}

// Works from totals instead of counting up: with a base of 120 and 135 results written the bar
// shows 15. Updates skipped while the bar is not visible are therefore made good by the next one.
// The cap matters because QProgressBar ignores a value above its maximum.
void CMainFrame::updateProgress() {
    if (m_progress->isVisible() && m_view)
        m_progress->setValue(std::min(m_progress->maximum(), m_view->resultsWritten() - m_progressBase));
}

// Shared by a finished and a cancelled run. Checks in flight may still report afterwards, so
// m_reportedChecks is left alone and goes on following UM_THREADS_CHANGED.
void CMainFrame::endRun(const QString& text) {
    if (m_view) m_view->setRunning(false);
    m_progress->hide();
    m_runTimer.stop();
    setPane(0, text);
    postMessage(panelWindow(), UM_RUN_ENDED, 0, 1);
}

void CMainFrame::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_runTimer.timerId())
        OnTimer();
    else
        QMainWindow::timerEvent(e);
}

// Sends the free slots: with 20 threads set and 17 checks reported in flight, the view is told 3.
// The thread count is read at each tick, so a change takes effect during the run.
void CMainFrame::OnTimer() { postToView(UM_RUN_TICK, 0, runSettings().threadCount - m_reportedChecks); }

void CMainFrame::closeEvent(QCloseEvent* e) {
    // Asks by the checks in flight, not by the run timer, since checks can outlast a run that was
    // stopped. The exit menu item closes the window and so passes through here too.
    if (m_reportedChecks > 0 && !Dialogs::confirm(this, QStringLiteral("还有正在运行的线程。确定要退出吗？"))) {
        e->ignore();
        return;
    }
    e->accept();
}

void CMainFrame::OnExportReport() {
    if (!m_view) return;
    const int rows = m_view->ExportReport();
    // A negative count means the dialog was cancelled or the export failed; the view has shown its
    // own message for a failure, so pane 0 keeps its text.
    if (rows >= 0) setPane(0, QStringLiteral("共导出了 %1 行报告。").arg(rows));
}

// Decides by the bar's own state, not by the check mark, which follows through visibilityChanged.
void CMainFrame::OnViewSideBar() { m_sideBar->setVisible(m_sideBar->isHidden()); }

void CMainFrame::OnAppAbout() {
    Dialogs::about(this, QStringLiteral("关于 Tarnwell"),
                   QStringLiteral("<h3>Tarnwell</h3>"
                                  "<p>友情链接检查工具：逐行访问对方网站，检查对方页面是否仍链接到你的网址，"
                                  "以及链接旁是否带有 nofollow。</p>"
                                  "<p>检查程序 Ostrel 随 Tarnwell 一同提供，每行启动一个检查进程。</p>"));
}

void CMainFrame::OnRecheckFailed() {
    // With nothing cleared there is nothing to check again, so no run starts.
    if (!m_view || m_view->ClearFailed() == 0) return;
    // The run is started through the panel; the frame's own startRun() follows only when
    // UM_RUN_START arrives.
    m_sideBar->panel()->startRun();
}
