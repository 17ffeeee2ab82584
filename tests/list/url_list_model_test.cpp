/*
 * Drives the Qt table model that presents a UrlList and checks what a view would get from it:
 * texts, colours, tooltips, headers and change signals. The model works on a list it does not fill
 * itself, so the tests edit the list directly and then tell the model. A change to the list as a
 * whole is followed by resetAll, a change to one row by rowChanged. The tests that build a model
 * attach Qt's model tester to it or read its cells afterwards. The last test needs no model, as
 * decodeCell is called on the class.
 */
#include "list/url_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>

#include "list/clean.h"
#include "evidence/evidence.h"
#include "list/import.h"

namespace {

// A role without a value comes back as an invalid QVariant, whose toString is empty, so callers
// can test for "no text" with isEmpty.
QString cellText(const UrlListModel& model, int row, int column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, column), role).toString();
}

TEST(UrlListModel, ShowsRowsAsLeftAlignedReadOnlyColumns) {
    UrlList list;
    UrlListModel model(list);
    // In Fatal mode a breach of the model contract ends the test program at once, so it can't be
    // overlooked among ordinary failed expectations.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), MODEL_COLUMN_COUNT);

    // The space makes "b c" no valid address. The row is imported all the same, with the error
    // mark 格式不正确！ where the own URL would stand.
    importText("a.com\nb c\n", ImportOptions{false, "我的.com", ""}, list);
    list.rows[0].result = "OK";
    // Importing and writing a result both go straight to the list and emit nothing, so the reset
    // is what tells attached views and the tester about them.
    model.resetAll();
    ASSERT_EQ(model.rowCount(), 2);
    const QString expected[2][4] = {{"1", "a.com", "我的.com", "OK"}, {"2", "b c", "格式不正确！", ""}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            EXPECT_EQ(cellText(model, row, column), expected[row][column]);
            // Screen readers ask for this role, and they must hear the same text that is shown.
            EXPECT_EQ(cellText(model, row, column, Qt::AccessibleTextRole), expected[row][column]);
            const QModelIndex index = model.index(row, column);
            EXPECT_EQ(model.data(index, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
            EXPECT_FALSE(model.flags(index) & Qt::ItemIsEditable);
            EXPECT_TRUE(model.flags(index) & Qt::ItemIsSelectable);
            // Editing is refused twice: the flags don't offer it, and a direct setData call
            // reports failure.
            EXPECT_FALSE(model.setData(index, "x"));
        }

    const QString headers[4] = {"序号", "对方网址", "我的网址", "有效性"};
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column]);
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignLeft | Qt::AlignVCenter));
    }
}

// A view redoes its layout for each signal, so a large import must cost one reset and not one
// insertion per row.
TEST(UrlListModel, OneResetPerWholeListOperation) {
    UrlList list;
    UrlListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    // The third address repeats the first, which gives removeDuplicateRows exactly one row to take
    // out.
    importText("a.com\nb.com\na.com\n", ImportOptions{}, list);
    model.resetAll();
    EXPECT_EQ(model.rowCount(), 3);
    removeDuplicateRows(list);
    model.resetAll();
    EXPECT_EQ(model.rowCount(), 2);
    // After the clean the second row shows number 2, so the numbers run on without a gap.
    EXPECT_EQ(cellText(model, 1, COL_NUMBER), "2");
    // One reset for the import and one for the clean. The insertion count of 0 shows that neither
    // was announced row by row as well.
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(inserts.count(), 0);
}

TEST(UrlListModel, RowChangedSignalsThatRowOnly) {
    UrlList list;
    // The list is filled before the model exists, so no reset is needed and the spy starts from
    // zero.
    importText("a.com\nb.com\nc.com", ImportOptions{}, list);
    UrlListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    list.rows[1].result = "执行中";
    model.rowChanged(1);
    // ASSERT stops the test here, because reading changes[0] below needs a recorded signal.
    ASSERT_EQ(changes.count(), 1);
    // dataChanged carries the first and last changed cell as its first two arguments. Together
    // they must span the whole row, since a result can alter its status, link and time cells too.
    const auto topLeft = changes[0][0].value<QModelIndex>();
    const auto bottomRight = changes[0][1].value<QModelIndex>();
    EXPECT_EQ(topLeft, model.index(1, 0));
    EXPECT_EQ(bottomRight, model.index(1, MODEL_COLUMN_COUNT - 1));
    EXPECT_EQ(cellText(model, 1, COL_RESULT), "执行中");

    // With three rows the valid range is 0 to 2, so -1 and 3 are the nearest values outside it on
    // either side.
    for (int row : {-1, 3}) model.rowChanged(row);  // a row that is gone signals nothing
    EXPECT_EQ(changes.count(), 1);
}

TEST(UrlListModel, EvidenceColumnsColoursAndTooltip) {
    UrlList list;
    UrlListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows 0 and 1 get evidence below. Rows 2 to 4 are coloured from their result text alone, and
    // row 5 stands for one not checked yet.
    for (const char* result : {"OK", "OK", "nofollow!", "Not Find!", "执行中", ""})
        list.append(std::to_string(list.size() + 1), "a.com", "mine.com", result);
    // The first answer and the final one differ, so the status cell shows both, 301 → 200. The
    // second evidence has 200 twice and shows it once.
    auto followed = std::make_shared<Evidence>();
    followed->probeStatus = 301;
    followed->finalStatus = 200;
    followed->elapsedMs = 812;
    followed->links = {LinkEvidence{"http://mine.com/", {}, "我的站"}};
    list.rows[0].evidence = followed;
    auto textOnly = std::make_shared<Evidence>();
    textOnly->probeStatus = 200;
    textOnly->finalStatus = 200;
    // The own URL appears on the page as text without a link. The result still says OK, but the
    // link column reads 仅文本 and the row gets its own colours.
    textOnly->textOnly = true;
    list.rows[1].evidence = textOnly;
    model.resetAll();

    const QStringList headers = {"状态码", "链接属性", "锚文本", "耗时", "上次检查", "变化", "近期"};
    // The header list starts at COL_STATUS, so c - COL_STATUS is its index. A new column at the
    // end of the model needs a new entry here, or the index runs past the list.
    for (int c = COL_STATUS; c < MODEL_COLUMN_COUNT; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c - COL_STATUS]);
    EXPECT_EQ(cellText(model, 0, COL_STATUS), QStringLiteral("301 → 200"));
    EXPECT_EQ(cellText(model, 0, COL_STANDING), QStringLiteral("正常"));
    EXPECT_EQ(cellText(model, 0, COL_ANCHOR), QStringLiteral("我的站"));
    EXPECT_EQ(cellText(model, 0, COL_ELAPSED), QStringLiteral("812 ms"));
    EXPECT_EQ(cellText(model, 1, COL_STATUS), QStringLiteral("200"));
    EXPECT_EQ(cellText(model, 1, COL_STANDING), QStringLiteral("仅文本"));
    EXPECT_TRUE(cellText(model, 5, COL_STATUS).isEmpty()) << "imported rows have no evidence";
    EXPECT_TRUE(cellText(model, 0, COL_RESULT, Qt::ToolTipRole).contains(QStringLiteral("最终状态码: 200")));

    // Colours are read from the result column. The captured role default is the text colour; the
    // background is asked for by name.
    auto colour = [&](int row, int role = Qt::ForegroundRole) {
        return model.data(model.index(row, COL_RESULT), role).value<QColor>();
    };
    // The colours are compared with each other by channel and not with fixed values, so a shade
    // may be tuned as long as green, red, orange and grey stay distinguishable.
    const QColor ok = colour(0), warned = colour(1), nofollow = colour(2), failed = colour(3), running = colour(4);
    EXPECT_GT(ok.green(), ok.red()) << "OK is green";
    EXPECT_GT(failed.red(), failed.green()) << "failures are red";
    EXPECT_GT(nofollow.red(), nofollow.blue());
    EXPECT_GT(nofollow.green(), failed.green()) << "nofollow is orange, not red";
    EXPECT_EQ(running.red(), running.green()) << "in flight is neutral grey";
    EXPECT_NE(warned, ok) << "an OK that does not count is flagged";
    // Only the row whose OK does not count has a background; the plain OK leaves it to the view.
    EXPECT_TRUE(colour(1, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(colour(0, Qt::BackgroundRole).isValid());
    // Checked on the raw variant: with no value set, the view falls back to its normal text
    // colour.
    EXPECT_FALSE(model.data(model.index(5, COL_RESULT), Qt::ForegroundRole).isValid());
}

// A page robots.txt keeps a crawler off: an OK that does not count, said in the link column, and the tooltip
// names the crawlers and the rules; a file that could not be read is told and changes nothing.
TEST(UrlListModel, RobotsTxtClosingThePageIsAmberAndTold) {
    UrlList list;
    UrlListModel model(list);
    for (int i = 0; i < 3; ++i) list.append(std::to_string(i + 1), "a.com", "mine.com", "OK");
    // Crawlers and rules pair up by position: "*" with /links/ and Googlebot with /. The second
    // state is a file that answered 503, the third has no robots.txt evidence and serves as the
    // reference.
    const RobotsTxtEvidence states[] = {
        {std::string(ROBOTS_DISALLOWED), 200, {"*", "Googlebot"}, {"/links/", "/"}},
        {std::string(ROBOTS_UNKNOWN), 503},
        {},
    };
    for (int i = 0; i < 3; ++i) {
        auto e = std::make_shared<Evidence>();
        e->probeStatus = 200;
        e->finalStatus = 200;
        // The same link without rel goes on each row, so differences between the rows come from
        // robots.txt alone.
        e->links = {LinkEvidence{"http://mine.com/", {}, "我的站"}};
        e->robotsTxt = states[i];
        list.rows[i].evidence = e;
    }
    model.resetAll();
    const auto colour = [&](int row) { return model.data(model.index(row, COL_RESULT), Qt::ForegroundRole); };
    EXPECT_EQ(cellText(model, 0, COL_STANDING), QStringLiteral("robots.txt 禁止"));
    EXPECT_NE(colour(0), colour(2)) << "amber, not green";
    EXPECT_TRUE(model.data(model.index(0, COL_RESULT), Qt::BackgroundRole).isValid());
    const QString tip = cellText(model, 0, COL_RESULT, Qt::ToolTipRole);
    EXPECT_TRUE(tip.contains(QStringLiteral("robots.txt: 禁止: *, Googlebot"))) << tip.toStdString();
    // The line break after the slash matters: without it, "Disallow: /links/" would match as well
    // and a swapped pairing could pass.
    EXPECT_TRUE(tip.contains(QStringLiteral("Googlebot: Disallow: /\n"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("*: Disallow: /links/"))) << tip.toStdString();
    EXPECT_EQ(cellText(model, 1, COL_STANDING), QStringLiteral("正常"));
    // Row 1 is compared with the reference row, so an unreadable file must leave the colour
    // exactly as if nothing had been said.
    EXPECT_EQ(colour(1), colour(2)) << "a file that could not be read closes nothing";
    EXPECT_TRUE(cellText(model, 1, COL_RESULT, Qt::ToolTipRole).contains(QStringLiteral("robots.txt: 未知 (HTTP 503)")));
    EXPECT_FALSE(cellText(model, 2, COL_RESULT, Qt::ToolTipRole).contains(QStringLiteral("robots.txt")));
}

TEST(UrlListModel, DecodeCell) {
    struct Case {
        const char* name;
        std::string bytes;
        QString expected;
    };
    // Cells may hold UTF-8 or a Chinese legacy encoding. D6 D0 can't be UTF-8, because D0 is no
    // continuation byte, so that cell is read as GBK and gives 中. The four-byte case exists in
    // GB18030 but not in GBK, so a plain GBK decoder would fail it.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "a.com", "a.com"},
        {"UTF-8", "中文.com", "中文.com"},
        {"GBK", "\xD6\xD0\xCE\xC4.com", "中文.com"},
        {"GBK full stop and path", "\xC0\xFD\xD7\xD3\xA1\xA3\xCD\xF8\xD6\xB7/\xC2\xB7\xBE\xB6", "例子。网址/路径"},
        {"GB18030 four-byte character", "\x81\x30\x81\x30", QString(QChar(0x80))},
        {"UTF-8 mark", "格式不正确！", "格式不正确！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlListModel::decodeCell(c.bytes), c.expected);
    }
}

}  // namespace
