#pragma once

#include <QObject>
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
class RenderPass : public QObject {
public:
    RenderPass(UrlList& list, RenderOptions options, std::function<void(int row)> rowWritten);
    ~RenderPass() override;

    // Starts the browser; the reason when it cannot, then nothing is rendered.
    std::string start();
    // Hands the row to the browser (whatever the mode). False when it is not started.
    bool add(int row);
    // Pages handed over whose result has not been written yet.
    int pending() const { return static_cast<int>(m_jobs.size()); }
    int scriptOnlyRows() const { return m_scriptOnly; }
    // Called when the last pending page is written.
    std::function<void()> onDrained;

protected:
    bool event(QEvent* e) override;

private:
    struct Job {
        int hint = -1;
        std::string ownUrl;  // the searched form
    };
    void apply(const RenderResult& result);

    UrlList& m_list;
    std::function<void(int)> m_rowWritten;
    std::unique_ptr<Renderer> m_renderer;
    RenderOptions m_options;
    bool m_started = false;
    std::unordered_map<std::uint64_t, Job> m_jobs;  // by row id
    int m_scriptOnly = 0;
};
