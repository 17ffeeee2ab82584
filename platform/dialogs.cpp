#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <deque>

namespace Dialogs {

namespace {
std::deque<bool> g_confirms;
std::deque<QString> g_files;
QStringList g_shown;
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
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, defaultSuffix](const QString& filter) {
        const QString suffix = filterSuffix(filter);
        dialog.setDefaultSuffix(suffix.isEmpty() ? defaultSuffix : suffix);
    });
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString filterSuffix(const QString& filter) {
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
QStringList shownTexts() { return g_shown; }
void clear() {
    g_testing = true;
    g_shown.clear();
    g_confirms.clear();
    g_files.clear();
}
}  // namespace testing

}  // namespace Dialogs
