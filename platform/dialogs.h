#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The one seam through which every message box and file chooser of the program goes. Tests queue
// answers in advance, so a widget test never blocks in a modal loop; every text shown is recorded.
namespace Dialogs {

// A box with an empty caption, an OK button and no icon.
void message(QWidget* owner, const QString& text);
// A box with an empty caption, OK and Cancel and a question icon; true for OK.
bool confirm(QWidget* owner, const QString& text);
// The program-information page.
void about(QWidget* owner, const QString& title, const QString& text);
// Qt's own open dialog; the chosen path, or empty text on cancel.
QString openFile(const QString& title, const QString& filter, QWidget* owner = nullptr);
// Qt's own save dialog with an initial file name; a name typed without a suffix gets the chosen
// filter's ("*.xlsx"), or `defaultSuffix` under a filter without one, and an existing file asks before
// it is overwritten. Empty text on cancel.
QString saveFile(QWidget* owner, const QStringList& filters, const QString& initialName, const QString& defaultSuffix);
// A line of text asked for (Qt's input dialog); nothing on cancel.
std::optional<QString> text(QWidget* owner, const QString& title, const QString& label, const QString& initial = {});
// A list of items to pick from, every one checked at first, with an accessible name for the list; the
// indexes of the items left checked, in order, or nothing on cancel.
std::optional<QList<int>> chooseItems(QWidget* owner, const QString& title, const QString& label,
                                      const QString& listName, const QStringList& items);

// The suffix a name filter's first pattern gives: "xlsx" for "Excel (*.xlsx *.xlsm)"; empty for "(*)".
QString filterSuffix(const QString& filter);

namespace testing {
// While answers are queued, the next dialogs take them instead of showing a window.
void queueConfirm(bool ok);
void queueFile(const QString& path);  // an empty path answers as cancel
void queueText(std::optional<QString> text);         // nothing answers as cancel
void queueChoice(std::optional<QList<int>> chosen);  // the indexes kept checked; nothing: cancel
// The items of the choice lists shown (or answered) since the last clear, one list a choice.
QList<QStringList> shownChoices();
// Texts of the message and confirm boxes shown (or answered) since the last clear.
QStringList shownTexts();
void clear();
}  // namespace testing

}  // namespace Dialogs
