// Drives the real window through a whole run and saves a picture of it:
//   tarnwell_screenshot LIST OWN_URL OUT.png [SEED_DAYS [find]]
// Run it under xvfb-run with the demo partner site up (tools/screenshot.sh does both). With
// SEED_DAYS, the check history first holds an "OK" of that many days ago for every pair, as a run
// of last month would have left it, so the picture shows what was lost since.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>

#include "app/CMainFrame.h"
#include "corelib/CCore.h"
#include "app/CSandelView.h"
#include "app/find_bar.h"
#include "app/list_pane.h"
#include "list/url_list_model.h"
#include <QToolButton>
#include "history/history_store.h"
#include "list/import.h"
#include "panel/CPanelBar.h"
#include "panel/CRunPanelDlg.h"
#include "panel/RunSettings.h"

namespace {
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}
// An "OK" for every pair of the list, `days` ago.
bool seedHistory(const std::string& listPath, const std::string& own, int days) {
    UrlList list;
    if (loadListFile(listPath, ImportOptions{false, own, ""}, list)) return false;
    const std::string path = defaultHistoryPath();
    if (makeHistoryFolder(path)) return false;
    auto store = HistoryStore::open(path);
    if (!store) return false;
    const std::int64_t when = QDateTime::currentSecsSinceEpoch() - std::int64_t{days} * 86400;
    std::vector<CheckRecord> records;
    // A check every few days since then, so that each row's recent-checks strip has a past.
    for (int k = 0; k < 8; ++k)
        for (const UrlRow& row : list.rows)
            records.push_back({row.partner, row.own, when + k * std::int64_t{days} * 86400 / 8, "OK", 1, "",
                               Outcome{OutcomeKind::Linked}});
    return bool(store->record(records));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: tarnwell_screenshot LIST OWN_URL OUT.png [SEED_DAYS [find]]\n");
        return 2;
    }
    if (argc >= 5 && !seedHistory(argv[1], argv[2], std::atoi(argv[4]))) return 1;
    QApplication app(argc, argv);
    CMainFrame frame;
    frame.setGeometry(QApplication::primaryScreen()->availableGeometry());
    frame.show();
    frame.placeSideBar();
    runSettings().checkerPath = CCore::getAppPath() + "../Ostrel";
    CRunPanelDlg* panel = frame.sideBar()->panel();
    auto edit = [&](int id) { return static_cast<QLineEdit*>(panel->control(id)); };
    auto button = [&](int id) { return static_cast<QPushButton*>(panel->control(id)); };
    static_cast<QCheckBox*>(panel->control(1027))->setChecked(false);
    edit(1009)->setText(QString::fromLocal8Bit(argv[1]));
    edit(1017)->setText(QString::fromLocal8Bit(argv[2]));
    edit(1015)->setText("10");
    button(1010)->click();
    waitFor([&] { return button(1010)->isEnabled(); }, 5000);
    button(1003)->click();
    const bool finished = waitFor(
        [&] {
            if (panel->running() || frame.reportedChecks() > 0) return false;
            for (const UrlRow& row : frame.activeView()->rows().rows)
                if (row.result.empty() || row.result == "执行中") return false;
            return true;
        },
        60000);
    frame.activeView()->clearSelection();
    // The history's columns stand at the right end: the side bar makes room for them.
    if (argc >= 5) frame.sideBar()->hide();
    // Pages that go to the headless browser come back after the run's own results.
    const char* settle = std::getenv("TARNWELL_SCREENSHOT_SETTLE_MS");
    waitFor([] { return false; }, settle ? std::atoi(settle) : 300);
    if (argc == 6) {
        // The history's answers (changes, strips) come after the run's last check.
        waitFor(
            [&] {
                for (const UrlRow& row : frame.activeView()->rows().rows)
                    if (row.recent.size() > 8) return true;
                return false;
            },
            5000);
        waitFor([] { return false; }, 500);
        QHeaderView* header = frame.activeView()->horizontalHeader();
        header->resizeSection(COL_PARTNER, 220);
        header->resizeSection(COL_OWN, 170);
        header->resizeSection(COL_ANCHOR, 80);
        frame.activeView()->sortByColumn(COL_ELAPSED, Qt::DescendingOrder);
        frame.listPane()->OnFind();
        FindBar* bar = frame.listPane()->findBar();
        for (RowKind kind : {RowKind::NotFound, RowKind::TimedOut, RowKind::BadDomain, RowKind::Nofollow})
            bar->toggle(kind)->setChecked(true);
        bar->field()->setText(QStringLiteral("127.0.0.1"));
        bar->updateTexts();
    }
    waitFor([] { return false; }, 300);
    const bool saved = frame.grab().save(QString::fromLocal8Bit(argv[3]));
    return finished && saved ? 0 : 1;
}
