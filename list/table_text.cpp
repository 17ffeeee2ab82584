#include "list/table_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString oneCell(QString text) {
    static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]"));
    return text.replace(breaks, QStringLiteral(" "));
}

}  // namespace

QString tabSeparated(const QAbstractItemModel& model, const QList<int>& rows, const QList<int>& columns) {
    QStringList lines;
    QStringList cells;
    for (int column : columns) cells << oneCell(model.headerData(column, Qt::Horizontal).toString());
    lines << cells.join(QLatin1Char('\t'));
    for (int row : rows) {
        cells.clear();
        for (int column : columns) {
            const QModelIndex index = model.index(row, column);
            const QVariant shown = index.data(Qt::DisplayRole);
            cells << oneCell(shown.isValid() ? shown.toString() : index.data(Qt::AccessibleTextRole).toString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
