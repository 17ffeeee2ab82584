#include "list/url_list_model.h"

#include <QStringDecoder>

#include "list/encoding.h"

namespace {

constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;

QString headerText(int column) {
    switch (column) {
        case COL_NUMBER:
            return QStringLiteral("序号");
        case COL_PARTNER:
            return QStringLiteral("对方网址");
        case COL_OWN:
            return QStringLiteral("我的网址");
        case COL_RESULT:
            return QStringLiteral("有效性");
        default:
            return {};
    }
}

}  // namespace

UrlListModel::UrlListModel(UrlList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {}

int UrlListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_list.size(); }

int UrlListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant UrlListModel::data(const QModelIndex& index, int role) const {
    // The list may already have changed when a view asks during a reset; never read past its end.
    if (!index.isValid() || index.row() >= m_list.size() || index.column() >= COLUMN_COUNT) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return decodeCell(m_list.rows[index.row()].cell(index.column()));
        case Qt::TextAlignmentRole:
            return kLeft;
        default:
            return {};
    }
}

QVariant UrlListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return headerText(section);
        case Qt::TextAlignmentRole:
            return kLeft;
        default:
            return {};
    }
}

Qt::ItemFlags UrlListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void UrlListModel::resetAll() {
    beginResetModel();
    endResetModel();
}

void UrlListModel::rowChanged(int row) {
    if (row < 0 || row >= m_list.size()) return;
    emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

QString UrlListModel::decodeCell(const std::string& bytes) {
    if (isValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder gb18030("GB18030");
    // Without ICU Qt knows no GB18030; replacement characters are better than Latin-1 garbage.
    if (!gb18030.isValid()) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return gb18030.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
