#pragma once

#include <QTimer>
#include <QWidget>

#include "list/row_kinds.h"

class QLabel;
class QLineEdit;
class QToolButton;
class UrlListProxy;

// The bar above the list that finds and filters: a text searched in the partner URL, the own URL and
// the anchor text, and one toggle per row kind with its count; checked toggles show only their rows.
// The filter holds only while the bar is shown; Esc hides it and shows every row again.
class FindBar : public QWidget {
    Q_OBJECT
public:
    FindBar(UrlListProxy* rows, QWidget* parent = nullptr);

    // Shows the bar and puts the cursor in its text field.
    void open();
    QLineEdit* field() const { return m_field; }
    QToolButton* toggle(RowKind kind) const { return m_toggles[static_cast<int>(kind)]; }
    // "显示 n / N 行"
    QLabel* shownLabel() const { return m_shown; }
    // Brings the texts up to date now rather than at the next coalesced update.
    void updateTexts();

signals:
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void applyFilter(bool shown);

    UrlListProxy* m_rows;
    QLineEdit* m_field;
    QToolButton* m_toggles[kRowKindCount] = {};
    QLabel* m_shown;
    // Results land many a second during a run; the texts follow at most every so often.
    QTimer m_update;
};
