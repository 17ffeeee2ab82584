// Drives the real window through a whole run and saves a picture of it:
//   tarnwell_screenshot LIST OWN_URL OUT.png
// Run it under xvfb-run with the demo partner site up (tools/screenshot.sh does both).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <cstdio>

#include "app/CMainFrame.h"
#include "corelib/CCore.h"
#include "app/CSandelView.h"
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
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarnwell_screenshot LIST OWN_URL OUT.png\n");
        return 2;
    }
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
    waitFor([] { return false; }, 300);
    const bool saved = frame.grab().save(QString::fromLocal8Bit(argv[3]));
    return finished && saved ? 0 : 1;
}
