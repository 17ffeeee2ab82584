#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/run_recorder.h"
#include "list/url_list.h"

class QWidget;

// The window's memory across runs: what the check history knew of each row at import, what each
// new result changed, and every check recorded. A history that cannot be opened is told once; the
// window then goes on without one for the session.
class ListHistory : public QObject {
public:
    explicit ListHistory(QWidget* owner, std::string path);
    ~ListHistory() override;

    // Looks up, off the user-interface thread, what the history knew of every row; `filled` runs on
    // this thread once the rows that still exist hold it.
    void lookUp(UrlList& list, std::function<void()> filled);
    // A check's result landed in `row`: its change against the previous result, and its record.
    void recordResult(UrlRow& row);
    // Writes the records gathered so far.
    void flush();
    // Every check of a pair, newest first; empty without a history.
    std::vector<CheckEntry> checksOf(const std::string& partner, const std::string& own);

private:
    HistoryStore* store();

    QWidget* m_owner;
    std::string m_path;
    std::optional<HistoryStore> m_store;
    std::unique_ptr<RunRecorder> m_recorder;
    bool m_tried = false;
    unsigned m_lookups = 0;  // only the latest lookup's answer is taken
    struct Guard;
    std::shared_ptr<Guard> m_guard;
};
