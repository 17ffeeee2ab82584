// 文件 → 从我的页面导入伙伴...: the page is read in the background and the sites chosen become rows.
#include <gtest/gtest.h>

#include <QAction>
#include <QtTest/QTest>
#include <memory>

#include "app/CMainFrame.h"
#include "app/CSandelView.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "tests/support/local_server.h"

namespace {

constexpr int kHangGuardMs = 60000;  // only a guard against a hang

class FromPageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Dialogs::testing::clear();
        // The server's port is known once it runs: the page is made when asked for.
        server.get("/links", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content("<a href=\"/about\">about</a><a href=\"" + local +
                                     "/a\">Friend  A</a>"
                                     "<a href=\"mailto:x@y.example\">m</a><a href=\"" +
                                     local +
                                     "/again\">again</a>"
                                     "<a href=\"http://b.example/\" rel=\"nofollow\">B</a>",
                                 "text/html");
        });
        server.page("/gone", "gone", 404);
        server.start();
        frame = std::make_unique<CMainFrame>();
        frame->show();
        view()->rows().append("1", "http://kept.example/", "http://mysite.example/");
        view()->rowsReplaced();
    }
    void TearDown() override { runSettings() = saved; }
    CSandelView* view() { return frame->activeView(); }
    void importFrom(const std::string& path, std::optional<QList<int>> chosen) {
        Dialogs::testing::queueText(QString::fromStdString(server.url(path)));
        Dialogs::testing::queueChoice(std::move(chosen));
        QAction* action = frame->findChild<QAction*>(QStringLiteral("importFromPage"));
        ASSERT_TRUE(action);
        EXPECT_FALSE(action->text().isEmpty());
        action->trigger();
    }
    std::vector<std::pair<std::string, std::string>> rows() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const UrlRow& row : view()->rows().rows) out.emplace_back(row.partner, row.own);
        return out;
    }

    const RunSettings saved = runSettings();
    LocalServer server;
    const std::string local = "http://friend.example";
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FromPageWindow, TheSitesChosenReplaceTheRowsCheckedForThePagesSite) {
    runSettings().myUrl.clear();
    importFrom("/links", QList<int>{1});
    QTRY_VERIFY_WITH_TIMEOUT(!Dialogs::testing::shownChoices().isEmpty(), kHangGuardMs);
    const QStringList shown = Dialogs::testing::shownChoices().constFirst();
    ASSERT_EQ(shown.size(), 2) << "one a site, the page's own site and mailto: left out";
    EXPECT_TRUE(shown[0].startsWith(QString::fromStdString(local + "/a"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("Friend A"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("http://b.example/"))) << shown[1].toStdString();
    const std::vector<std::pair<std::string, std::string>> expected = {{"http://b.example/", server.baseUrl() + "/"}};
    EXPECT_EQ(rows(), expected);
}

TEST_F(FromPageWindow, ThePanelsOwnUrlIsWhatTheRowsCheckFor) {
    runSettings().withMyUrl = false;
    runSettings().myUrl = "http://www.mysite.example";
    importFrom("/links", QList<int>{0, 1});
    QTRY_COMPARE_WITH_TIMEOUT(view()->rows().size(), 2, kHangGuardMs);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {local + "/a", "http://www.mysite.example"}, {"http://b.example/", "http://www.mysite.example"}};
    EXPECT_EQ(rows(), expected);
}

TEST_F(FromPageWindow, APageThatCannotBeReadIsToldOnceAndImportsNothing) {
    importFrom("/gone", QList<int>{0});
    QTRY_VERIFY_WITH_TIMEOUT(!Dialogs::testing::shownTexts().isEmpty(), kHangGuardMs);
    ASSERT_EQ(Dialogs::testing::shownTexts().size(), 1);
    EXPECT_TRUE(Dialogs::testing::shownTexts().constFirst().contains(QStringLiteral("无法读取页面")));
    EXPECT_TRUE(Dialogs::testing::shownChoices().isEmpty());
    const std::vector<std::pair<std::string, std::string>> kept = {{"http://kept.example/", "http://mysite.example/"}};
    EXPECT_EQ(rows(), kept);
}

TEST_F(FromPageWindow, ACancelledChoiceKeepsTheRows) {
    importFrom("/links", std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!Dialogs::testing::shownChoices().isEmpty(), kHangGuardMs);
    QCoreApplication::processEvents();
    const std::vector<std::pair<std::string, std::string>> kept = {{"http://kept.example/", "http://mysite.example/"}};
    EXPECT_EQ(rows(), kept);
}

}  // namespace
