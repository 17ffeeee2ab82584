/*
 * Drives the run panel through its control ids and checks what a press or typed text does to four
 * things: the messages that reach the main window, the shared run settings, the dialogs shown and
 * the controls themselves. A RecordingWindow takes the main window's place and keeps the requests
 * in a list, and the tests play the program's answers by posting them back to the panel. Posted
 * messages wait in a queue, so it has to be drained before their effect can be checked.
 * runSettings() outlives the panel, so a test can destroy one panel and see what the next one
 * shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "list/export.h"
#include "platform/messages.h"
#include "corelib/CCore.h"
#include "panel/CRunPanelDlg.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "tests/support/message_spy.h"

namespace {

// The recording window is set as main window before the panel is built and unset only after the
// panel is gone, so the panel has a main window for its whole life.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        setMainWindow(&window);
        panel = std::make_unique<CRunPanelDlg>();
        panel->show();
        panel->activateWindow();
    }
    void TearDown() override {
        panel.reset();
        setMainWindow(nullptr);
    }
    QLineEdit* edit(int id) { return static_cast<QLineEdit*>(panel->control(id)); }
    QPushButton* button(int id) { return static_cast<QPushButton*>(panel->control(id)); }
    QCheckBox* box() { return static_cast<QCheckBox*>(panel->control(1027)); }
    // Drains the queue first, since a message just posted has not reached the window yet. It then
    // filters everything recorded since the last window.seen.clear(), so counts add up over
    // several presses within a test.
    std::vector<SeenMessage> posted(int message) {
        drainPosted();
        std::vector<SeenMessage> out;
        for (const auto& m : window.seen)
            if (m.message == message) out.push_back(m);
        return out;
    }
    // The old panel must be gone before the new one is built: assigning make_unique alone would
    // construct the new panel first, and it would load settings the old one had not saved yet. The
    // new panel is not shown.
    void recreate() {
        panel.reset();
        panel = std::make_unique<CRunPanelDlg>();
    }

    RecordingWindow window;
    std::unique_ptr<CRunPanelDlg> panel;
};

// Leading blanks are skipped and reading stops at the first non-digit, so " 7abc" gives 7. Above
// 30 the setting is capped, so "50" gives 30. A value below 1 is stored as read ("-3" leaves -3)
// but starts nothing.
TEST_F(PanelTest, StartReadsTheThreadCountLikeAtoi) {
    struct Row {
        const char* name;
        const char* text;
        bool starts;
        int expected;
    } rows[] = {
        {"zero", "0", false, 0},      {"negative", "-3", false, -3}, {"letters", "abc", false, 0},
        {"empty", "", false, 0},      {"blank seven", " 7abc", true, 7}, {"fifty", "50", true, 30},
        {"thirty", "30", true, 30},   {"one", "1", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that starts leaves its panel running, and the next press there would stop it, so
        // each row gets a new panel.
        recreate();
        panel->show();
        window.seen.clear();
        Dialogs::testing::clear();
        edit(1015)->setText(QString::fromUtf8(row.text));
        button(1003)->click();
        EXPECT_EQ(posted(UM_RUN_START).size(), row.starts ? 1u : 0u);
        EXPECT_EQ(runSettings().threadCount, row.expected);
        EXPECT_EQ(panel->running(), row.starts);
        EXPECT_EQ(button(1003)->text(), row.starts ? QStringLiteral("停止查询") : QStringLiteral("开始查询"));
        EXPECT_EQ(edit(1015)->text(), QString::fromUtf8(row.text)) << "the typed text is never rewritten";
        if (!row.starts) {
            EXPECT_EQ(Dialogs::testing::shownTexts(), QStringList{QStringLiteral("线程数量至少大于0。")});
            // Qt has no focus widget while no window of the application is active, as can happen
            // without a real desktop, so that case is accepted too.
            EXPECT_TRUE(edit(1015)->hasFocus() || QApplication::focusWidget() == nullptr);
        }
    }
}

TEST_F(PanelTest, StopTogglesAtOnceAndRunEndedResetsTheLabel) {
    edit(1015)->setText("5");
    button(1003)->click();
    ASSERT_TRUE(panel->running());
    button(1003)->click();
    EXPECT_FALSE(panel->running());
    EXPECT_EQ(button(1003)->text(), QStringLiteral("开始查询"));
    EXPECT_EQ(posted(UM_RUN_STOP).size(), 1u);

    // The second stop comes from outside: the press starts a new run, and the posted message alone
    // must bring the panel back to its stopped state.
    button(1003)->click();
    postMessage(panel.get(), UM_RUN_ENDED, 0, 1);
    drainPosted();
    EXPECT_FALSE(panel->running());
    EXPECT_EQ(button(1003)->text(), QStringLiteral("开始查询"));
    EXPECT_TRUE(button(1003)->isEnabled());
}

TEST_F(PanelTest, IgnoreKeysAreTakenInSmallLettersAtStart) {
    edit(1018)->setText(QStringLiteral("Spam, CASINO 博彩"));
    edit(1015)->setText("3");
    button(1003)->click();
    EXPECT_EQ(runSettings().ignoreKeys, "spam, casino 博彩");
}

// The path is checked before the own URL, and a refused press leaves the button enabled and posts
// nothing.
TEST_F(PanelTest, ImportValidatesItsFields) {
    edit(1009)->setText("");
    button(1010)->click();
    EXPECT_EQ(Dialogs::testing::shownTexts().value(0), QStringLiteral("请指定导入文件路径。"));
    EXPECT_TRUE(button(1010)->isEnabled());
    EXPECT_TRUE(posted(UM_IMPORT_REQUEST).empty());

    // Forgets the first dialog, so that value(0) below is the second press's text.
    Dialogs::testing::clear();
    edit(1009)->setText("/tmp/list.txt");
    box()->setChecked(false);
    edit(1017)->setText("");
    button(1010)->click();
    EXPECT_EQ(Dialogs::testing::shownTexts().value(0), QStringLiteral("请指定你自己的网址。"));
    EXPECT_EQ(runSettings().importPath, "/tmp/list.txt") << "taken before the own URL is checked";
    EXPECT_TRUE(posted(UM_IMPORT_REQUEST).empty());

    box()->click();  // on: the own URL is neither needed nor read
    EXPECT_FALSE(edit(1017)->isEnabled());
    button(1010)->click();
    // window.seen is not cleared in this test, so a count of 1 covers all three presses.
    EXPECT_EQ(posted(UM_IMPORT_REQUEST).size(), 1u);
    EXPECT_FALSE(button(1010)->isEnabled());
    postMessage(panel.get(), UM_IMPORT_ENABLE, 0, 1);
    drainPosted();
    EXPECT_TRUE(button(1010)->isEnabled());
}

TEST_F(PanelTest, EachCommandButtonDisablesItselfUntilItsEnableMessage) {
    struct Row {
        int id;
        int request;
        int lParam;
        int enable;
        int enableW;
    } rows[] = {
        {1005, UM_EXPORT_REQUEST, EXPORT_ALL, UM_EXPORT_ENABLE, EXPORT_ALL},
        {1006, UM_EXPORT_REQUEST, EXPORT_VALID, UM_EXPORT_ENABLE, EXPORT_VALID},
        {1011, UM_EXPORT_REQUEST, EXPORT_INVALID, UM_EXPORT_ENABLE, EXPORT_INVALID},
        {1014, UM_EXPORT_REQUEST, EXPORT_URLS, UM_EXPORT_ENABLE, EXPORT_URLS},
        {1012, UM_PURGE_REQUEST, 0, UM_PURGE_ENABLE, 0},
        {1013, UM_DEDUPE_REQUEST, 0, UM_DEDUPE_ENABLE, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // The four export rows share one request message, so the earlier rows' requests must go
        // for the count of 1 to hold.
        window.seen.clear();
        button(row.id)->click();
        EXPECT_FALSE(button(row.id)->isEnabled());
        auto requests = posted(row.request);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].lParam, row.lParam);
        postMessage(panel.get(), UM_EXPORT_ENABLE, 7, 1);  // an unknown kind enables nothing
        drainPosted();
        EXPECT_FALSE(button(row.id)->isEnabled());
        postMessage(panel.get(), row.enable, row.enableW, 1);
        drainPosted();
        EXPECT_TRUE(button(row.id)->isEnabled());
    }
}

// The fields are saved at different moments: the path and the own URL at an import press, the
// ignore keys and the thread count when the panel is destroyed. The path typed after the press is
// therefore lost, while "Foo bar" comes back in small letters.
TEST_F(PanelTest, SettingsSurviveTheDestructionOfThePanel) {
    edit(1009)->setText("/data/partners.txt");
    edit(1017)->setText("mysite.example");
    box()->setChecked(false);
    button(1010)->click();  // an import press takes the path and the own URL
    edit(1009)->setText("/typed/but/never/imported.txt");
    edit(1018)->setText("Foo bar");
    edit(1015)->setText("0");
    box()->click();
    recreate();

    EXPECT_EQ(edit(1009)->text(), QStringLiteral("/data/partners.txt"));
    EXPECT_EQ(edit(1017)->text(), QStringLiteral("mysite.example"));
    EXPECT_EQ(edit(1018)->text(), QStringLiteral("foo bar"));
    EXPECT_EQ(edit(1015)->text(), QStringLiteral("1")) << "0 is saved as 1";
    EXPECT_TRUE(box()->isChecked());
    EXPECT_FALSE(edit(1017)->isEnabled());

    edit(1015)->setText("50");
    recreate();
    EXPECT_EQ(edit(1015)->text(), QStringLiteral("50")) << "no upper limit at save";
}

TEST_F(PanelTest, BrowseTakesTheChosenFileAndCancelKeepsThePath) {
    edit(1009)->setText("/old.txt");
    runSettings().importPath = "/old.txt";
    // An empty file name plays the cancelled dialog.
    Dialogs::testing::queueFile("");
    static_cast<QPushButton*>(panel->control(1004))->click();
    EXPECT_EQ(edit(1009)->text(), QStringLiteral("/old.txt"));
    Dialogs::testing::queueFile(QStringLiteral("/chosen/列表.txt"));
    static_cast<QPushButton*>(panel->control(1004))->click();
    EXPECT_EQ(edit(1009)->text(), QStringLiteral("/chosen/列表.txt"));
    EXPECT_EQ(runSettings().importPath, "/chosen/列表.txt");
}

// No button is pressed: both must hold as soon as the panel is built.
TEST_F(PanelTest, CheckerPathIsLookedUpFromTheProgramFolder) {
    EXPECT_EQ(runSettings().checkerPath, checkerPathIn(CCore::getAppPath()));
    EXPECT_EQ(panelWindow(), panel.get());
}

}  // namespace
