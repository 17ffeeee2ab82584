#include "run/CCheckThread.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "corelib/checker_protocol.h"
#include "list/evidence_json.h"
#include "platform/spawn.h"
#include "run/verdict.h"

namespace {
std::atomic<bool> g_failStarts{false};

// A worker only reads, but whatever it calls must never kill the program with SIGPIPE; a blocked
// SIGPIPE turns such a write into a plain EPIPE error. Children get an empty mask from the spawn.
void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
}  // namespace

CCheckThread::CCheckThread(CheckJob* job) { job->thread = this; }

std::unique_ptr<CheckJob> makeCheckJob(std::shared_ptr<ResultChannel> channel, std::int32_t row, std::uint64_t rowId,
                                       std::string partnerUrl, std::string ownUrl, std::string checkerPath) {
    auto job = std::make_unique<CheckJob>();
    job->channel = std::move(channel);
    job->partnerUrl = std::move(partnerUrl);
    job->ownUrl = std::move(ownUrl);
    job->row = row;
    job->rowId = rowId;
    job->checkerPath = std::move(checkerPath);
    return job;
}

int CCheckThread::RunCheck(CheckJob* job) {
    row = job->row;
    const std::string argument = job->partnerUrl + CHECK_FIELD_SEPARATOR + job->ownUrl;
    std::string evidence;
    const std::string output = RunCommand(job->checkerPath, argument, job->pauseMs, checkerEnvironment(*job),
                                          job->wantEvidence ? &evidence : nullptr);
    const VerdictMessage result = mapVerdict(readVerdict(output));
    // Read here, so that the receiving thread only takes it over.
    if (job->channel) job->channel->post(result.message, result.wParam, row, job->rowId, evidenceRecordOf(evidence));
    return 1;
}

namespace {
// One a line; a text that holds a line break or a zero byte cannot travel so and is left out.
std::string joinedLines(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (text.empty() || text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) continue;
        if (!out.empty()) out += '\n';
        out += text;
    }
    return out;
}
}  // namespace

std::vector<std::string> checkerEnvironment(const CheckJob& job) {
    // Each is always given, empty when unset: a value the caller's environment holds must not reach the
    // checker in its place.
    std::vector<std::string> environment;
    environment.push_back(std::string(USER_AGENT_VARIABLE) + "=" + job.userAgent);
    environment.push_back(std::string(JUDGE_VARIABLE) + "=" + (job.judge == Judge::Link ? JUDGE_LINK : ""));
    // An environment entry ends at a zero byte; a cell holding one keeps the argument's own URL.
    const bool ownSiteFits = job.ownSite.find('\0') == std::string::npos;
    environment.push_back(std::string(OWN_SITE_VARIABLE) + "=" + (ownSiteFits ? job.ownSite : std::string()));
    environment.push_back(std::string(ALSO_OWN_VARIABLE) + "=" + joinedLines(job.alsoOwn));
    environment.push_back(std::string(ANCHORS_VARIABLE) + "=" + joinedLines(job.anchors));
    environment.push_back(std::string(ROBOTS_VARIABLE) + "=" + (job.robots ? "1" : ""));
    return environment;
}

std::string CCheckThread::RunCommand(const std::string& checkerPath, const std::string& argument, int pauseMs,
                                     const std::vector<std::string>& environment, std::string* evidence) {
    const std::optional<ChildProcess> child =
        spawnWithPipe(checkerPath, {argument}, EVIDENCE_FD_VARIABLE, evidence != nullptr, environment);
    if (!child) return {};

    // Both pipes are drained side by side: a checker blocked on a full evidence pipe would never
    // close its output, and the output loop would wait for ever.
    std::string output;
    bool evidenceTooLong = false;
    pollfd fds[2] = {{child->outFd, POLLIN, 0}, {child->extraFd, POLLIN, 0}};
    const nfds_t count = child->extraFd >= 0 ? 2 : 1;
    char buffer[4096];
    while (fds[0].fd >= 0 || (count == 2 && fds[1].fd >= 0)) {
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;  // poll skips negative descriptors
                continue;
            }
            if (i == 0) {
                // Reading on past the cap keeps a talkative child from blocking on a full pipe.
                const std::size_t room = kMaxCheckOutput - output.size();
                output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
                if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            } else if (!evidenceTooLong) {
                evidence->append(buffer, static_cast<std::size_t>(n));
                evidenceTooLong = evidence->size() > kMaxEvidence;
            }
        }
    }
    reapChild(child->pid);
    if (evidence && evidenceTooLong) evidence->clear();
    return output;
}

bool CCheckThread::start(std::unique_ptr<CheckJob> job) {
    if (!job || g_failStarts.load()) return false;
    CheckJob* raw = job.get();
    std::unique_ptr<CCheckThread> thread(new CCheckThread(raw));
    try {
        std::thread(CheckThreadProc, raw).detach();
    } catch (const std::system_error&) {
        return false;
    }
    // The worker owns both now and may already have freed them.
    thread.release();
    job.release();
    return true;
}

void CCheckThread::failStartsForTesting(bool fail) { g_failStarts.store(fail); }

unsigned CheckThreadProc(CheckJob* job) {
    blockSigpipe();
    CCheckThread* thread = job->thread;
    thread->RunCheck(job);
    delete job;
    delete thread;
    return 0;
}
