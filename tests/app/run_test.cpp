// Whole check runs in the window: the real Ostrel checks pages of a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <atomic>
#include <memory>

#include "app/CMainFrame.h"
#include "app/CSandelView.h"
#include "app/check_settings_dialog.h"
#include "evidence/evidence.h"
#include "history/history_store.h"
#include "history/sqlite.h"
#include "list/url_list_model.h"
#include "panel/CPanelBar.h"
#include "panel/CRunPanelDlg.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "run/active_checks.h"
#include "tests/support/local_server.h"
#include "tests/support/message_spy.h"
#include "tests/support/test_files.h"

namespace {

const char* kLinked = R"(<html><body><a href="http://www.mysite.example/">mine</a></body></html>)";
const char* kNofollow =
    R"(<html><body><p>friends</p><a href="http://mysite.example/" rel="nofollow">x</a></body></html>)";
const char* kNoLink = "<html><body>nothing to see</body></html>";

// Every run goes once with one Ostrel process a row and once on the built-in engine: the same results,
// counts, Stop and status texts.
class RunInWindow : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        server.page("/linked", kLinked);
        server.page("/nofollow", kNofollow);
        server.page("/nolink", kNoLink);
        server.page("/gone", "gone", 404);
        server.redirect("/moved", "/linked");
        server.get("/flip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(dropped ? kNoLink : kLinked, "text/html");
        });
        server.get("/slow-(.*)", [](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            res.set_content(req.matches[1] == "linked" ? kLinked : kNoLink, "text/html");
        });
        server.start();
        frame = std::make_unique<CMainFrame>();
        frame->show();
        runSettings().checkerPath = OSTREL_PATH;
        runSettings().engineThisSession = GetParam();
    }
    void TearDown() override {
        runSettings().engineThisSession = false;
        runSettings().noRobots = false;
        // Results still in flight must not outlive this test's view into the next one.
        if (frame) processUntil([] { return activeChecks().load() == 0; }, 30000);
    }
    CRunPanelDlg* panel() { return frame->sideBar()->panel(); }
    QPushButton* button(int id) { return static_cast<QPushButton*>(panel()->control(id)); }
    QLineEdit* edit(int id) { return static_cast<QLineEdit*>(panel()->control(id)); }
    QString pane(int i) { return frame->pane(i)->text(); }
    UrlList& rows() { return frame->activeView()->rows(); }
    void importLines(const std::string& lines) {
        writeBytes(dir.file("list.txt"), lines);
        edit(1009)->setText(QString::fromStdString(dir.file("list.txt")));
        edit(1017)->setText("http://WWW.MySite.example");
        button(1010)->click();
        ASSERT_TRUE(processUntil([&] { return button(1010)->isEnabled(); }));
    }
    bool allReported() {
        for (const UrlRow& row : rows().rows)
            if (row.result.empty() || row.result == TEXT_RUNNING) return false;
        return frame->reportedChecks() == 0;
    }

    std::atomic<bool> dropped{false};  // declared before the server whose handler reads it
    LocalServer server;
    TempFolder dir;
    std::unique_ptr<CMainFrame> frame;
};

TEST_P(RunInWindow, WholeListIsCheckedAndTheRunEndsByItself) {
    importLines(server.url("/linked") + "\n" + server.url("/nofollow") + "\n" + server.url("/nolink") + "\n" +
                server.url("/gone") + "\n" + server.url("/moved") + "\nhttp://partner.invalid/page\n");
    edit(1015)->setText("3");
    button(1003)->click();
    EXPECT_EQ(button(1003)->text(), QStringLiteral("停止查询"));
    drainPosted();
    EXPECT_FALSE(frame->progressBar()->isHidden());
    EXPECT_EQ(frame->progressBar()->maximum(), 6);
    ASSERT_TRUE(processUntil([&] { return allReported(); }, 60000));
    ASSERT_TRUE(processUntil([&] { return !panel()->running(); }, 5000));
    const std::vector<std::string> expected = {"OK", "nofollow!", "Not Find!", "访问超时!", "OK", "域名无效!"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows().rows[i].result, expected[i]) << "row " << i;
    EXPECT_EQ(pane(0), QStringLiteral("执行完毕"));
    EXPECT_EQ(pane(1), QStringLiteral("线程: 0"));
    EXPECT_EQ(button(1003)->text(), QStringLiteral("开始查询"));
    EXPECT_TRUE(frame->progressBar()->isHidden());
    EXPECT_EQ(activeChecks().load(), 0);
}

TEST_P(RunInWindow, StopLeavesPendingRowsAndLateResultsStillLand) {
    importLines(server.url("/slow-linked") + "\n" + server.url("/slow-nolink") + "\n" + server.url("/linked") + "\n");
    edit(1015)->setText("2");
    button(1003)->click();
    ASSERT_TRUE(processUntil([&] { return frame->reportedChecks() == 2; }, 5000));
    button(1003)->click();  // Stop
    drainPosted();
    EXPECT_EQ(pane(0), QStringLiteral("用户取消了查询。"));
    EXPECT_EQ(button(1003)->text(), QStringLiteral("开始查询"));
    ASSERT_TRUE(processUntil([&] { return frame->reportedChecks() == 0; }, 30000));
    EXPECT_EQ(rows().rows[0].result, "OK");
    EXPECT_EQ(rows().rows[1].result, "Not Find!");
    EXPECT_EQ(rows().rows[2].result, "") << "never dispatched after Stop";
}

TEST_P(RunInWindow, CleaningDuringARunNeverPutsAResultIntoAnotherRow) {
    // Rows 0 and 1 repeat each other; all three are in flight when the duplicate goes, and row 2
    // moves up into index 1, where row 1's late "Not Find!" would land if results went by index.
    importLines(server.url("/slow-nolink") + "\n" + server.url("/slow-nolink") + "\n" + server.url("/slow-linked") +
                "\n");
    edit(1015)->setText("3");
    button(1003)->click();
    ASSERT_TRUE(processUntil([&] { return frame->reportedChecks() == 3; }, 5000));
    button(1013)->click();  // 清理重复
    ASSERT_TRUE(processUntil([&] { return button(1013)->isEnabled(); }));
    ASSERT_EQ(rows().size(), 2);
    ASSERT_TRUE(processUntil([&] { return allReported(); }, 30000));
    EXPECT_EQ(rows().rows[0].number, "1");
    EXPECT_EQ(rows().rows[0].result, "Not Find!");
    EXPECT_EQ(rows().rows[1].number, "3");
    EXPECT_EQ(rows().rows[1].result, "OK");
    EXPECT_EQ(pane(1), QStringLiteral("线程: 0")) << "the dropped result is still counted down";
}

}  // namespace

namespace {

TEST_P(RunInWindow, ClosingWithChecksInFlightIsClean) {
    importLines(server.url("/slow-linked") + "\n" + server.url("/slow-nolink") + "\n");
    edit(1015)->setText("2");
    button(1003)->click();
    ASSERT_TRUE(processUntil([&] { return frame->reportedChecks() == 2; }, 5000));
    Dialogs::testing::queueConfirm(true);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(Dialogs::testing::shownTexts(), QStringList{QStringLiteral("还有正在运行的线程。确定要退出吗？")});
    frame.reset();  // the windows go while both workers still wait for their checkers
    // The workers finish into a closed channel: nothing is delivered, nothing crashes.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activeChecks().load(), 2) << "no result reached a destroyed view";
    activeChecks() = 0;
}

}  // namespace

namespace {

// Two runs over a page that drops the link in between: the second knows what the history held.
TEST_P(RunInWindow, TheHistoryShowsTheLastCheckAndWhatChanged) {
    const std::string list = server.url("/flip") + "\n" + server.url("/nolink") + "\n";
    const auto runToTheEnd = [&] {
        edit(1015)->setText("2");
        button(1003)->click();
        ASSERT_TRUE(processUntil([&] { return allReported() && !frame->runTimerActive(); }, 60000));
    };
    importLines(list);
    runToTheEnd();
    // The history answers from its own thread, after the run.
    ASSERT_TRUE(processUntil([&] { return !rows().rows[1].change.empty(); }));
    EXPECT_EQ(rows().rows[0].change, "新增");
    EXPECT_EQ(rows().rows[1].change, "新增");

    dropped = true;
    importLines(list);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    ASSERT_TRUE(processUntil([&] { return !rows().rows[0].lastCheck.empty(); }));
    const QAbstractItemModel* model = frame->activeView()->model();
    EXPECT_EQ(model->index(0, COL_LAST_CHECK).data().toString(), QStringLiteral("OK ") + today);
    EXPECT_EQ(model->index(1, COL_LAST_CHECK).data().toString(), QStringLiteral("Not Find! ") + today);
    runToTheEnd();
    ASSERT_TRUE(processUntil([&] { return !rows().rows[0].change.empty(); }));
    EXPECT_EQ(model->index(0, COL_CHANGE).data().toString(), QStringLiteral("丢失"));
    EXPECT_EQ(model->index(1, COL_CHANGE).data().toString(), QString()) << "the same result again";
    // Each recorded check comes back into the row's strip.
    ASSERT_TRUE(processUntil([&] { return rows().rows[0].recent.size() == 2; }));
    EXPECT_EQ(rows().rows[0].recent.back().mark, CheckMark::Missing);
    EXPECT_EQ(model->index(0, COL_RECENT).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("近 2 次: 1 次有效, 1 次无链接"));

    QWidget* dialog = nullptr;
    QObject::connect(frame->activeView(), &CSandelView::historyShown, [&](QWidget* shown) { dialog = shown; });
    frame->activeView()->ShowHistory(0);
    ASSERT_TRUE(processUntil([&] { return dialog != nullptr; }));
    const auto* checks = dialog->findChild<QTableWidget*>(QStringLiteral("checks"));
    ASSERT_NE(checks, nullptr);
    ASSERT_EQ(checks->rowCount(), 2);
    EXPECT_EQ(checks->item(0, 1)->text(), QStringLiteral("Not Find!")) << "newest first";
    EXPECT_EQ(checks->item(1, 1)->text(), QStringLiteral("OK"));
    EXPECT_EQ(checks->item(1, 2)->text(), QStringLiteral("200"));
    const QWidget* chart = dialog->findChild<QWidget*>(QStringLiteral("historyChart"));
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->accessibleDescription().startsWith(QStringLiteral("2 次检查，")));
    EXPECT_TRUE(chart->accessibleDescription().contains(QStringLiteral("1 次有效, 1 次无链接")));
    dialog->close();

    // Both rows failed: the menu item checks them again in a run of its own.
    frame->OnRecheckFailed();
    EXPECT_TRUE(rows().rows[0].result.empty() || rows().rows[0].result == TEXT_RUNNING);
    EXPECT_EQ(button(1003)->text(), QStringLiteral("停止查询"));
    ASSERT_TRUE(processUntil([&] { return allReported() && !frame->runTimerActive(); }, 60000));
    EXPECT_EQ(rows().rows[0].result, TEXT_NOT_FOUND);
    EXPECT_EQ(rows().rows[0].change, "") << "lost already in this session";
}

}  // namespace

namespace {

// A scheduled check holds the history file while the window runs: the window's history waits on a
// thread of its own, the window keeps answering, the run ends as usual, and the failure is told once.
TEST_P(RunInWindow, AHistoryHeldByAnotherWriterNeitherStallsTheWindowNorStopsTheRun) {
    const std::string path = defaultHistoryPath();
    ASSERT_EQ(makeHistoryFolder(path), std::nullopt);
    ASSERT_TRUE(HistoryStore::open(path));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    DatabaseHandle holder(raw);
    ASSERT_EQ(execute(holder.get(), "BEGIN EXCLUSIVE"), "");

    int told = 0;
    QObject::connect(frame->activeView(), &CSandelView::historyProblem, [&] { ++told; });
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    beat.start(20);

    importLines(server.url("/linked") + "\n" + server.url("/nolink") + "\n");
    edit(1015)->setText("2");
    button(1003)->click();
    ASSERT_TRUE(processUntil([&] { return allReported() && !frame->runTimerActive(); }, 60000));
    EXPECT_EQ(rows().rows[0].result, TEXT_OK);
    // The record waits out the other writer's hold, then gives up; the pruning after it as well.
    ASSERT_TRUE(processUntil([&] { return frame->historyNotice()->isVisible(); }, 30000));
    EXPECT_TRUE(frame->historyNotice()->text().startsWith(QStringLiteral("检查历史出错")))
        << frame->historyNotice()->text().toStdString();
    processUntil([] { return false; }, 11000);
    EXPECT_EQ(told, 1);
    EXPECT_LT(longestGap, 1000) << "the window's event loop kept answering";
    EXPECT_EQ(pane(0).isEmpty(), false);
}

}  // namespace

namespace {

// The window reads each partner server's robots.txt in either way of checking: on the engine once a run, with a
// process a row once a row; 查看 → 检查设置... → robots.txt turns it off.
TEST_P(RunInWindow, RobotsTxtClosingAPageIsToldAndCanBeTurnedOff) {
    LocalServer partner;
    partner.page("/robots.txt", "User-agent: *\nDisallow: /closed\n", 200, "text/plain");
    partner.page("/closed", kLinked);
    partner.page("/open", kLinked);
    partner.start();
    const auto robotsRequests = [&] {
        const auto all = partner.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/robots.txt"; });
    };
    const auto runToTheEnd = [&] {
        importLines(partner.url("/closed") + "\n" + partner.url("/open") + "\n");
        edit(1015)->setText("2");
        button(1003)->click();
        ASSERT_TRUE(processUntil([&] { return allReported(); }, 60000));
        ASSERT_TRUE(processUntil([&] { return !panel()->running(); }, 5000));
    };
    const bool engine = GetParam();
    runToTheEnd();
    ASSERT_EQ(rows().size(), 2);
    for (const UrlRow& row : rows().rows) {
        EXPECT_EQ(row.result, "OK") << "robots.txt changes no verdict";
        ASSERT_TRUE(row.evidence);
    }
    EXPECT_EQ(rows().rows[0].evidence->robotsTxt.disallowed, (std::vector<std::string>{"*", "Baiduspider", "Googlebot"}));
    EXPECT_EQ(linkStanding(*rows().rows[0].evidence), STANDING_ROBOTS_TXT);
    EXPECT_EQ(rows().rows[1].evidence->robotsTxt.state, ROBOTS_ALLOWED);
    EXPECT_EQ(robotsRequests(), engine ? 1 : 2);

    CheckSettingsDialog settings(frame.get());
    ASSERT_TRUE(settings.robots()->isChecked());
    settings.robots()->setChecked(false);
    settings.accept();
    runToTheEnd();
    EXPECT_EQ(robotsRequests(), engine ? 1 : 2) << "no more requests for it";
    for (const UrlRow& row : rows().rows) EXPECT_TRUE(row.evidence->robotsTxt.state.empty());
}

INSTANTIATE_TEST_SUITE_P(Checker, RunInWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Engine" : "Ostrel"; });
}  // namespace
