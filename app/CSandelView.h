#pragma once

#include <QTableView>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/from_page.h"
#include "app/list_history.h"
#include "list/url_list.h"
#include "run/check_run.h"

class EngineLauncher;
class UrlListModel;
class RenderPass;
class UrlListProxy;

// The list view: shows the rows, carries out every list operation the frame asks for, dispatches
// the run's pending rows and writes the checks' results.
class CSandelView : public QTableView {
    Q_OBJECT
public:
    explicit CSandelView(QWidget* parent = nullptr);
    ~CSandelView() override;

    UrlList& rows() { return m_list; }
    UrlListModel* listModel() const { return m_model; }
    // The rows as shown: sorted and filtered over the list model, whose rows never move.
    UrlListProxy* shownRows() const { return m_proxy; }
    // The list row a view index shows; -1 for none.
    int sourceRow(const QModelIndex& viewIndex) const;
    // Call after rows changed outside the view's own operations (tests, the headless mode).
    void rowsReplaced();

    // The frame says when a run starts and ends. On the engine, a run dispatches whenever a check ends,
    // without waiting for the next tick.
    void setRunning(bool running) {
        m_running = running;
        m_newRun = m_newRun || running;
    }

    // Check results written into rows so far, and the rows now pending: the frame's run progress.
    int resultsWritten() const { return m_run.resultsWritten(); }
    int pendingRows() const;

    // Asks for a file and writes the CSV report of every row; the rows written, or -1 when
    // cancelled or failed (a failure is told in a message box).
    int ExportReport();

    // What "打开网页" hands to the browser for a partner URL: http(s) URLs as they are, a text
    // without a scheme as "http://" + text, nothing for anything else.
    static std::optional<QUrl> OpenableUrl(const std::string& partner);

    // Replaces the rows by these partner URLs, each checked for `own`, as an import does.
    void ImportPartners(const std::vector<PagePartner>& partners, const std::string& own);

    // Clears the results of the rows whose check failed, so a run checks them again; their number.
    int ClearFailed();
    // Shows the checks the history holds for the row's pair, newest first, in a window of its own,
    // once the history has read them (historyShown).
    void ShowHistory(int row);

    // The selected rows as tab-separated text with a header, in the order shown ("复制").
    QString selectedRowsText() const;
    // Puts selectedRowsText on the clipboard.
    void CopySelection();

    // The row the context menu was last opened for.
    int menuRow() const { return m_menuRow; }
    // Shows the context menu for the row at the selection mark; false when none is shown.
    bool OnRightClick(const QPoint& globalPos);
    void OnOpenPage();
    // Checks the row again on the page a headless browser renders ("用浏览器重新检查"); false when the
    // row has no checked page or the browser is known not to start (told once, in a message box).
    // The browser starts off this thread and ends when nothing has been left to render for a while.
    bool RenderRow(int row);
    // Whether a headless browser runs for the window now.
    bool browserRunning() const;

signals:
    // The history failed; said once a session.
    void historyProblem(const QString& text);
    void historyShown(QWidget* dialog);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnMessage(int message, int wParam, int lParam, std::uint64_t rowId,
                   const std::shared_ptr<const Evidence>& evidence);
    void ImportList();
    void ExportList(int kind);
    void RemoveDuplicates();
    void RemoveInvalid();
    void OnRunTick(int freeSlots);
    // The run's checker: one process a row, or the engine (made with the run's settings when none is in flight).
    void prepareChecker();
    // On the engine, a free slot is used at once; several results landing together dispatch once.
    void dispatchSoon();
    void listReplaced();
    // After an import: the history looked up for the new rows, the frame told.
    void listImported();
    void setupColumns();

    UrlList m_list;
    UrlListModel* m_model;
    UrlListProxy* m_proxy;
    std::shared_ptr<ResultChannel> m_channel;
    CheckRun m_run;
    ListHistory m_history;
    std::unique_ptr<RenderPass> m_render;  // made with the first row to render
    int m_menuRow = -1;
    std::unique_ptr<EngineLauncher> m_engine;  // while the window checks on the engine
    bool m_running = false;
    bool m_dispatchQueued = false;
    bool m_newRun = false;  // the next tick is a run's first: its engine takes the settings as they are now
};
