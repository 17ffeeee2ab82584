#include "app/check_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "history/history_store.h"
#include "panel/RunSettings.h"

namespace {

// A row whose label names its field for keyboard and screen reader alike.
template <class Field>
Field* addRow(QFormLayout* form, const QString& label, Field* field, const QString& help) {
    auto* text = new QLabel(label);
    text->setBuddy(field);
    field->setToolTip(help);
    field->setAccessibleDescription(help);
    form->addRow(text, field);
    return field;
}

}  // namespace

CheckSettingsDialog::CheckSettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("检查设置"));
    setObjectName(QStringLiteral("checkSettings"));
    const RunSettings& s = runSettings();
    auto* form = new QFormLayout(this);

    m_method = addRow(form, QStringLiteral("检查方式(&M):"), new QComboBox,
                      QStringLiteral("每行启动一个 Ostrel 进程，或在本程序内用内置引擎检查（更快，不等待定时器）"));
    m_method->addItem(QStringLiteral("每行一个 Ostrel 进程"), QStringLiteral("process"));
    m_method->addItem(QStringLiteral("内置引擎"), QStringLiteral("engine"));
    m_method->setCurrentIndex(s.checkMethod == "engine" ? 1 : 0);

    m_perHost = addRow(form, QStringLiteral("每个站点同时检查数(&H):"), new QSpinBox,
                       QStringLiteral("同一站点同时进行的检查数，0 为不限；回复 429 或 503 的站点总会自动减半"));
    m_perHost->setRange(0, kMaxThreads);
    m_perHost->setSpecialValueText(QStringLiteral("不限"));
    m_perHost->setValue(s.perHost);

    m_userAgent = addRow(form, QStringLiteral("User-Agent(&U):"), new QLineEdit,
                         QStringLiteral("检查时发送的 User-Agent，留空使用默认值"));
    m_userAgent->setPlaceholderText(QStringLiteral("默认"));
    m_userAgent->setText(QString::fromStdString(s.userAgent));

    m_keepDays = addRow(form, QStringLiteral("检查历史保留天数(&K):"), new QSpinBox,
                        QStringLiteral("每次检查后删除早于这么多天的检查记录（每对网址保留最近一次），0 为全部保留"));
    m_keepDays->setRange(0, 100000);
    m_keepDays->setSpecialValueText(QStringLiteral("全部保留"));
    m_keepDays->setValue(s.keepDays < 0 ? kDefaultKeepDays : s.keepDays);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void CheckSettingsDialog::accept() {
    RunSettings& s = runSettings();
    s.perHost = m_perHost->value();
    // It goes on a request header line.
    s.userAgent = m_userAgent->text().simplified().toStdString();
    s.keepDays = m_keepDays->value();
    s.checkMethod = m_method->currentData().toString().toStdString();
    QDialog::accept();
}
