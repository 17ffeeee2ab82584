/*
 * Turns chosen rows and columns of a model into text for the clipboard of a spreadsheet.
 * tabSeparated takes header and cell texts from the model, cleans each one with oneCell or
 * textCell, and joins them in the order the caller lists rows and columns.
 */
#include "list/table_text.h"

#include <QRegularExpression>
#include <QStringList>

#include "corelib/csv.h"

namespace {

QString oneCell(QString text) {
    // Each character is replaced on its own, so "\r\n" becomes two spaces.
    static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]"));
    return text.replace(breaks, QStringLiteral(" "));
}

// The same rule as spreadsheetText, on the text the view shows.
QString textCell(QString text) {
    // Tested before oneCell runs, so formulaLead sees the first character as the model gave it,
    // not a space put in place of a tab.
    if (!text.isEmpty() && formulaLead(text.front().unicode())) text.prepend(QLatin1Char('\''));
    return oneCell(std::move(text));
}

}  // namespace

QString tabSeparated(const QAbstractItemModel& model, const QList<int>& rows, const QList<int>& columns,
                     const QList<int>& numberColumns) {
    QStringList lines;
    QStringList cells;
    for (int column : columns) cells << oneCell(model.headerData(column, Qt::Horizontal).toString());
    lines << cells.join(QLatin1Char('\t'));
    for (int row : rows) {
        cells.clear();
        for (int column : columns) {
            const QModelIndex index = model.index(row, column);
            const QVariant shown = index.data(Qt::DisplayRole);
            // An invalid value, not an empty one, leads to the accessible text; a valid empty
            // string stays an empty cell.
            QString text = shown.isValid() ? shown.toString() : index.data(Qt::AccessibleTextRole).toString();
            cells << (numberColumns.contains(column) ? oneCell(std::move(text)) : textCell(std::move(text)));
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // The last line is ended as well; with no rows the text is the header line alone.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
