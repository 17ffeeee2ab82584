// The list as a window user reaches it: the find bar, sorting by the header, the recent-checks strip,
// copying rows and opening a row's history by key.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/CMainFrame.h"
#include "app/CSandelView.h"
#include "app/find_bar.h"
#include "app/list_pane.h"
#include "app/recent_checks_delegate.h"
#include "evidence/evidence.h"
#include "history/history_store.h"
#include "list/url_list_model.h"
#include "list/url_list_proxy.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/posted_message.h"
#include "tests/support/message_spy.h"
#include "tests/support/test_files.h"

namespace {

// An object without an accessible interface yields an empty string, so expectations of a certain
// text fail instead of crashing.
QString accessibleText(QObject* object, QAccessible::Text kind = QAccessible::Name) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(kind) : QString();
}

// The fixture's four rows are chosen so that filters and sorting give telling answers: two are OK,
// one is not found and one is unchecked, the partner addresses are out of order, and the two alpha
// addresses differ in result. Tests name rows by list position, 0 to 3, while the number column
// runs from 1 to 4.
class ListWindow : public ::testing::Test {
protected:
    void SetUp() override {
        frame.show();
        // Focus and shortcuts depend on an active window, and the tests check both.
        QApplication::setActiveWindow(&frame);
        const char* rows[][3] = {{"1", "http://beta.example/", "OK"},
                                 {"2", "http://alpha.example/", "Not Find!"},
                                 {"3", "http://gamma.example/", ""},
                                 {"4", "http://alpha.example/b", "OK"}};
        // Rows are appended straight to the list, so the view learns of them only through the
        // rowsReplaced() call that follows.
        for (const auto& row : rows) view()->rows().append(row[0], row[1], "mine.example", row[2]);
        view()->rowsReplaced();
    }
    CSandelView* view() { return frame.activeView(); }
    FindBar* bar() { return frame.listPane()->findBar(); }
    // Maps each visible row back to its position in the list, so that one vector tells both what
    // the filter lets through and in which order it stands.
    std::vector<int> shown() {
        std::vector<int> rows;
        for (int r = 0; r < view()->model()->rowCount(); ++r) rows.push_back(view()->shownRows()->sourceRow(r));
        return rows;
    }

    CMainFrame frame;
};

TEST_F(ListWindow, FindBarFiltersCountsLiveAndGoesAwayWithEscape) {
    ASSERT_FALSE(bar()->isVisible());
    QTest::keySequence(&frame, QKeySequence::Find);
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar()->field());
    // The toggles count the whole list by kind: rows 0 and 3 are OK, row 2 is unchecked, and a
    // kind without rows still shows its 0.
    EXPECT_EQ(bar()->toggle(RowKind::Ok)->text(), QStringLiteral("OK 2"));
    EXPECT_EQ(bar()->toggle(RowKind::Unchecked)->text(), QStringLiteral("未检查 1"));
    EXPECT_EQ(bar()->toggle(RowKind::Lost)->text(), QStringLiteral("丢失 0"));
    EXPECT_EQ(bar()->shownLabel()->text(), QStringLiteral("显示 4 / 4 行"));

    // Typed in capitals to show that the search ignores case; the text is in rows 1 and 3.
    QTest::keyClicks(bar()->field(), "ALPHA");
    EXPECT_EQ(shown(), (std::vector<int>{1, 3}));
    // The toggle narrows the text search further instead of replacing it: row 1 holds the text but
    // is not OK, so row 3 alone is left.
    bar()->toggle(RowKind::Ok)->click();
    EXPECT_EQ(shown(), (std::vector<int>{3}));
    EXPECT_EQ(bar()->shownLabel()->text(), QStringLiteral("显示 1 / 4 行"));
    // Screen readers hear the texts themselves, and what they are for.
    EXPECT_EQ(accessibleText(bar()->shownLabel()), QStringLiteral("显示 1 / 4 行"));
    EXPECT_EQ(accessibleText(bar()->toggle(RowKind::Ok)), QStringLiteral("OK 2"));
    EXPECT_FALSE(accessibleText(bar()->toggle(RowKind::Ok), QAccessible::Description).isEmpty());
    EXPECT_EQ(accessibleText(bar()->field()), QStringLiteral("查找"));

    // A result during the run: the row joins the filtered list, the counts follow.
    view()->rows().rows[1].result = "OK";
    // The result was written directly into the row, so the model must be told before the filter
    // can judge the row again.
    view()->listModel()->rowChanged(1);
    EXPECT_EQ(shown(), (std::vector<int>{1, 3}));
    // The filtered rows are checked at once, but the counts may follow later, so the test waits
    // for the first of them before reading the others.
    EXPECT_TRUE(processUntil([&] { return bar()->toggle(RowKind::Ok)->text() == QStringLiteral("OK 3"); }, 2000));
    EXPECT_EQ(bar()->toggle(RowKind::NotFound)->text(), QStringLiteral("Not Find! 0"));
    EXPECT_EQ(bar()->shownLabel()->text(), QStringLiteral("显示 2 / 4 行"));

    QTest::keyClick(bar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3})) << "a hidden bar filters nothing";
    // Focus has to return to the list, or the keyboard would be left on a hidden field.
    EXPECT_EQ(QApplication::focusWidget(), view());
    QTest::keySequence(&frame, QKeySequence::Find);
    EXPECT_EQ(shown(), (std::vector<int>{1, 3})) << "shown again, as it was left";
}

TEST_F(ListWindow, HeaderClicksSortUpDownAndBackToTheListsOrder) {
    QHeaderView* header = view()->horizontalHeader();
    // The click lands ten pixels inside the partner column, clear of the section's edge, where a
    // press could start a resize. The position is worked out anew for each click.
    const auto click = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(COL_PARTNER) + 10, header->height() / 2));
    };
    click();
    // Ascending by address: alpha, alpha with its longer path, beta, gamma, which are list
    // positions 1, 3, 0, 2. The second click reverses this.
    EXPECT_EQ(shown(), (std::vector<int>{1, 3, 0, 2}));
    click();
    EXPECT_EQ(shown(), (std::vector<int>{2, 0, 3, 1}));
    click();
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
    // The third click removes the sort altogether, so no section carries the indicator.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(view()->model()->index(0, COL_NUMBER).data().toString(), QStringLiteral("1"));
}

TEST_F(ListWindow, CopyTakesTheSelectedRowsInTheOrderShown) {
    // Shown from the top, the list positions are now 2, 0, 3, 1. Shown rows 3 and 1, selected
    // below in that order, are thus numbers 2 and 1.
    view()->sortByColumn(COL_PARTNER, Qt::DescendingOrder);
    // Hidden columns stay out of the copy, which leaves the four columns in the expected text.
    for (int c = COL_STATUS; c < MODEL_COLUMN_COUNT; ++c) view()->horizontalHeader()->hideSection(c);
    view()->setFocus();
    view()->selectionModel()->select(view()->model()->index(3, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view()->selectionModel()->select(view()->model()->index(1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Emptied first, so that text left from earlier cannot pass for the copy.
    QApplication::clipboard()->clear();
    QTest::keySequence(view(), QKeySequence::Copy);
    // A header line comes first, then beta before alpha as they stand on screen, although alpha
    // was selected first. The last line has no line end.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("序号\t对方网址\t我的网址\t有效性\n"
                                                                "1\thttp://beta.example/\tmine.example\tOK\n"
                                                                "2\thttp://alpha.example/\tmine.example\tNot Find!\n"));
}

TEST_F(ListWindow, CopyKeepsAPagesFormulaFromStartingInASpreadsheet) {
    auto e = std::make_shared<Evidence>();
    e->probeStatus = -1;
    // The link's text comes from a checked page, so it can hold anything, here a formula. The own
    // address set below begins with @, which a spreadsheet may also read as a formula.
    e->links.push_back({"http://mine.example/", {}, "=HYPERLINK(\"http://evil.example\",\"x\")"});
    view()->rows().rows[0].evidence = e;
    view()->rows().rows[0].own = "@mine.example";
    view()->rowsReplaced();
    // Hiding these columns leaves six cells to compare.
    view()->horizontalHeader()->hideSection(COL_STANDING);
    for (int c = COL_ELAPSED; c < MODEL_COLUMN_COUNT; ++c) view()->horizontalHeader()->hideSection(c);
    view()->setFocus();
    view()->selectionModel()->select(view()->model()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QTest::keySequence(view(), QKeySequence::Copy);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')), (QStringList{"1", "http://beta.example/", "'@mine.example", "OK", "-1",
                                                              "'=HYPERLINK(\"http://evil.example\",\"x\")"}))
        << lines[1].toStdString();
}

TEST_F(ListWindow, EnterOpensTheShownRowsHistoryWithItsChart) {
    // Sorting puts list row 1 at the top, so opening the history by the shown position without
    // mapping it back would bring up beta instead of alpha.
    view()->sortByColumn(COL_PARTNER, Qt::AscendingOrder);
    QWidget* dialog = nullptr;
    // The lambda writes to a local variable, so the signal must not fire after the test body has
    // ended.
    QObject::connect(view(), &CSandelView::historyShown, [&](QWidget* shown) { dialog = shown; });
    view()->setFocus();
    view()->setCurrentIndex(view()->model()->index(0, COL_PARTNER));
    QTest::keyClick(view(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return dialog != nullptr; }));
    // Takes the first label found in the dialog, so the one naming the pair has to come before
    // other labels.
    const auto* pair = dialog->findChild<QLabel*>();
    ASSERT_NE(pair, nullptr);
    // The line break ends the address; without it the other alpha row, whose address starts the
    // same way, would match too.
    EXPECT_TRUE(pair->text().contains(QStringLiteral("http://alpha.example/\n"))) << pair->text().toStdString();
    QWidget* chart = dialog->findChild<QWidget*>(QStringLiteral("historyChart"));
    ASSERT_NE(chart, nullptr);
    // Nothing was recorded for this pair, and the chart says so in its description instead of
    // leaving it empty.
    EXPECT_EQ(accessibleText(chart, QAccessible::Description), QStringLiteral("没有检查"));
    dialog->close();
}

// A pair with 17 linked checks and then 3 refused ones; the view imports it and draws its strip.
TEST(RecentStrip, MarksAndWordsFromTheHistory) {
    const std::string path = defaultHistoryPath();
    // The result is true on failure, hence the negated check; the folder must exist before the
    // store is opened.
    ASSERT_FALSE(makeHistoryFolder(path));
    {
        // The inner block closes this store before the view reads the same history file.
        auto store = HistoryStore::open(path);
        ASSERT_TRUE(store) << store.error();
        std::vector<CheckRecord> records;
        // Twenty-two checks one day apart: 0 to 18 are linked, 19 to 21 refused. The strip holds
        // twenty, so the first two drop out, and 17 linked and 3 refused remain.
        for (int i = 0; i < 22; ++i) {
            const bool refused = i >= 19;
            const Outcome outcome{refused ? OutcomeKind::Refused : OutcomeKind::Linked};
            records.push_back({"http://a.example/", "mine.example", 1'700'000'000 + i * 86400,
                               refused ? "Not Find!" : "OK", refused ? -1 : 1, "", outcome});
        }
        ASSERT_TRUE(store->record(records));
    }
    TempFolder dir;
    writeBytes(dir.file("list.txt"), "http://a.example/\nhttp://b.example/\n");
    // With no panel in this test, the shared run settings are filled in directly, and this must
    // happen before the import message is posted.
    runSettings().importPath = dir.file("list.txt");
    runSettings().withMyUrl = false;
    runSettings().myUrl = "mine.example";
    CSandelView view;
    // Made wide so that the columns fit into the viewport that is painted and grabbed below.
    view.resize(1800, 300);
    view.show();
    postMessage(&view, UM_IMPORT_RUN, 0, 0);
    drainPosted();
    // Draining the queue runs the import, but the recent checks may reach the rows later, so the
    // test waits for them.
    ASSERT_TRUE(processUntil([&] { return !view.rows().rows[0].recent.empty(); }));

    const QModelIndex strip = view.model()->index(0, COL_RECENT);
    const auto checks = strip.data(RecentChecksRole).value<std::vector<RecentCheck>>();
    ASSERT_EQ(checks.size(), 20u) << "the latest twenty";
    // With checks 0 and 1 dropped, the leftmost mark is check 2, two days after the first.
    EXPECT_EQ(checks.front().checkedAt, 1'700'000'000 + 2 * 86400) << "oldest left";
    // Drops the two leading space-separated parts of the text and compares the wording after them.
    EXPECT_EQ(UrlListModel::markText(checks.back()).section(' ', 2), QStringLiteral("无法访问 (连接被拒)"));
    EXPECT_EQ(UrlListModel::markText(checks.front()).section(' ', 2), QStringLiteral("有效"));
    // What a screen reader reads for the cell, through the table's accessible interface.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(&view)->tableInterface();
    ASSERT_NE(table, nullptr);
    // The cell is painted, so its accessible name has to carry the totals: 17 and 3 out of 20.
    EXPECT_EQ(table->cellAt(0, COL_RECENT)->text(QAccessible::Name), QStringLiteral("近 20 次: 17 次有效, 3 次无法访问"));
    EXPECT_EQ(table->cellAt(1, COL_RECENT)->text(QAccessible::Name), QString()) << "never checked";

    // The painted marks: green for the linked checks, grey for the refused ones, in that order.
    view.horizontalHeader()->moveSection(view.horizontalHeader()->visualIndex(COL_RECENT), 0);
    // Read after the column has been moved to the front, since the move changes where the cell
    // lies.
    const QRect cell = view.visualRect(strip);
    const QImage image = view.viewport()->grab().toImage();
    // The first and last mark of each run: 0 and 16 are linked, 17 and 19 refused, so a shift by
    // one at the boundary shows up.
    for (int mark : {0, 16, 17, 19}) {
        SCOPED_TRACE(mark);
        // Walks right from the cell's edge until the delegate's own hit test reports the mark, so
        // the test need not know the marks' width. The sample is taken one pixel further in, off
        // the mark's border.
        int x = cell.left();
        while (RecentChecksDelegate::markAt(x - cell.left(), 20) != mark) ++x;
        EXPECT_EQ(QColor(image.pixel(x + 1, cell.center().y())), UrlListModel::markColour(checks[mark].mark));
    }
    // The loop compares the painting with markColour() itself, so the green is pinned here by
    // value, and the two kinds must differ.
    EXPECT_EQ(UrlListModel::markColour(CheckMark::Linked), QColor(0x1b, 0x7f, 0x2e));
    EXPECT_NE(UrlListModel::markColour(CheckMark::Unreachable), UrlListModel::markColour(CheckMark::Linked));
}

// A history file that cannot be opened: asking for a pair's checks says why, naming the file, and the
// next ask opens it again once it is put right.
TEST(HistoryDialog, AHistoryThatCannotBeOpenedIsToldAndTriedAgain) {
    const std::string path = defaultHistoryPath();
    ASSERT_FALSE(makeHistoryFolder(path));
    // The file exists but is filled with one repeated byte, so it lacks the header that SQLite
    // expects and opening it must fail.
    writeBytes(path, std::string(4096, '\x5A'));
    CSandelView view;
    // This view stands alone, without a frame, so the row is added by hand.
    view.rows().append("1", "http://a.example/", "mine.example", "OK");
    view.rowsReplaced();
    view.show();
    QWidget* dialog = nullptr;
    QObject::connect(&view, &CSandelView::historyShown, [&](QWidget* shown) { dialog = shown; });
    view.setFocus();
    view.setCurrentIndex(view.model()->index(0, COL_PARTNER));

    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(processUntil([] { return !Dialogs::testing::shownTexts().isEmpty(); }));
    const QString told = Dialogs::testing::shownTexts().back();
    EXPECT_TRUE(told.contains(QString::fromStdString(path))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("file is not a database"))) << told.toStdString();
    // A failed ask shows the message only; no history dialog comes up with it.
    EXPECT_EQ(dialog, nullptr);

    // Removing the bad file puts things right, as a fresh history can then be made in its place.
    // The same view is asked again, so it must not hold on to the earlier failure.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return dialog != nullptr; }));
    EXPECT_EQ(Dialogs::testing::shownTexts().size(), 1) << "told once for the one failed ask";
    dialog->close();
}

}  // namespace

namespace {

// A row whose byte search and page links disagree stands out, names both, and can be found and counted.
TEST_F(ListWindow, ARowWhoseSearchDisagreesWithItsLinksSaysSo) {
    // The evidence contradicts itself on purpose: the parsed page has a link to the own address
    // and the outcome is linked, while the search value of -1 stands for a miss.
    auto e = std::make_shared<Evidence>();
    e->parsed = true;
    e->finalStatus = 200;
    e->links = {LinkEvidence{"http://mine.example", {}, "mine"}};
    e->outcome = {OutcomeKind::Linked};
    e->search = -1;
    UrlRow& row = view()->rows().rows[1];  // "Not Find!"
    row.evidence = e;
    view()->listModel()->rowChanged(1);

    auto* notice = frame.findChild<QLabel*>(QStringLiteral("searchNotice"));
    ASSERT_NE(notice, nullptr);
    // The notice may appear a little after the row changes, hence the wait. Visibility is asked
    // relative to the frame.
    EXPECT_TRUE(processUntil([&] { return notice->isVisibleTo(&frame); }, 5000));
    EXPECT_EQ(accessibleText(notice), QStringLiteral("1 行的原文搜索与页面链接不一致"));

    QTest::keySequence(&frame, QKeySequence::Find);
    EXPECT_TRUE(processUntil(
        [&] { return bar()->toggle(RowKind::SearchDiffers)->text() == QStringLiteral("原文不一致 1"); }, 5000));
    bar()->toggle(RowKind::SearchDiffers)->click();
    // The toggle singles out the disagreeing row, whose stored result is still "Not Find!".
    EXPECT_EQ(shown(), (std::vector<int>{1}));

    // Taken from the list model, where the row keeps position 1; in the filtered view it is now
    // the first row.
    const QModelIndex result = view()->listModel()->index(1, COL_RESULT);
    const QString tip = result.data(Qt::ToolTipRole).toString();
    // The tip sets both findings side by side: the text searched for and its miss, then the link
    // address that was found.
    EXPECT_TRUE(tip.startsWith(QStringLiteral("原文搜索 “mine.example”: 未命中; 页面链接 http://mine.example: 有链接"))) << tip.toStdString();
    const QColor disagreeing = result.data(Qt::ForegroundRole).value<QColor>();
    const QColor failed = view()->listModel()->index(0, COL_RESULT).data(Qt::ForegroundRole).value<QColor>();
    EXPECT_NE(disagreeing, failed);
    EXPECT_GT(disagreeing.blue(), disagreeing.green()) << "its own colour, not the red of a failure";
}

}  // namespace
