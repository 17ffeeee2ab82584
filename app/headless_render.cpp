/*
 * Renders the rows that the command's mode selects through one RenderPass, running a local event
 * loop until the pass drains or the interrupt descriptor becomes readable. Both ways out just quit
 * the loop; the flag set by the interrupt decides the return value. The closing report goes to the
 * error stream.
 */
#include "app/headless_render.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <cstdio>

#include "app/render_pass.h"

bool renderRows(const CheckCommand& command, UrlList& list, int interruptFd, std::ostream& err) {
    if (command.render == RenderMode::Never) return true;
    std::vector<int> rows;
    for (int i = 0; i < list.size(); ++i)
        if (wantsRender(command.render, list.rows[i])) rows.push_back(i);
    if (rows.empty()) return true;

    RenderPass pass(list, RenderOptions{.browser = command.browser, .tabs = command.renderTabs}, {});
    pass.judging = {command.judge, command.alsoOwn, command.anchors};
    QElapsedTimer clock;
    clock.start();
    for (int row : rows) pass.add(row);
    QEventLoop loop;
    bool interrupted = false;
    pass.onDrained = [&] { loop.quit(); };
    QSocketNotifier interrupts(interruptFd, QSocketNotifier::Read);
    QObject::connect(&interrupts, &QSocketNotifier::activated, &loop, [&] {
        interrupted = true;
        loop.quit();
    });
    // quit() has no effect on a loop that is not running, so with nothing left pending after the
    // adds, exec() could wait for a drain call that has already been made.
    if (pass.pending() > 0) loop.exec();
    if (!pass.unavailable().empty()) {
        err << "Tarnwell check: " << rows.size()
            << " pages not rendered, their raw results stand: " << pass.unavailable() << "\n";
        return !interrupted;
    }
    char line[200];
    std::snprintf(line, sizeof line, "%d pages rendered in %.1f s, %d with a link only scripts make\n",
                  pass.renderedRows(), clock.elapsed() / 1000.0, pass.scriptOnlyRows());
    err << line;
    if (pass.unrenderedRows() > 0)
        err << pass.unrenderedRows() << " pages the browser gave no page for keep their raw results\n";
    return !interrupted;
}
