/*
 * Checks the list view from outside: which partner strings become URLs to open, how the columns
 * start out, when a right click brings up a menu, and what a failed worker start leaves behind.
 * Tests that need rows append them to rows() and call rowsReplaced() before using the view. The
 * last test also switches global state, the main window and the thread-start failure, and puts
 * both back before its expectations run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>

#include "app/CSandelView.h"
#include "list/url_list_model.h"

namespace {

TEST(OpenPage, OnlyWebAddressesAreOpened) {
    struct Row {
        const char* partner;
        const char* opened;  // null: not opened
    } rows[] = {
        {"http://partner.example/links.html", "http://partner.example/links.html"},
        {"https://partner.example/a?b=c", "https://partner.example/a?b=c"},
        {"HTTP://Partner.example/", "http://partner.example/"},
        {"partner.example/links.html", "http://partner.example/links.html"},
        {"partner.example:8080/x", "http://partner.example:8080/x"},
        {"www.partner.example", "http://www.partner.example/"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"/etc/passwd", nullptr},
        {"ftp://partner.example/", nullptr},
        {"mailto:someone@partner.example", nullptr},
        {"", nullptr},
        {"http://", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.partner);
        auto url = CSandelView::OpenableUrl(row.partner);
        if (!row.opened) {
            // The streamed text is evaluated only when the expectation fails, so url is
            // dereferenced only when it holds a value.
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        // A fatal check: it leaves the test before the next line could dereference an empty
        // optional.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), QString::fromUtf8(row.opened));
    }
}

TEST(ListView, ColumnsHeadersAndLayout) {
    CSandelView view;
    view.show();
    QStringList headers;
    for (int c = 0; c < view.model()->columnCount(); ++c)
        headers << view.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"序号", "对方网址", "我的网址", "有效性", "状态码", "链接属性", "锚文本", "耗时",
                                    "上次检查", "变化", "近期"}));
    QHeaderView* header = view.horizontalHeader();
    EXPECT_EQ(header->sectionSize(1), 250);
    EXPECT_EQ(header->sectionSize(2), 250);
    EXPECT_EQ(header->sectionSize(3), 100);
    EXPECT_EQ(header->sectionSize(0), header->sectionSizeHint(0));
    EXPECT_TRUE(view.isSortingEnabled());
    // Section -1 means that no column sorts, even though sorting is enabled.
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "the list's own order until a header is clicked";
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(view.showGrid());
}

TEST(ListView, ContextMenuOnlyForARowWithANumber) {
    CSandelView view;
    view.show();
    EXPECT_FALSE(view.OnRightClick(QPoint(10, 10))) << "empty list";

    view.rows().append("1", "http://a.example/", "mine.example");
    view.rows().append("", "http://b.example/", "mine.example");
    view.rowsReplaced();
    view.setCurrentIndex(view.model()->index(1, 0));
    // The point is the same in all three calls; here the current row, whose number is empty,
    // decides the result.
    EXPECT_FALSE(view.OnRightClick(QPoint(10, 10))) << "a row with an empty number";

    view.setCurrentIndex(view.model()->index(0, 0));
    QString title;
    QStringList items;
    // Queued before the click because OnRightClick is expected to block while the menu is open.
    // The timer fires inside that wait, reads the menu and closes it, which lets the call return.
    // If no menu is up, title and items stay empty and the comparisons below fail.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            title = menu->title();
            for (QAction* a : menu->actions()) items << a->text() + "|" + a->statusTip();
            menu->close();
        }
    });
    EXPECT_TRUE(view.OnRightClick(QPoint(10, 10)));
    EXPECT_EQ(view.menuRow(), 0);
    EXPECT_EQ(title, QStringLiteral("列表菜单"));
    EXPECT_EQ(items, (QStringList{QStringLiteral("打开网页|在浏览器中打开对方网站"),
                                  QStringLiteral("检查历史...|显示这一对网址历次检查的结果"),
                                  QStringLiteral("用浏览器重新检查|在无界面浏览器中运行页面的脚本，按渲染后的页面重新检查这一行"),
                                  QStringLiteral("复制|把选中的行复制为制表符分隔的文本，可粘贴到电子表格")}));
}

}  // namespace

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/posted_message.h"
#include "run/CCheckThread.h"
#include "run/active_checks.h"
#include "tests/support/message_spy.h"

namespace {

TEST(ListView, AWorkerThatCannotStartShowsOneMessageAndChangesNothingElse) {
    RecordingWindow frame;
    setMainWindow(&frame);
    CSandelView view;
    view.rows().append("1", "http://a.example/", "mine.example");
    view.rows().append("2", "http://b.example/", "mine.example");
    view.rowsReplaced();
    CCheckThread::failStartsForTesting(true);
    postMessage(&view, UM_RUN_TICK, 0, 1);
    // The posted tick is handled here, so the start failure must still be switched on and frame
    // must still be the main window.
    drainPosted();
    CCheckThread::failStartsForTesting(false);
    // frame is a local, so the global pointer to it is cleared before the test ends.
    setMainWindow(nullptr);
    EXPECT_EQ(Dialogs::testing::shownTexts(), QStringList{"Cannot Start New Thread"});
    EXPECT_EQ(view.rows().rows[0].result, "执行中") << "no longer pending, never taken again";
    // One tick takes one row: the failure on the first does not move on to the second.
    EXPECT_EQ(view.rows().rows[1].result, "");
    EXPECT_EQ(activeChecks().load(), 0);
    for (const SeenMessage& m : frame.seen) EXPECT_NE(m.message, UM_THREADS_CHANGED);
}

}  // namespace
