/*
 * Shows the URL list as a sortable table and does the work on it: import, export, cleaning,
 * checking, rendering and history. Posted messages from the frame start each job, and the outcome
 * is posted back to the frame. Checks report through a channel as messages that m_run applies to
 * the shared m_list; its hooks then record the result, refresh the row and hand out more work.
 * Code that adds, removes or clears rows must call listReplaced() afterwards. History answers are
 * matched by row id, while the model, the run and the render pass use the row's index in m_list.
 */
#include "app/CSandelView.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include "app/engine_launcher.h"
#include "app/history_dialog.h"
#include "app/render_pass.h"
#include "app/recent_checks_delegate.h"
#include "corelib/file_write.h"
#include "corelib/text.h"
#include "corelib/url.h"
#include "history/history_store.h"
#include "list/clean.h"
#include "list/export.h"
#include "list/import.h"
#include "list/report.h"
#include "list/table_text.h"
#include "list/url_list_model.h"
#include "list/url_list_proxy.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/posted_message.h"
#include "run/result_channel.h"

namespace {
// Paths and file errors are kept as bytes in the local 8-bit encoding; this turns them into text
// for message boxes.
QString fromLocal(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }
}  // namespace

CSandelView::CSandelView(QWidget* parent)
    : QTableView(parent),
      m_model(new UrlListModel(m_list, this)),
      m_proxy(new UrlListProxy(m_model, this)),
      m_channel(std::make_shared<ResultChannel>(this)),
      m_run(m_list, m_channel,
            RunHooks{
                .rowDispatched = [this](int row) { m_model->rowChanged(row); },
                .inFlightChanged =
                    [this](int now) {
                        // Checks report after their run has ended: the last one to report writes the records.
                        if (now == 0) {
                            // Written out before old records are pruned. With no check in flight
                            // this is the last call for the run, apart from rows still being
                            // rendered, which are flushed when the render pass drains.
                            m_history.flush();
                            m_history.prune(runSettings().keepDays);
                        }
                        postToMainWindow(UM_THREADS_CHANGED, 0, now);
                    },
                .startFailed = [this] { Dialogs::message(this, QStringLiteral("Cannot Start New Thread")); },
                .resultWritten =
                    [this](int row) {
                        // The change comes back once the history has recorded the check.
                        m_list.rows[row].change.clear();
                        // A row the browser judges again is recorded once, with its rendered result.
                        const auto mode = renderModeFromName(runSettings().renderMode);
                        // The raw result is recorded now in three cases: the mode name is unknown,
                        // the mode does not want this row, or RenderRow() refuses it. Otherwise
                        // the render pass records the row when it comes back; recording here as
                        // well would enter the check twice.
                        if (!(mode && wantsRender(*mode, m_list.rows[row]) && RenderRow(row)))
                            m_history.recordResult(m_list.rows[row]);
                        m_model->rowChanged(row);
                        // Refills the freed slot without waiting for the frame's next timer tick.
                        dispatchSoon();
                    },
            }),
      m_history(
          defaultHistoryPath(), [this](const QString& problem) { emit historyProblem(problem); },
          [this](std::uint64_t rowId, const std::string& change) {
              // The answer names the row by id because rows may have been removed or moved since
              // the check was recorded. An id no longer in the list gives a negative index and the
              // answer is dropped.
              if (const int row = m_list.indexOf(rowId); row >= 0) {
                  m_list.rows[row].change = change;
                  m_model->rowChanged(row);
              }
          }) {
    setObjectName(QStringLiteral("urlList"));
    setAccessibleName(QStringLiteral("网址列表"));
    setModel(m_proxy);
    setItemDelegateForColumn(COL_RECENT, new RecentChecksDelegate(this));
    // Receives the checks drawn by the delegate of this column, matched by row id in the same way
    // as the change text.
    m_history.onRecentChecks([this](std::uint64_t rowId, std::vector<RecentCheck> checks) {
        if (const int row = m_list.indexOf(rowId); row >= 0) {
            m_list.rows[row].recent = std::move(checks);
            m_model->rowChanged(row);
        }
    });
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The selection stays visible when the list loses the focus to the panel.
    QPalette p = palette();
    // Qt may draw the selection of an unfocused window in another colour; copying the active
    // colours into the inactive group keeps both alike.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in the coordinates of its viewport, so it is mapped from
    // there. Mapping from the view itself would be off by the size of the header.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnRightClick(viewport()->mapToGlobal(pos)); });
    setupColumns();
}

// The order counts: the channel is closed before the render pass is stopped. Stopping hands rows
// back through a callback that uses m_history and m_model, so it has to happen here, while the
// members still exist.
CSandelView::~CSandelView() {
    // Workers that outlive the view post into a closed channel.
    m_channel->close();
    // Rows still in the browser are recorded with their raw result; the history writes them as it goes.
    if (m_render) m_render->stop("the window was closed before the page was rendered");
}

void CSandelView::setupColumns() {
    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    // A click sorts by the column, a second the other way, a third goes back to the list's order.
    header->setSectionsClickable(true);
    header->setSortIndicatorClearable(true);
    // Must come before sorting is enabled, because setSortingEnabled(true) sorts at once by the
    // section the indicator names. Section -1 names none, so the table opens in the list's own
    // order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    header->resizeSection(COL_NUMBER, header->sectionSizeHint(COL_NUMBER));
    header->resizeSection(COL_PARTNER, 250);
    header->resizeSection(COL_OWN, 250);
    header->resizeSection(COL_RESULT, 100);
    header->resizeSection(COL_STATUS, 90);
    header->resizeSection(COL_STANDING, 110);
    header->resizeSection(COL_ANCHOR, 180);
    header->resizeSection(COL_ELAPSED, 80);
    header->resizeSection(COL_LAST_CHECK, 150);
    header->resizeSection(COL_CHANGE, 60);
    header->resizeSection(COL_RECENT, RecentChecksDelegate::stripWidth());
}

void CSandelView::rowsReplaced() { listReplaced(); }

// Tells the run first and then the model, as both work on the same m_list. Import, cleaning and
// ClearFailed() all end up here; changes to a single row use rowChanged() instead.
void CSandelView::listReplaced() {
    m_run.rowsChanged();
    m_model->resetAll();
}

// Walks the whole list on each call. The frame asks once, at the start of a run, and uses the sum
// as the maximum of its progress bar.
int CSandelView::pendingRows() const {
    int pending = 0;
    for (const UrlRow& row : m_list.rows) pending += row.pending();
    return pending;
}

bool CSandelView::event(QEvent* e) {
    if (e->type() != PostedMessage::eventType()) return QTableView::event(e);
    const auto* m = static_cast<PostedMessage*>(e);
    // Messages to the view can carry a row id and the evidence of a check besides the two numbers;
    // only the check results below use them.
    OnMessage(m->message, m->wParam, m->lParam, m->rowId, m->evidence);
    return true;
}

void CSandelView::OnMessage(int message, int wParam, int lParam, std::uint64_t rowId,
                            const std::shared_ptr<const Evidence>& evidence) {
    switch (message) {
        case UM_IMPORT_RUN:
            ImportList();
            break;
        case UM_EXPORT_RUN:
            ExportList(lParam);
            break;
        case UM_PURGE_RUN:
            RemoveInvalid();
            break;
        case UM_DEDUPE:
            RemoveDuplicates();
            break;
        case UM_RUN_TICK:
            OnRunTick(lParam);
            break;
        // Both outcomes take the same path; m_run gets the message itself and tells them apart.
        case UM_CHECK_OK:
        case UM_CHECK_FAILED:
            m_run.apply(message, wParam, lParam, rowId, evidence);
            break;
        default:
            break;
    }
}

// Each way out posts UM_LIST_LOADED, also after an error, because the frame answers it by enabling
// the panel's import again.
void CSandelView::ImportList() {
    const RunSettings& s = runSettings();
    if (auto error = loadListFile(s.importPath, ImportOptions{s.withMyUrl, s.myUrl, s.ignoreKeys}, m_list)) {
        if (error->missing) {
            Dialogs::message(this, QStringLiteral("文件不存在或被锁定！\n\n%1").arg(fromLocal(s.importPath)));
            return postToMainWindow(UM_LIST_LOADED, 0, 0);
        }
        Dialogs::message(
            this, QStringLiteral("无法读取文件：\n\n%1\n\n%2").arg(fromLocal(s.importPath), fromLocal(error->reason)));
        return postToMainWindow(UM_LIST_LOADED, 0, m_list.size());
    }
    listImported();
}

void CSandelView::ImportPartners(const std::vector<PagePartner>& partners, const std::string& own) {
    // Partners found on a page are turned into text lines and read by the same importer as a file,
    // so the same ignore keys apply. The lines hold no own address, hence the false; it is passed
    // as an option instead.
    importText(partnerLines(partners), ImportOptions{false, own, runSettings().ignoreKeys}, m_list);
    listImported();
}

void CSandelView::listImported() {
    listReplaced();
    // The table is already showing the new rows here. When the look-up is done, only the two
    // columns filled from the history are redrawn.
    m_history.lookUp(m_list, [this] {
        m_model->columnChanged(COL_LAST_CHECK);
        m_model->columnChanged(COL_RECENT);
    });
    postToMainWindow(UM_LIST_LOADED, 0, m_list.size());
}

// Each way out posts UM_EXPORT_DONE with the kind it was given, so that the panel's control for
// that kind is enabled again. An empty list, a cancelled dialog and a failed write all report 0
// lines.
void CSandelView::ExportList(int kind) {
    if (m_list.size() == 0) return postToMainWindow(UM_EXPORT_DONE, kind, 0);
    const QString path = Dialogs::saveFile(this, {QStringLiteral("文本文件 (*.txt)"), QStringLiteral("所有文件 (*)")},
                                           QStringLiteral("urls_export.txt"), QStringLiteral("txt"));
    if (path.isEmpty()) return postToMainWindow(UM_EXPORT_DONE, kind, 0);
    // Results that arrived while the dialog was open are part of what is written.
    int lines = 0;
    const std::string bytes = exportText(m_list, kind, runSettings().withMyUrl, lines);
    if (auto error = writeFileThrough(path.toLocal8Bit().toStdString(), bytes)) {
        Dialogs::message(this, QStringLiteral("无法写入文件：\n\n%1\n\n%2").arg(path, fromLocal(*error)));
        // exportText() has already counted the lines, but none of them count as exported when the
        // write failed.
        lines = 0;
    }
    postToMainWindow(UM_EXPORT_DONE, kind, lines);
}

// Returns the number of rows in the list, or -1 when the user cancels or the report cannot be made
// or written. An empty list still gives a report, and 0.
int CSandelView::ExportReport() {
    // The chosen file type gives a name typed without one its extension; the extension picks the format.
    const QString path = Dialogs::saveFile(this,
                                           {QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("Excel 工作簿 (*.xlsx)"),
                                            QStringLiteral("JSON 文件 (*.json)"), QStringLiteral("所有文件 (*)")},
                                           QStringLiteral("tarnwell_report.csv"), QStringLiteral("csv"));
    if (path.isEmpty()) return -1;
    const std::string localPath = path.toLocal8Bit().toStdString();
    std::string bytes;
    // A workbook of 100,000 rows takes seconds to pack.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<std::string> error = reportFor(localPath, m_list, bytes);
    // Writes only if the report could be built; an error from either step ends in the same
    // message.
    if (!error) error = writeFileThrough(localPath, bytes);
    // Restored before the message box opens, and on success and failure alike. Override cursors
    // are stacked, so a return placed above this line would leave the wait cursor on.
    QGuiApplication::restoreOverrideCursor();
    if (error) {
        Dialogs::message(this, QStringLiteral("无法写入文件：\n\n%1\n\n%2").arg(path, fromLocal(*error)));
        return -1;
    }
    return m_list.size();
}

void CSandelView::RemoveDuplicates() {
    const int removed = removeDuplicateRows(m_list);
    listReplaced();
    // The list message goes first because the frame writes both texts to pane 0 and the later one
    // stays. With 200 rows and 15 duplicates, pane 2 shows 185 and pane 0 ends with the 15
    // removed.
    postToMainWindow(UM_LIST_LOADED, 0, m_list.size());
    postToMainWindow(UM_DEDUPE, 0, removed);
}

void CSandelView::RemoveInvalid() {
    const int removed = removeInvalidRows(m_list);
    listReplaced();
    // Posted before the purge count for the same reason as in RemoveDuplicates().
    postToMainWindow(UM_LIST_LOADED, 0, m_list.size());
    postToMainWindow(UM_PURGE_DONE, 0, removed);
}

// Runs before every dispatch, so checker settings changed during a run apply to the checks handed
// out next. The engine's own options are fixed when it is built.
void CSandelView::prepareChecker() {
    const RunSettings& settings = runSettings();
    const bool engine = checksOnEngine(settings);
    // The engine needs no pause between reads: nothing is read from a pipe.
    m_run.setChecker(CheckerSettings{settings.checkerPath, engine ? 0 : 500, true, settings.userAgent,
                                     judgeFromName(settings.judge), settings.alsoOwn, settings.anchors,
                                     !settings.noRobots});
    m_run.setPerHost(settings.perHost);
    if (!engine) {
        m_run.setLauncher(&CCheckThread::start);
        return;
    }
    // A new run gets an engine with its settings; checks still in flight keep the engine they run on.
    if (!m_engine || (m_newRun && m_run.inFlight() == 0)) {
        EngineOptions options;
        options.userAgent = settings.userAgent;
        options.perHost = settings.perHost;
        // Destroys the old engine first; the assignment alone would build the new one while the
        // old one still existed.
        m_engine.reset();
        m_engine = std::make_unique<EngineLauncher>(std::move(options));
    }
    m_newRun = false;
    // Set again on each call, so that the captured pointer is always the current engine and never
    // one that was just replaced.
    m_run.setLauncher([engine = m_engine.get()](std::unique_ptr<CheckJob> job) { return engine->launch(std::move(job)); });
}

// A dispatch that hands out nothing ends the run. Checks still in flight go on and report later.
void CSandelView::OnRunTick(int freeSlots) {
    prepareChecker();
    if (m_run.dispatch(freeSlots) == 0) {
        // Cleared here, without waiting for the frame to answer, so that a dispatch already queued
        // by dispatchSoon() finds the run over and does not post the end a second time.
        m_running = false;
        postToMainWindow(UM_RUN_FINISHED, 0, 0);
    }
}

// Used with the engine only. It is called from the hook for a written result, so the dispatch is
// queued instead of run inside that call. The flag joins many results into one: ten results
// handled before the queued call runs cause a single dispatch.
void CSandelView::dispatchSoon() {
    if (!m_running || !m_engine || m_dispatchQueued) return;
    m_dispatchQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dispatchQueued = false;
            // Checked again because the run may have ended, or the setting changed, between
            // queuing and this call.
            if (!m_running || !checksOnEngine(runSettings())) return;
            // Takes the count from m_run, which is current, not the one reported to the frame by
            // message. With 50 threads and 47 checks in flight, 3 slots are free.
            OnRunTick(runSettings().threadCount - m_run.inFlight());
        },
        Qt::QueuedConnection);
}

// The menu belongs to the current row, not to the position clicked. It returns false and shows
// nothing when there is no current row or its number cell is empty.
bool CSandelView::OnRightClick(const QPoint& globalPos) {
    const int row = sourceRow(currentIndex());
    if (row < 0 || row >= m_list.size() || m_list.rows[row].number.empty()) return false;
    // Kept as an index into m_list, not a row of the sorted table, since the menu's actions read
    // the list directly.
    m_menuRow = row;
    QMenu menu(QStringLiteral("列表菜单"), this);
    menu.setAccessibleName(QStringLiteral("列表菜单"));
    QAction* open = menu.addAction(QStringLiteral("打开网页"));
    open->setStatusTip(QStringLiteral("在浏览器中打开对方网站"));
    connect(open, &QAction::triggered, this, &CSandelView::OnOpenPage);
    QAction* history = menu.addAction(QStringLiteral("检查历史..."));
    history->setStatusTip(QStringLiteral("显示这一对网址历次检查的结果"));
    connect(history, &QAction::triggered, this, [this] { ShowHistory(m_menuRow); });
    QAction* render = menu.addAction(QStringLiteral("用浏览器重新检查"));
    render->setStatusTip(QStringLiteral("在无界面浏览器中运行页面的脚本，按渲染后的页面重新检查这一行"));
    // The same test as in RenderRow(), so the entry is enabled just when the row passes that
    // check.
    render->setEnabled(wantsRender(RenderMode::Always, m_list.rows[m_menuRow]));
    connect(render, &QAction::triggered, this, [this] { RenderRow(m_menuRow); });
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    // The menu lives only while it is open; at other times the copy key is handled in
    // keyPressEvent().
    copy->setShortcut(QKeySequence::Copy);
    copy->setStatusTip(QStringLiteral("把选中的行复制为制表符分隔的文本，可粘贴到电子表格"));
    connect(copy, &QAction::triggered, this, &CSandelView::CopySelection);
    menu.exec(globalPos);
    return true;
}

// Returns true when the render pass has taken the row. The caller must then leave the recording to
// it. The mode is Always here because the hook has already applied the user's mode, and the menu
// is an explicit request.
bool CSandelView::RenderRow(int row) {
    if (row < 0 || row >= m_list.size() || !wantsRender(RenderMode::Always, m_list.rows[row])) return false;
    if (!m_render) {
        // A row comes back once, rendered or not, and is recorded then.
        m_render = std::make_unique<RenderPass>(m_list, RenderOptions{}, [this](int written) {
            m_history.recordResult(m_list.rows[written]);
            m_model->rowChanged(written);
        });
        // Rows can come back from the browser after the last check was flushed, so the history is
        // written again once the pass is empty.
        m_render->onDrained = [this] { m_history.flush(); };
        m_render->onUnavailable = [this](const std::string& error) {
            // Not from inside a result being applied: the box waits for the event loop.
            QMetaObject::invokeMethod(
                this,
                [this, error] {
                    Dialogs::message(this, QStringLiteral("无法用浏览器渲染页面，保留原始检查结果：\n\n%1")
                                               .arg(QString::fromStdString(error)));
                },
                Qt::QueuedConnection);
        };
    }
    const RunSettings& settings = runSettings();
    // Set on every call because the pass is created once and kept, while the judging settings may
    // have changed since.
    m_render->judging = {judgeFromName(settings.judge), settings.alsoOwn, settings.anchors};
    return m_render->add(row);
}

bool CSandelView::browserRunning() const { return m_render && m_render->browserRunning(); }

void CSandelView::OnOpenPage() {
    if (m_menuRow < 0 || m_menuRow >= m_list.size()) return;
    // An address that is not an openable web page is passed over without a message.
    if (auto url = OpenableUrl(m_list.rows[m_menuRow].partner)) QDesktopServices::openUrl(*url);
}

std::optional<QUrl> CSandelView::OpenableUrl(const std::string& partner) {
    const std::string text(trimAsciiSpace(partner));
    const auto url = parseUrl(namesScheme(text) ? text : "http://" + text);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) return std::nullopt;
    return QUrl(QString::fromStdString(url->url), QUrl::StrictMode);
}

int CSandelView::ClearFailed() {
    int cleared = 0;
    for (UrlRow& row : m_list.rows) {
        // A row whose check is still under way is left alone, as its result is yet to come.
        if (!row.invalid() || row.result == TEXT_RUNNING) continue;
        // The result goes together with its evidence and change text, so that nothing from the old
        // check stays beside an empty result.
        row.result.clear();
        row.evidence.reset();
        row.change.clear();
        ++cleared;
    }
    listReplaced();
    return cleared;
}

void CSandelView::ShowHistory(int row) {
    if (row < 0 || row >= m_list.size()) return;
    const UrlRow& pair = m_list.rows[row];
    m_history.checksOf(
        pair.partner, pair.own,
        [this, partner = UrlListModel::decodeCell(pair.partner),
         own = UrlListModel::decodeCell(pair.own)](Result<std::vector<CheckEntry>> checks) {
            if (!checks) {
                Dialogs::message(
                    this, QStringLiteral("无法读取检查历史：\n\n%1").arg(QString::fromStdString(checks.error())));
                return;
            }
            auto* dialog = new HistoryDialog(this, partner, own, *checks);
            dialog->show();
            emit historyShown(dialog);
        });
}

// Sorting and filtering make table rows differ from list rows, so any index taken from the view
// must pass through here before it is used on m_list. Returns -1 for an invalid index.
int CSandelView::sourceRow(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return -1;
    return m_proxy->mapToSource(viewIndex).row();
}

QString CSandelView::selectedRowsText() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    // The selection model gives rows in no useful order; sorting these table rows makes the text
    // follow the screen from top to bottom.
    std::sort(rows.begin(), rows.end());
    QList<int> columns;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (const int column = header->logicalIndex(visual); !header->isSectionHidden(column)) columns << column;
    // The status is a number this program writes (-1 when a check got none); every other cell may
    // carry a page's or the list's text.
    return tabSeparated(*m_proxy, rows, columns, {COL_STATUS});
}

void CSandelView::CopySelection() {
    // With nothing selected the clipboard keeps what it holds.
    if (selectionModel()->hasSelection()) QGuiApplication::clipboard()->setText(selectedRowsText());
}

void CSandelView::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) return CopySelection();
    // Return and the keypad's Enter both open the history of the current row; without a current
    // row the key goes on to the table.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentIndex().isValid())
        return ShowHistory(sourceRow(currentIndex()));
    QTableView::keyPressEvent(e);
}
