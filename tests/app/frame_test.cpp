/*
 * Drives a real CMainFrame with button clicks and posted messages, then looks at its panes,
 * buttons, run timer and the messages a spy recorded. The frame, its view and its panel talk
 * through posted messages, so a test first acts, then calls drainPosted or processUntil, and only
 * then looks. Pane 0 holds the status text, pane 1 the checks in flight and pane 2 the number of
 * URLs.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusTipEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <memory>

#include "app/CMainFrame.h"
#include "list/export.h"
#include "platform/messages.h"
#include "app/CSandelView.h"
#include "panel/CPanelBar.h"
#include "panel/CRunPanelDlg.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "run/active_checks.h"
#include "tests/support/message_spy.h"

namespace {

class FrameTest : public ::testing::Test {
protected:
    // Each test gets a fresh, visible frame; visibility matters to the tests that hide the side
    // bar or close the window. The spy is attached last, so `seen` holds nothing delivered before
    // that.
    void SetUp() override {
        frame = std::make_unique<CMainFrame>();
        frame->show();
        spy.watch(frame.get());
        spy.watch(frame->activeView());
        spy.watch(panel());
    }
    CRunPanelDlg* panel() { return frame->sideBar()->panel(); }
    // The cast is unchecked: `id` must belong to a push button.
    QPushButton* button(int id) { return static_cast<QPushButton*>(panel()->control(id)); }
    QString pane(int i) { return frame->pane(i)->text(); }
    // The spy keeps the messages of all three watched objects in one list, so the receiver is
    // compared too. The order of arrival is kept.
    std::vector<SeenMessage> to(QObject* who, int message) {
        std::vector<SeenMessage> out;
        for (const auto& m : spy.seen)
            if (m.to == who && m.message == message) out.push_back(m);
        return out;
    }

    // Members are destroyed in reverse order, so the spy goes while the frame still stands.
    std::unique_ptr<CMainFrame> frame;
    MessageSpy spy;
};

TEST_F(FrameTest, WindowHasItsTitleMenusPanesAndDockedSideBar) {
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Tarnwell"));
    QStringList menus;
    for (QAction* a : frame->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"文件(&F)", "查看(&V)", "帮助(&H)"}));
    EXPECT_EQ(frame->sideBarAction()->text(), QStringLiteral("侧边拦(&L)"));
    EXPECT_EQ(frame->sideBar()->windowTitle(), QStringLiteral("侧边栏"));
    EXPECT_EQ(frame->dockWidgetArea(frame->sideBar()), Qt::LeftDockWidgetArea);
    // Thirty average characters of the status bar's own font, so the expected width follows
    // whatever font the machine has.
    const int paneWidth = frame->statusBar()->fontMetrics().averageCharWidth() * 30;
    EXPECT_EQ(frame->pane(1)->width(), paneWidth);
    EXPECT_EQ(frame->pane(2)->width(), paneWidth);
    EXPECT_TRUE(pane(1).isEmpty());
    EXPECT_TRUE(pane(2).isEmpty());
}

TEST_F(FrameTest, SideBarItemShowsAndHidesTheBarWithItsCheckMark) {
    QAction* item = frame->sideBarAction();
    EXPECT_TRUE(item->isChecked());
    // Typed before the bar is hidden and read again after it is back: hiding must keep the panel's
    // controls and what they hold.
    static_cast<QLineEdit*>(panel()->control(1017))->setText("kept.example");
    item->trigger();
    EXPECT_TRUE(frame->sideBar()->isHidden());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(frame->sideBar()->isHidden());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(static_cast<QLineEdit*>(panel()->control(1017))->text(), QStringLiteral("kept.example"));
    frame->sideBar()->close();  // the bar's own close button hides it
    EXPECT_TRUE(frame->sideBar()->isHidden());
    EXPECT_FALSE(item->isChecked());
}

// Removing from an empty list gives a count of 0 and still goes the whole way: the button is
// disabled, the count is shown and the button comes back.
TEST_F(FrameTest, RemovalCountWinsOverTheListLoadedText) {
    struct Row {
        int button;
        int enable;
        const char* text;
    } rows[] = {
        {1013, UM_DEDUPE_ENABLE, "共清理了 0 个重复网址。"},
        {1012, UM_PURGE_ENABLE, "共清理了 0 个无效网址。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Cleared for each row, so the counts of exactly one below belong to this click alone.
        spy.seen.clear();
        button(row.button)->click();
        EXPECT_FALSE(button(row.button)->isEnabled());
        ASSERT_TRUE(processUntil([&] { return button(row.button)->isEnabled(); }));
        // The button may come back while other messages are still queued. Only once they are
        // handled does pane 0 show which text was written last.
        drainPosted();
        EXPECT_EQ(pane(0), QString::fromUtf8(row.text));
        EXPECT_EQ(pane(2), QStringLiteral("网址个数: 0"));
        EXPECT_EQ(pane(1), QStringLiteral("线程: 0"));
        EXPECT_EQ(to(panel(), row.enable).size(), 1u);
        EXPECT_EQ(to(panel(), UM_IMPORT_ENABLE).size(), 1u);
    }
    // The removal request addressed to the view never reaches the frame's handler.
    EXPECT_EQ(to(frame.get(), UM_DEDUPE).size(), 0u);
}

TEST_F(FrameTest, ExportTextNamesTheKind) {
    struct Row {
        int kind;
        const char* text;
    } rows[] = {{EXPORT_ALL, "共导出了 4 个网址。"},
                {EXPORT_VALID, "共导出了 4 个有效网址。"},
                {EXPORT_INVALID, "共导出了 4 个无效网址。"},
                {EXPORT_URLS, "共导出了 4 个网址。"}};
    for (const Row& row : rows) {
        spy.seen.clear();
        // Posts the end of an export directly, with the kind in wParam and the count in lParam, so
        // no file is written.
        postMessage(frame.get(), UM_EXPORT_DONE, row.kind, 4);
        drainPosted();
        EXPECT_EQ(pane(0), QString::fromUtf8(row.text));
        auto enables = to(panel(), UM_EXPORT_ENABLE);
        ASSERT_EQ(enables.size(), 1u);
        // The kind must reach the panel unchanged, since one message serves all export buttons.
        EXPECT_EQ(enables[0].wParam, row.kind);
    }
}

TEST_F(FrameTest, CancelledExportReenablesItsButton) {
    button(1006)->click();  // empty list: no dialog, a count of 0
    ASSERT_TRUE(processUntil([&] { return button(1006)->isEnabled(); }));
    EXPECT_EQ(pane(0), QStringLiteral("共导出了 0 个有效网址。"));
}

// What a screen reader is served: each pane's current text as its name, its purpose beside it.
TEST_F(FrameTest, StatusPanesReadTheirCurrentTextToAssistiveTechnology) {
    // A pane without an accessible interface gives a marker text, so the comparison fails readably
    // instead of using a null pointer.
    auto served = [&](int i, QAccessible::Text what) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(frame->pane(i));
        return face ? face->text(what) : QStringLiteral("<no interface>");
    };
    static_cast<QLineEdit*>(panel()->control(1015))->setText("5");
    button(1003)->click();
    drainPosted();
    postMessage(frame.get(), UM_THREADS_CHANGED, 0, 3);
    drainPosted();
    const char* purposes[] = {"状态", "线程", "网址个数"};
    const char* texts[] = {"正在检查...", "线程: 3", ""};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(served(i, QAccessible::Name), QString::fromUtf8(texts[i]));
        EXPECT_EQ(served(i, QAccessible::Description), QString::fromUtf8(purposes[i]));
    }
    // The same button starts and stops a run; this second click is the stop.
    button(1003)->click();
    drainPosted();
    EXPECT_EQ(served(0, QAccessible::Name), QStringLiteral("用户取消了查询。"));
    postMessage(frame.get(), UM_THREADS_CHANGED, 0, 0);
    drainPosted();
}

TEST_F(FrameTest, RunStartTicksWithFreeSlotsAndStopEnds) {
    static_cast<QLineEdit*>(panel()->control(1015))->setText("5");
    button(1003)->click();
    drainPosted();
    EXPECT_EQ(pane(0), QStringLiteral("正在检查..."));
    EXPECT_TRUE(frame->runTimerActive());
    postMessage(frame.get(), UM_THREADS_CHANGED, 0, 3);
    drainPosted();
    EXPECT_EQ(pane(1), QStringLiteral("线程: 3"));
    EXPECT_EQ(frame->reportedChecks(), 3);
    spy.swallow = true;  // keep the view from dispatching: only the tick's arithmetic is looked at
    ASSERT_TRUE(processUntil([&] { return !to(frame->activeView(), UM_RUN_TICK).empty(); }, 3000));
    // The tick carries the free slots: 5 allowed less 3 reported in flight leaves 2.
    EXPECT_EQ(to(frame->activeView(), UM_RUN_TICK)[0].lParam, 2);
    spy.swallow = false;

    button(1003)->click();
    drainPosted();
    EXPECT_FALSE(frame->runTimerActive());
    EXPECT_EQ(pane(0), QStringLiteral("用户取消了查询。"));
    EXPECT_EQ(to(panel(), UM_RUN_ENDED).size(), 1u);
    EXPECT_EQ(button(1003)->text(), QStringLiteral("开始查询"));
    postMessage(frame.get(), UM_THREADS_CHANGED, 0, 0);
    drainPosted();
}

TEST_F(FrameTest, EmptyListRunFinishesOnItsFirstTick) {
    static_cast<QLineEdit*>(panel()->control(1015))->setText("2");
    button(1003)->click();
    drainPosted();
    // Asserted first, because the wait below would pass at once if the timer had never started.
    ASSERT_TRUE(frame->runTimerActive());
    ASSERT_TRUE(processUntil([&] { return !frame->runTimerActive(); }, 3000));
    drainPosted();
    EXPECT_EQ(pane(0), QStringLiteral("执行完毕"));
    EXPECT_EQ(button(1003)->text(), QStringLiteral("开始查询"));
    EXPECT_FALSE(panel()->running());
}

TEST_F(FrameTest, CloseAsksOnlyWhileChecksAreReported) {
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(Dialogs::testing::shownTexts().isEmpty());

    // A second frame is needed because the first has just been closed. The spy does not watch this
    // one, and the test does not need it to.
    frame = std::make_unique<CMainFrame>();
    frame->show();
    postMessage(frame.get(), UM_THREADS_CHANGED, 0, 2);
    drainPosted();
    // The answer is queued before close(), which asks its question while it runs.
    Dialogs::testing::queueConfirm(false);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(Dialogs::testing::shownTexts(), QStringList{QStringLiteral("还有正在运行的线程。确定要退出吗？")});
    Dialogs::testing::queueConfirm(true);
    EXPECT_TRUE(frame->close());
}

TEST_F(FrameTest, RequestsAreDroppedWithoutAnActiveView) {
    // With the view gone, a request has no one to go to; the frame must drop it without touching
    // the status text.
    delete frame->activeView();
    const QString before = pane(0);
    postMessage(frame.get(), UM_IMPORT_REQUEST, 0, 0);
    postMessage(frame.get(), UM_PURGE_REQUEST, 0, 0);
    drainPosted();
    EXPECT_EQ(pane(0), before);
}

TEST_F(FrameTest, MenuPromptsShowInPaneZeroAndTheIdleTextAfter) {
    QStatusTipEvent tip(QStringLiteral("退出应用程序"));
    QApplication::sendEvent(frame.get(), &tip);
    EXPECT_EQ(pane(0), QStringLiteral("退出应用程序"));
    // An empty tip is what ends a prompt, and it brings back the idle text rather than a blank
    // pane.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(frame.get(), &none);
    EXPECT_EQ(pane(0), QStringLiteral("就绪"));
}

}  // namespace

#include <QKeyEvent>

namespace {

TEST_F(FrameTest, EnterAndEscInsideThePanelNeitherCloseNorHideIt) {
    for (int id : {1009, 1015, 1010}) {
        QWidget* target = panel()->control(id);
        // In a QDialog, Enter can press a default button and Escape closes the dialog. A docked
        // panel must do neither, so each key is sent to each of the three controls.
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
    }
    // Anything a key press had set off through posted messages must have happened before the
    // checks below.
    drainPosted();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(frame->sideBar()->isVisible());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(button(1010)->isEnabled()) << "Enter on the import button's neighbours presses nothing";
}

}  // namespace
