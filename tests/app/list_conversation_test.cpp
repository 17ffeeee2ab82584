// The list commands end to end: from the panel's buttons through the frame and the view to the
// status texts, the rows and the files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app/CMainFrame.h"
#include "app/CSandelView.h"
#include "panel/CPanelBar.h"
#include "panel/CRunPanelDlg.h"
#include "platform/dialogs.h"
#include "tests/support/message_spy.h"
#include "tests/support/test_files.h"

namespace {

// The fixture gives a test its own shown main frame. Commands go in through the side panel's
// controls, looked up by numeric id, and the outcome is read from the status panes, the active
// view's rows and files in the temporary folder.
class ListConversation : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>();
        frame->show();
    }
    CRunPanelDlg* panel() { return frame->sideBar()->panel(); }
    // The cast is unchecked, so the id must belong to a push button; the same holds for edit() and
    // line edits.
    QPushButton* button(int id) { return static_cast<QPushButton*>(panel()->control(id)); }
    QLineEdit* edit(int id) { return static_cast<QLineEdit*>(panel()->control(id)); }
    QString pane(int i) { return frame->pane(i)->text(); }
    UrlList& rows() { return frame->activeView()->rows(); }
    // Runs a command to its end: the button must be disabled by the time click() returns, and its
    // return to enabled marks the finish. Messages still queued then are delivered before the
    // caller reads panes or rows. A failed ASSERT here leaves only this helper, and the calling
    // test carries on.
    void press(int id) {
        button(id)->click();
        ASSERT_FALSE(button(id)->isEnabled());
        ASSERT_TRUE(processUntil([&] { return button(id)->isEnabled(); }));
        drainPosted();
    }
    void importFile(const std::string& path, const char* own = "http://www.mine.example") {
        edit(1009)->setText(QString::fromStdString(path));
        edit(1017)->setText(QString::fromUtf8(own));
        press(1010);
    }
    // Results are matched to rows by position, not by number, and there must be no more of them
    // than rows. The rows are written behind the model's back, so rowsReplaced() has to follow.
    void markResults(const std::vector<std::string>& results) {
        for (size_t i = 0; i < results.size(); ++i) rows().rows[i].result = results[i];
        frame->activeView()->rowsReplaced();
    }

    // Declared before the frame and so destroyed after it: the folder outlives the window that
    // works with its files.
    TempFolder dir;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(ListConversation, ImportFillsTheListAndShowsTheCount) {
    // Five lines with mixed line ends: the empty second line counts as a row, and so does the last
    // one, which has no line end.
    writeBytes(dir.file("list.txt"), "http://a.example/\r\n\r\nbad url\nhttp://casino.example/x\nhttp://b.example/");
    // Written with a capital although the address has "casino", so the match must ignore case.
    edit(1018)->setText("Casino");
    button(1003)->click();  // Start takes the ignore keys
    button(1003)->click();
    importFile(dir.file("list.txt"));
    EXPECT_EQ(pane(0), QStringLiteral("加载网址列表结束。"));
    EXPECT_EQ(pane(2), QStringLiteral("网址个数: 5"));
    EXPECT_EQ(pane(1), QStringLiteral("线程: 0"));
    ASSERT_EQ(rows().size(), 5);
    EXPECT_EQ(rows().rows[1].own, "格式不正确！");
    EXPECT_EQ(rows().rows[2].own, "格式不正确！");
    EXPECT_EQ(rows().rows[3].own, "用户忽略！");
    // Numbers follow the line's place in the file, with the empty, malformed and ignored lines
    // counted too.
    EXPECT_EQ(rows().rows[4].number, "5");
    EXPECT_EQ(frame->activeView()->model()->rowCount(), 5);
}

TEST_F(ListConversation, MissingFileKeepsTheListAndReportsZero) {
    writeBytes(dir.file("list.txt"), "http://a.example/\nhttp://b.example/\n");
    importFile(dir.file("list.txt"));
    ASSERT_EQ(rows().size(), 2);
    const std::string missing = dir.file("nowhere.txt");
    importFile(missing);
    EXPECT_EQ(Dialogs::testing::shownTexts(),
              QStringList{QStringLiteral("文件不存在或被锁定！\n\n") + QString::fromStdString(missing)});
    EXPECT_EQ(rows().size(), 2);
    // The pane tells what this import loaded, 0, while the two earlier rows stay in the list.
    EXPECT_EQ(pane(2), QStringLiteral("网址个数: 0"));
    EXPECT_EQ(pane(0), QStringLiteral("加载网址列表结束。"));
}

TEST_F(ListConversation, UnreadableFileNamesItsReasonAndKeepsTheRows) {
    writeBytes(dir.file("list.txt"), "http://a.example/\nhttp://b.example/\n");
    importFile(dir.file("list.txt"));
    // A regular file that opens but cannot be read.
    importFile("/proc/self/mem");
    ASSERT_EQ(Dialogs::testing::shownTexts().size(), 1);
    EXPECT_TRUE(Dialogs::testing::shownTexts()[0].contains("/proc/self/mem"));
    EXPECT_EQ(rows().size(), 2);
    // Unlike a missing file, which sets the pane to 0, a failed read leaves the earlier count
    // standing.
    EXPECT_EQ(pane(2), QStringLiteral("网址个数: 2"));
}

TEST_F(ListConversation, ExportsWriteTheirKindsByteForByte) {
    writeBytes(dir.file("list.txt"), "http://a.example/\nhttp://b.example/\nhttp://c.example/\n");
    importFile(dir.file("list.txt"), "mine.example");
    // One row of each sort: valid, invalid and unchecked. The unchecked row belongs in neither the
    // valid nor the invalid export, so those two write one line each.
    markResults({"OK", "Not Find!", ""});
    // The expected bytes pin both the choice of rows and the line format. With the box on, 1005
    // writes number, partner address, own address and result; 1014 writes bare addresses even
    // then.
    struct Row {
        int button;
        bool withMyUrl;
        const char* bytes;
        const char* text;
    } table[] = {
        {1005, false, "http://a.example/\r\nhttp://b.example/\r\nhttp://c.example/\r\n", "共导出了 3 个网址。"},
        {1006, false, "http://a.example/\r\n", "共导出了 1 个有效网址。"},
        {1011, true, "2,http://b.example/,mine.example,Not Find!\r\n", "共导出了 1 个无效网址。"},
        {1014, true, "http://a.example/\r\nhttp://b.example/\r\nhttp://c.example/\r\n", "共导出了 3 个网址。"},
        {1005, true,
         "1,http://a.example/,mine.example,OK\r\n2,http://b.example/,mine.example,Not Find!\r\n"
         "3,http://c.example/,mine.example,\r\n",
         "共导出了 3 个网址。"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.text);
        // Setting the opposite state first makes the click below land on the wanted one, and the
        // click signal is sent even when the box already stood right.
        static_cast<QCheckBox*>(panel()->control(1027))->setChecked(!row.withMyUrl);
        static_cast<QCheckBox*>(panel()->control(1027))->click();
        const std::string out = dir.file("out.txt");
        // The answer must be queued before the press, because the command asks for its file while
        // it runs. The same file is used in each round, so a shorter export must leave nothing of
        // a longer one behind.
        Dialogs::testing::queueFile(QString::fromStdString(out));
        press(row.button);
        EXPECT_EQ(readBytes(out), row.bytes);
        EXPECT_EQ(pane(0), QString::fromUtf8(row.text));
    }
}

TEST_F(ListConversation, FailedExportLeavesTheOldFileAndReportsZero) {
    writeBytes(dir.file("list.txt"), "http://a.example/\n");
    importFile(dir.file("list.txt"));
    writeBytes(dir.file("old.txt"), "precious");
    ::chmod(dir.path().c_str(), 0500);
    // The read-only folder forbids creating or renaming entries but not writing into old.txt
    // itself. The expected failure therefore rests on the export needing a new entry in the
    // folder.
    Dialogs::testing::queueFile(QString::fromStdString(dir.file("old.txt")));
    press(1005);
    ::chmod(dir.path().c_str(), 0700);
    // The folder's mode is restored before the skip or a failed check can end the test, so that it
    // can be cleaned up. Permission bits do not stop root, hence the skip.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
    EXPECT_EQ(readBytes(dir.file("old.txt")), "precious");
    EXPECT_EQ(pane(0), QStringLiteral("共导出了 0 个网址。"));
    ASSERT_EQ(Dialogs::testing::shownTexts().size(), 1);
    EXPECT_TRUE(Dialogs::testing::shownTexts()[0].contains("old.txt"));
}

TEST_F(ListConversation, ExportToAFolderPathFailsWithAMessage) {
    writeBytes(dir.file("list.txt"), "http://a.example/\n");
    importFile(dir.file("list.txt"));
    // The folder itself is given as the target file, a failure that does not depend on
    // permissions.
    Dialogs::testing::queueFile(QString::fromStdString(dir.path()));
    press(1014);
    EXPECT_EQ(pane(0), QStringLiteral("共导出了 0 个网址。"));
    ASSERT_EQ(Dialogs::testing::shownTexts().size(), 1);
    EXPECT_TRUE(Dialogs::testing::shownTexts()[0].contains(QString::fromStdString(dir.path())));
}

TEST_F(ListConversation, CleaningKeepsNumbersWithGapsAndReportsCounts) {
    writeBytes(dir.file("list.txt"), "http://a.example/\nhttp://b.example/\nhttp://a.example/\nhttp://c.example/\n"
                                     "http://d.example/\n");
    importFile(dir.file("list.txt"));
    // The second a.example, number 3, goes; numbers 1, 2, 4 and 5 remain.
    press(1013);
    EXPECT_EQ(pane(0), QStringLiteral("共清理了 1 个重复网址。"));
    EXPECT_EQ(pane(2), QStringLiteral("网址个数: 4"));
    // By position, number 1 gets OK, 2 is still running, 4 is unchecked and 5 timed out. Cleaning
    // then drops 2 and 5: a running mark counts as invalid, an empty result does not.
    markResults({"OK", "执行中", "", "访问超时!"});
    press(1012);
    EXPECT_EQ(pane(0), QStringLiteral("共清理了 2 个无效网址。"));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows().rows[0].number, "1");
    EXPECT_EQ(rows().rows[1].number, "4");
}

}  // namespace
