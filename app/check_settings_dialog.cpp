/*
 * Fills a form from the shared run settings and writes the fields back when the dialog is
 * accepted. The constructor only reads runSettings(), and accept() only writes it, so Cancel,
 * which ends in QDialog::reject, leaves the settings as they were. The two multi-line fields pass
 * through linesText on the way in and linesOf on the way out, which turn a list into lines and
 * back.
 */
#include "app/check_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStringList>

#include "history/history_store.h"
#include "panel/RunSettings.h"

namespace {

// A row whose label names its field for keyboard and screen reader alike.
template <class Field>
Field* addRow(QFormLayout* form, const QString& label, Field* field, const QString& help) {
    auto* text = new QLabel(label);
    // A form row given a ready label widget sets no buddy itself; without this the marked letter,
    // such as M in "(&M)", would not move the focus to the field.
    text->setBuddy(field);
    field->setToolTip(help);
    field->setAccessibleDescription(help);
    form->addRow(text, field);
    return field;
}

QString linesText(const std::vector<std::string>& items) {
    QStringList lines;
    for (const std::string& item : items) lines << QString::fromStdString(item);
    return lines.join(QLatin1Char('\n'));
}

// The non-empty lines, trimmed; with `fold`, runs of white space inside as one space.
std::vector<std::string> linesOf(const QString& text, bool fold) {
    std::vector<std::string> items;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Given "  a   b ", folding yields "a b" and trimming alone yields "a   b"; a line of
        // blanks becomes empty either way and is dropped below.
        const QString item = fold ? line.simplified() : line.trimmed();
        if (!item.isEmpty()) items.push_back(item.toStdString());
    }
    return items;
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
    // The index follows the order of the two addItem calls above; a stored value other than
    // "engine" shows as the process method.
    m_method->setCurrentIndex(s.checkMethod == "engine" ? 1 : 0);

    m_perHost = addRow(form, QStringLiteral("每个站点同时检查数(&H):"), new QSpinBox,
                       QStringLiteral("同一站点同时进行的检查数，0 为不限；回复 429 或 503 的站点总会自动减半"));
    m_perHost->setRange(0, kMaxThreads);
    // Qt shows this text in place of the minimum, so it stands for 0 as long as the range starts
    // there.
    m_perHost->setSpecialValueText(QStringLiteral("不限"));
    m_perHost->setValue(s.perHost);

    m_userAgent = addRow(form, QStringLiteral("User-Agent(&U):"), new QLineEdit,
                         QStringLiteral("检查时发送的 User-Agent，留空使用默认值"));
    m_userAgent->setPlaceholderText(QStringLiteral("默认"));
    m_userAgent->setText(QString::fromStdString(s.userAgent));

    m_robots = addRow(form, QStringLiteral("robots.txt(&R):"), new QCheckBox(QStringLiteral("读取对方站点的 robots.txt")),
                      QStringLiteral("每次检查时每个对方站点读取一次 robots.txt；页面对 *、Baiduspider 或 Googlebot "
                                     "禁止抓取时，链接属性显示“robots.txt 禁止”"));
    // The setting holds the refusal and the box the consent, so the value is inverted here and
    // again in accept().
    m_robots->setChecked(!s.noRobots);

    m_keepDays = addRow(form, QStringLiteral("检查历史保留天数(&K):"), new QSpinBox,
                        QStringLiteral("每次检查后删除早于这么多天的检查记录（每对网址保留最近一次），0 为全部保留"));
    // The range has to come before the value: a spin box starts with 0 to 99 and would cut a
    // stored 365 down to 99.
    m_keepDays->setRange(0, 100000);
    m_keepDays->setSpecialValueText(QStringLiteral("全部保留"));
    // A negative setting shows as the default; accepting then stores that default as a plain
    // number, since the field cannot give a negative one.
    m_keepDays->setValue(s.keepDays < 0 ? kDefaultKeepDays : s.keepDays);

    m_anchors = addRow(form, QStringLiteral("约定锚文本(&A):"), new QPlainTextEdit,
                       QStringLiteral("与伙伴约定的锚文本，每行一个，任一个都算符合；留空不比较。"
                                      "比较时合并空白、不区分 ASCII 大小写；不符的链接显示“锚文本不符”"));
    m_anchors->setPlainText(linesText(s.anchors));
    // Tab leaves the field instead of typing a tab character, so the keyboard can reach the rows
    // below.
    m_anchors->setTabChangesFocus(true);
    m_alsoOwn = addRow(form, QStringLiteral("其他网址 (旧域名等)(&O):"), new QPlainTextEdit,
                       QStringLiteral("您的其他网址，每行一个；指向它们的链接也算指向您的网站"));
    m_alsoOwn->setPlainText(linesText(s.alsoOwn));
    m_alsoOwn->setTabChangesFocus(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // QDialog::accept is virtual, so OK runs the override below and not just the base version.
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
    // Takes the item's data, "process" or "engine", not its visible text, so labels can change
    // without touching stored settings.
    s.checkMethod = m_method->currentData().toString().toStdString();
    // Anchor texts have their inner white space folded, while the URLs on the next line are only
    // trimmed at their ends.
    s.anchors = linesOf(m_anchors->toPlainText(), true);
    s.alsoOwn = linesOf(m_alsoOwn->toPlainText(), false);
    s.noRobots = !m_robots->isChecked();
    // Comes last, as it closes the dialog and emits accepted(): whoever reacts to that finds the
    // new settings in place.
    QDialog::accept();
}
