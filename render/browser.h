#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "render/browser_process.h"
#include "render/devtools_pipe.h"

// One running browser and its DevTools pipe: started, asked, read, and told apart from a browser
// that no longer answers. The destructor ends its whole process tree.
class Browser {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `program`; null, with `error` saying why, when it cannot be started.
    static std::unique_ptr<Browser> launch(const std::string& program, std::string& error);

    DevToolsPipe& pipe() { return m_pipe; }
    pid_t pid() const { return m_process->pid(); }

    // Waits up to `timeoutMs` for the browser or for `wakeFd`, hands on what arrived, and writes what
    // is queued. False when the browser is gone.
    bool step(int wakeFd, int timeoutMs, const DevToolsPipe::OnReply& onReply, const DevToolsPipe::OnEvent& onEvent);

    // While pages wait on it: asks the browser itself something cheap when it has said nothing for
    // `quiet`, so that a browser whose pages are all silent can still be told from a hung one.
    void probe(Clock::time_point now, std::chrono::milliseconds quiet);
    // A request to the browser itself has waited `silence` for its reply.
    bool hung(Clock::time_point now, std::chrono::milliseconds silence) const;

private:
    Browser(std::unique_ptr<BrowserProcess> process);

    std::unique_ptr<BrowserProcess> m_process;
    DevToolsPipe m_pipe;
};
