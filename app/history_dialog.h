#pragma once

#include <QDialog>
#include <vector>

#include "history/history_store.h"

// The checks of one pair, newest first, each with what its evidence showed.
class HistoryDialog : public QDialog {
public:
    HistoryDialog(QWidget* parent, const QString& partner, const QString& own, const std::vector<CheckEntry>& checks);
};
