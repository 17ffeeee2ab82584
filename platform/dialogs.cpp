/*
 * Records what each dialog would show where a test needs it, then answers from a queue or opens a
 * modal Qt dialog. Confirmations, paths, typed texts and choices have separate first-in, first-out
 * queues, and a queued answer comes before the test-mode check. The functions in `testing` fill
 * these queues and switch test mode on; from then on an empty queue yields the cancel answer and
 * no window opens. All of this state is shared by the whole process, so a test starts from `clear`
 * and queues its answers before the code under test asks.
 */
#include "platform/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <deque>

namespace Dialogs {

namespace {
std::deque<bool> g_confirms;
std::deque<QString> g_files;
QStringList g_shown;
// An entry holding nothing is a queued cancel, which differs from an empty queue: the entry is
// consumed, and later answers keep their place.
std::deque<std::optional<QString>> g_texts;
std::deque<std::optional<QList<int>>> g_choices;
QList<QStringList> g_shownChoices;
// Nothing here sets this back to false, so one call into `testing` holds for the rest of the
// process.
bool g_testing = false;
}  // namespace

void message(QWidget* owner, const QString& text) {
    g_shown << text;
    if (g_testing) return;
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner);
    box.exec();
}

bool confirm(QWidget* owner, const QString& text) {
    g_shown << text;
    if (!g_confirms.empty()) {
        bool answer = g_confirms.front();
        g_confirms.pop_front();
        return answer;
    }
    if (g_testing) return false;  // an unanswered question in a test is a cancel, never a hang
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Ok | QMessageBox::Cancel, owner);
    // Closing the box or pressing Escape yields Cancel, so only an explicit OK counts as consent.
    return box.exec() == QMessageBox::Ok;
}

void about(QWidget* owner, const QString& title, const QString& text) {
    g_shown << text;
    if (g_testing) return;
    QMessageBox::about(owner, title, text);
}

QString openFile(const QString& title, const QString& filter, QWidget* owner) {
    if (!g_files.empty()) {
        QString path = g_files.front();
        g_files.pop_front();
        return path;
    }
    if (g_testing) return {};
    return QFileDialog::getOpenFileName(owner, title, QString(), filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString saveFile(QWidget* owner, const QStringList& filters, const QString& initialName, const QString& defaultSuffix) {
    // Shares its queue with openFile, so a test that opens and then saves must queue the two paths
    // in that order. A queued path is returned as it stands, without a suffix being added.
    if (!g_files.empty()) {
        QString path = g_files.front();
        g_files.pop_front();
        return path;
    }
    if (g_testing) return {};
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(defaultSuffix);
    // The suffix set above holds until the user picks a filter. Picking "Excel (*.xlsx)" then
    // makes it "xlsx", while "All files (*)" yields no suffix and brings `defaultSuffix` back.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, defaultSuffix](const QString& filter) {
        const QString suffix = filterSuffix(filter);
        dialog.setDefaultSuffix(suffix.isEmpty() ? defaultSuffix : suffix);
    });
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> text(QWidget* owner, const QString& title, const QString& label, const QString& initial) {
    if (!g_texts.empty()) {
        auto answer = g_texts.front();
        g_texts.pop_front();
        return answer;
    }
    if (g_testing) return std::nullopt;
    bool ok = false;
    const QString typed = QInputDialog::getText(owner, title, label, QLineEdit::Normal, initial, &ok);
    // The flag is what tells a cancel from OK on an empty field: the latter returns an engaged
    // optional holding empty text.
    if (!ok) return std::nullopt;
    return typed;
}

std::optional<QList<int>> chooseItems(QWidget* owner, const QString& title, const QString& label,
                                      const QString& listName, const QStringList& items) {
    // Recorded before the queue is consulted, so a test sees the offered items even when its
    // answer is a cancel.
    g_shownChoices << items;
    if (!g_choices.empty()) {
        auto answer = g_choices.front();
        g_choices.pop_front();
        return answer;
    }
    if (g_testing) return std::nullopt;
    QDialog dialog(owner);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* caption = new QLabel(label, &dialog);
    layout->addWidget(caption);
    auto* list = new QListWidget(&dialog);
    list->setAccessibleName(listName);
    caption->setBuddy(list);
    for (const QString& item : items) {
        // Constructing the entry with the list as parent also appends it, so row i is items[i] and
        // the row numbers collected below are valid indexes into `items`.
        auto* entry = new QListWidgetItem(item, list);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Checked);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // With three items and the middle one unchecked this gives {0, 2}. Accepting with nothing
    // checked gives an empty list, not the empty optional of a cancel.
    QList<int> chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) chosen << i;
    return chosen;
}

QString filterSuffix(const QString& filter) {
    // The captured run must end at a space or the closing parenthesis, so "(*.tar.gz)" gives
    // "tar.gz", while a wildcard inside the suffix, as in "(*.htm?)", gives no match instead of a
    // cut-off "htm".
    static const QRegularExpression firstPattern(QStringLiteral(R"(\(\s*\*\.([^\s*?\[\]()]+)[\s)])"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

namespace testing {
void queueConfirm(bool ok) {
    g_testing = true;
    g_confirms.push_back(ok);
}
void queueFile(const QString& path) {
    g_testing = true;
    g_files.push_back(path);
}
void queueText(std::optional<QString> text) {
    g_testing = true;
    g_texts.push_back(std::move(text));
}
void queueChoice(std::optional<QList<int>> chosen) {
    g_testing = true;
    g_choices.push_back(std::move(chosen));
}
QStringList shownTexts() { return g_shown; }
QList<QStringList> shownChoices() { return g_shownChoices; }
void clear() {
    // Clearing keeps test mode on, so a dialog reached with no answer queued still returns at
    // once.
    g_testing = true;
    g_shown.clear();
    g_confirms.clear();
    g_files.clear();
    g_texts.clear();
    g_choices.clear();
    g_shownChoices.clear();
}
}  // namespace testing

}  // namespace Dialogs
