#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>

#include "list/url_list.h"

// Shows a UrlList to a table view: four left-aligned text columns, not sortable, not editable.
// The list is changed by plain functions; the owner then calls resetAll() once per whole-list
// operation, or rowChanged() when one row's result was written.
// Evidence columns shown after the list's own four.
enum : int {
    COL_STATUS = 4,
    COL_STANDING = 5,
    COL_ANCHOR = 6,
    COL_ELAPSED = 7,
    COL_LAST_CHECK = 8,  // from the check history
    COL_CHANGE = 9,
    MODEL_COLUMN_COUNT = 10
};

class UrlListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UrlListModel(UrlList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void resetAll();
    void rowChanged(int row);
    void columnChanged(int column);

    // A cell's bytes as text: UTF-8 when they are valid UTF-8, else GB18030 (lists from a Chinese Windows).
    static QString decodeCell(const std::string& bytes);

private:
    UrlList& m_list;
};
