/*
 * Turns a text field and a row of toggles into the filter of the row proxy, and shows the proxy's
 * counts. User input goes through applyFilter at once, while changes of the rows only start a
 * timer that ends in updateTexts. Visibility decides whether the filter holds: the show event
 * applies it and the hide event clears it, with the field and toggles keeping their state in
 * between.
 */
#include "app/find_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

#include "list/url_list_proxy.h"

namespace {
constexpr int kUpdateMs = 150;
QString kindText(RowKind kind) {
    const std::string_view label = rowKindLabel(kind);
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(label.data(), qsizetype(label.size()));
}
}  // namespace

FindBar::FindBar(UrlListProxy* rows, QWidget* parent) : QWidget(parent), m_rows(rows) {
    setObjectName(QStringLiteral("findBar"));
    setAccessibleName(QStringLiteral("查找栏"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findText"));
    m_field->setAccessibleName(QStringLiteral("查找"));
    m_field->setAccessibleDescription(QStringLiteral("在对方网址、我的网址和锚文本中查找，不区分大小写"));
    m_field->setPlaceholderText(QStringLiteral("查找对方网址、我的网址、锚文本"));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(220);
    layout->addWidget(m_field, 1);
    // The loop index doubles as the RowKind value, here and in updateTexts, applyFilter and
    // toggle(); the kinds therefore have to run from 0 without gaps.
    for (int k = 0; k < kRowKindCount; ++k) {
        auto* toggle = new QToolButton(this);
        toggle->setCheckable(true);
        toggle->setFocusPolicy(Qt::StrongFocus);
        toggle->setObjectName(QStringLiteral("findKind%1").arg(k));
        // The button's text (kind and count) is what a screen reader reads; the purpose goes here.
        toggle->setAccessibleDescription(QStringLiteral("只显示这一类的行（可多选）"));
        // Toggled while the bar is hidden, a button changes no rows; the next show event picks its
        // state up.
        connect(toggle, &QToolButton::toggled, this, [this] { applyFilter(isVisible()); });
        m_toggles[k] = toggle;
        layout->addWidget(toggle);
    }
    m_shown = new QLabel(this);
    m_shown->setObjectName(QStringLiteral("findShown"));
    m_shown->setAccessibleDescription(QStringLiteral("显示的行数"));
    m_shown->setFocusPolicy(Qt::TabFocus);  // reachable, so a screen reader user can hear it
    layout->addWidget(m_shown);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("关闭"));
    close->setAccessibleDescription(QStringLiteral("隐藏查找栏，显示所有行 (Esc)"));
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    layout->addWidget(close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::hide);
    // Limits Esc to when the focus is in the bar or one of its children; the default context would
    // claim the key across the whole window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_field, &QLineEdit::textChanged, this, [this] { applyFilter(isVisible()); });

    m_update.setSingleShot(true);
    m_update.setInterval(kUpdateMs);
    connect(&m_update, &QTimer::timeout, this, &FindBar::updateTexts);
    const auto later = [this] {
        // A running timer is left alone: changes at 0, 50 and 140 ms give one update at about 150
        // ms. Restarting it on each change would hold the texts back for as long as results keep
        // coming.
        if (!m_update.isActive()) m_update.start();
    };
    connect(rows, &UrlListProxy::countsChanged, this, later);
    connect(rows, &QAbstractItemModel::rowsInserted, this, later);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, later);
    connect(rows, &QAbstractItemModel::modelReset, this, later);
    connect(rows, &QAbstractItemModel::layoutChanged, this, later);
    updateTexts();
}

void FindBar::open() {
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    m_field->selectAll();
}

void FindBar::updateTexts() {
    // A pending update would only repeat the work done now.
    m_update.stop();
    for (int k = 0; k < kRowKindCount; ++k)
        m_toggles[k]->setText(QStringLiteral("%1 %2").arg(kindText(RowKind(k))).arg(m_rows->count(RowKind(k))));
    // The source model counts every row, the proxy's own rowCount just those that pass the filter.
    const int all = m_rows->sourceModel()->rowCount();
    m_shown->setText(QStringLiteral("显示 %1 / %2 行").arg(m_rows->rowCount()).arg(all));
}

// Each checked toggle adds its bit to the mask. With no toggle checked, or with `shown` false, the
// mask is 0, which limits nothing by kind.
void FindBar::applyFilter(bool shown) {
    RowKinds kinds = 0;
    for (int k = 0; k < kRowKindCount; ++k)
        if (m_toggles[k]->isChecked()) kinds |= kindBit(RowKind(k));
    m_rows->setShownKinds(shown ? kinds : 0);
    m_rows->setSearchText(shown ? m_field->text() : QString());
    updateTexts();
}

void FindBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    applyFilter(true);
}

void FindBar::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // The filter goes before closed() is emitted, so receivers already see the full list.
    applyFilter(false);
    emit closed();
}
