#include "list/url_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "list/clean.h"
#include "list/import.h"

namespace {

QString cellText(const UrlListModel& model, int row, int column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, column), role).toString();
}

TEST(UrlListModel, ShowsRowsAsFourLeftAlignedReadOnlyColumns) {
    UrlList list;
    UrlListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 4);

    importText("a.com\nb c\n", ImportOptions{false, "我的.com", ""}, list);
    list.rows[0].result = "OK";
    model.resetAll();
    ASSERT_EQ(model.rowCount(), 2);
    const QString expected[2][4] = {{"1", "a.com", "我的.com", "OK"}, {"2", "b c", "格式不正确！", ""}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            EXPECT_EQ(cellText(model, row, column), expected[row][column]);
            EXPECT_EQ(cellText(model, row, column, Qt::AccessibleTextRole), expected[row][column]);
            const QModelIndex index = model.index(row, column);
            EXPECT_EQ(model.data(index, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
            EXPECT_FALSE(model.flags(index) & Qt::ItemIsEditable);
            EXPECT_TRUE(model.flags(index) & Qt::ItemIsSelectable);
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

TEST(UrlListModel, OneResetPerWholeListOperation) {
    UrlList list;
    UrlListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    importText("a.com\nb.com\na.com\n", ImportOptions{}, list);
    model.resetAll();
    EXPECT_EQ(model.rowCount(), 3);
    removeDuplicateRows(list);
    model.resetAll();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cellText(model, 1, COL_NUMBER), "2");
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(inserts.count(), 0);
}

TEST(UrlListModel, RowChangedSignalsThatRowOnly) {
    UrlList list;
    importText("a.com\nb.com\nc.com", ImportOptions{}, list);
    UrlListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    list.rows[1].result = "执行中";
    model.rowChanged(1);
    ASSERT_EQ(changes.count(), 1);
    const auto topLeft = changes[0][0].value<QModelIndex>();
    const auto bottomRight = changes[0][1].value<QModelIndex>();
    EXPECT_EQ(topLeft, model.index(1, 0));
    EXPECT_EQ(bottomRight, model.index(1, 3));
    EXPECT_EQ(cellText(model, 1, COL_RESULT), "执行中");

    for (int row : {-1, 3}) model.rowChanged(row);  // a row that is gone signals nothing
    EXPECT_EQ(changes.count(), 1);
}

TEST(UrlListModel, DecodeCell) {
    struct Case {
        const char* name;
        std::string bytes;
        QString expected;
    };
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
