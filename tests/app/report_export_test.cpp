// 文件 → 导出报告: the file type the dialog ends with decides the report's format.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/CMainFrame.h"
#include "app/CSandelView.h"
#include "platform/dialogs.h"
#include "tests/support/test_files.h"
#include "tests/support/workbook.h"

namespace {

using nlohmann::json;

// Exports a two-row list through the window's own menu item and checks the file written and the
// status pane. Each fixture test starts with a new window holding the same rows; exportTo queues
// the save dialog's answer and triggers the item, then the test reads the file back. The last test
// needs no window and checks how a filter text yields a suffix.
class ReportExport : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>();
        frame->show();
        UrlList& rows = frame->activeView()->rows();
        rows.append("1", "http://a.example/", "mine.example", "OK");
        // The four escaped bytes are 合作 in GBK; the workbook and JSON checks expect them back as
        // UTF-8.
        rows.append("2", "http://\xBA\xCF\xD7\xF7.example/", "mine.example", "Not Find!");  // a GBK cell
        frame->activeView()->rowsReplaced();
    }
    // Chooses `path` in the save dialog of 文件 → 导出报告.
    void exportTo(const std::string& path) {
        // Queued before the trigger, because the dialog takes its answer while the menu item runs.
        Dialogs::testing::queueFile(QString::fromStdString(path));
        for (QAction* menu : frame->menuBar()->actions())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == QStringLiteral("导出报告(&R)...")) return item->trigger();
        ADD_FAILURE() << "no report item";
    }
    QString pane() { return frame->pane(0)->text(); }

    // Declared before the frame, so the folder is destroyed after the window.
    TempFolder dir;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(ReportExport, TheFileTypeChosenDecidesTheFormat) {
    exportTo(dir.file("report.xlsx"));
    EXPECT_EQ(pane(), QStringLiteral("共导出了 2 行报告。"));
    const std::string book = readWorkbook(dir.file("report.xlsx"));
    ASSERT_FALSE(book.empty());
    const json cells = json::parse(book)["cells"];
    EXPECT_EQ(cells["B1"]["value"], "对方网址");
    // Row 1 holds the headings, so the second list row is in row 3.
    EXPECT_EQ(cells["B3"]["value"], "http://合作.example/");
    EXPECT_EQ(cells["D2"]["value"], "OK");

    // The upper-case suffix must still select JSON.
    exportTo(dir.file("report.JSON"));
    const json rows = json::parse(readBytes(dir.file("report.JSON")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["partner"], "http://合作.example/");
    EXPECT_EQ(rows[1]["verdict"], "Not Find!");

    exportTo(dir.file("report.csv"));
    EXPECT_TRUE(readBytes(dir.file("report.csv")).starts_with("\xEF\xBB\xBF序号,对方网址,"));
    EXPECT_TRUE(Dialogs::testing::shownTexts().isEmpty()) << Dialogs::testing::shownTexts().join("\n").toStdString();
}

TEST_F(ReportExport, AWorkbookThatCannotBeWrittenIsToldAndLeavesNoFile) {
    // The folder "missing" is never created, so the workbook cannot be opened for writing.
    const std::string path = dir.file("missing/report.xlsx");
    exportTo(path);
    ASSERT_EQ(Dialogs::testing::shownTexts().size(), 1);
    EXPECT_TRUE(Dialogs::testing::shownTexts()[0].contains(QString::fromStdString(path)));
    EXPECT_FALSE(pane().contains(QStringLiteral("报告")));
}

// A name typed without a suffix takes the chosen filter's.
TEST(SaveDialog, FilterSuffixIsTheFirstPatternsExtension) {
    // "JSON (机器读取) (*.json)" has two bracketed groups, and the suffix must come from the one with
    // the pattern; a bare wildcard gives none.
    const struct {
        const char* filter;
        const char* suffix;
    } table[] = {
        {"CSV 文件 (*.csv)", "csv"},
        {"Excel 工作簿 (*.xlsx)", "xlsx"},
        {"Excel (*.xlsx *.xlsm)", "xlsx"},
        {"JSON (机器读取) (*.json)", "json"},
        {"所有文件 (*)", ""},
        {"Anything (*.*)", ""},
        {"No pattern", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.filter);
        EXPECT_EQ(Dialogs::filterSuffix(QString::fromUtf8(row.filter)), QString::fromUtf8(row.suffix));
    }
}

}  // namespace
