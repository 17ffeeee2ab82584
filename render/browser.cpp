/*
 * Drives one browser from a caller's loop: `step` waits and moves data, while `probe` and `hung`
 * use the pipe's timing to judge whether the browser still answers.
 */
#include "render/browser.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

Browser::Browser(std::unique_ptr<BrowserProcess> process)
    : m_process(std::move(process)), m_pipe(m_process->writeFd(), m_process->readFd()) {}

std::unique_ptr<Browser> Browser::launch(const std::string& program, std::string& error) {
    std::unique_ptr<BrowserProcess> process = BrowserProcess::start(program, error);
    if (!process) return nullptr;
    return std::unique_ptr<Browser>(new Browser(std::move(process)));
}

bool Browser::step(int wakeFd, int timeoutMs, const DevToolsPipe::OnReply& onReply,
                   const DevToolsPipe::OnEvent& onEvent) {
    pollfd fds[3] = {{wakeFd, POLLIN, 0}, {m_pipe.readFd(), POLLIN, 0}, {m_pipe.writeFd(), POLLOUT, 0}};
    const nfds_t count = m_pipe.wantsWrite() ? 3 : 2;
    if (::poll(fds, count, timeoutMs) < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) {
        char buffer[64];
        // Drains every pending wake-up; `wakeFd` must be non-blocking, or the last read would
        // wait.
        while (::read(wakeFd, buffer, sizeof buffer) > 0) {
        }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
        if (!m_pipe.receive(onReply, onEvent)) return false;
    return m_pipe.flush();
}

void Browser::probe(Clock::time_point now, std::chrono::milliseconds quiet) {
    if (now - m_pipe.lastHeard() < quiet || m_pipe.oldestBrowserRequest()) return;
    m_pipe.send("Browser.getVersion", nlohmann::json::object());
}

bool Browser::hung(Clock::time_point now, std::chrono::milliseconds silence) const {
    const auto oldest = m_pipe.oldestBrowserRequest();
    // With `silence` at 10 s, a request sent at 3 s counts as hung from 13 s.
    return oldest && now - *oldest >= silence;
}
