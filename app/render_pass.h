#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "list/url_list.h"
#include "render/rendered_page.h"
#include "render/renderer.h"

// Whether a row's checked page goes to the browser under `mode`: Missing takes pages that were read
// and did not hold the own URL, Always every page that was read.
bool wantsRender(RenderMode mode, const UrlRow& row);

// Rows rendered in one headless browser; each rendered page is judged like a raw one and written into
// its row on this object's thread, found by the row's identity (a row removed meanwhile is skipped).
// The browser starts with the first row handed over, off this thread, and ends once no page has
// waited for `limits.idleStop`; the next row starts it again. Every row handed over comes back once
// through `rowWritten`: judged on its rendered page, or keeping its raw result when there was none.
class RenderPass : public QObject {
public:
    struct Limits {
        std::chrono::milliseconds first{};     // the pass ends this long after its first page at the latest,
        std::chrono::milliseconds perPage{};   // plus this long for each page handed over
        std::chrono::milliseconds idleStop{};  // the browser ends after this long without a page
    };
    // The limits that let every page run into every limit of the browser's own, and then some.
    static Limits limitsFor(const RenderOptions& options);

    RenderPass(UrlList& list, RenderOptions options, std::function<void(int row)> rowWritten);
    // How a rendered page's verdict is made, as the raw check made it.
    RenderJudging judging;
    ~RenderPass() override;

    // Hands the row to the browser (whatever the mode), starting it when none runs. False when the
    // browser cannot be used (unavailable()).
    bool add(int row);
    // Ends the pass now: each page still waiting keeps its raw result, marked as not rendered because
    // of `why`, and is written; the browser ends.
    void stop(const std::string& why);

    // Pages handed over whose result has not been written yet.
    int pending() const { return static_cast<int>(m_jobs.size()); }
    int renderedRows() const { return m_rendered; }
    int scriptOnlyRows() const { return m_scriptOnly; }
    // Pages that kept their raw result: the browser gave no page, or the pass ended first.
    int unrenderedRows() const { return m_unrendered; }
    // Why the browser cannot be used; empty until it is known that it cannot.
    const std::string& unavailable() const { return m_unavailable; }
    bool browserRunning() const { return m_renderer != nullptr; }

    // Called when the last pending page is written.
    std::function<void()> onDrained;
    // Called once when the browser cannot be used; the rows waiting for it were written back as they were.
    std::function<void(const std::string& why)> onUnavailable;
    Limits limits;

protected:
    bool event(QEvent* e) override;

private:
    struct Job {
        int hint = -1;
        std::string ownUrl;  // the searched form
    };
    void startBrowser();
    void endBrowser();
    // False when the result is for no page waiting.
    bool apply(const RenderResult& result);
    void browserUnavailable(const std::string& why);
    void drained();

    UrlList& m_list;
    std::function<void(int)> m_rowWritten;
    RenderOptions m_options;
    std::unique_ptr<Renderer> m_renderer;
    unsigned m_serial = 0;  // of the browser now running: what an earlier one posted late is dropped
    std::unordered_map<std::uint64_t, Job> m_jobs;  // by row id
    std::string m_unavailable;
    QTimer m_deadline;  // the pass's own limit
    QTimer m_idle;      // the browser's end when nothing is left to render
    int m_rendered = 0;
    int m_scriptOnly = 0;
    int m_unrendered = 0;
};
