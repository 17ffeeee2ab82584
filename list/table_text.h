#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

// Rows of a model as a spreadsheet pastes them: a header line, then one line per row, cells separated
// by tabs. A cell's tabs and line breaks become spaces so that it stays one cell; a cell that shows
// no text (a painted one) gives its accessible text. A cell that would start a formula gets a leading '
// (spreadsheetText), except in `numberColumns`, whose numbers the program writes itself.
QString tabSeparated(const QAbstractItemModel& model, const QList<int>& rows, const QList<int>& columns,
                     const QList<int>& numberColumns = {});
