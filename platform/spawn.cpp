#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {
// The spawn descriptions for one call; destroyed whatever happens.
class SpawnSetup {
public:
    // sideFds[i] becomes descriptor kSideChannelFd + i in the child.
    SpawnSetup(int writeFd, const std::vector<int>& sideFds) {
        m_haveActions = posix_spawn_file_actions_init(&m_actions) == 0;
        m_haveAttr = posix_spawnattr_init(&m_attr) == 0;
        m_ok = m_haveActions && m_haveAttr && configure(writeFd, sideFds);
    }
    ~SpawnSetup() {
        if (m_haveAttr) posix_spawnattr_destroy(&m_attr);
        if (m_haveActions) posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return m_ok; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attr() const { return &m_attr; }

private:
    bool configure(int writeFd, const std::vector<int>& sideFds) {
        // dup2 clears close-on-exec on the copies, so stdout and stderr of this child hold the pipe.
        // Closing everything above them makes sure the child holds no other descriptor, not even
        // one that some library opened without close-on-exec.
        if (posix_spawn_file_actions_adddup2(&m_actions, writeFd, STDOUT_FILENO) != 0) return false;
        if (posix_spawn_file_actions_adddup2(&m_actions, writeFd, STDERR_FILENO) != 0) return false;
        // A side channel never already sits at any of the target numbers (see below), so dup2 clears
        // its close-on-exec and no later dup2 overwrites an earlier source.
        for (std::size_t i = 0; i < sideFds.size(); ++i)
            if (posix_spawn_file_actions_adddup2(&m_actions, sideFds[i], kSideChannelFd + static_cast<int>(i)) != 0)
                return false;
        const int firstClosed = kSideChannelFd + static_cast<int>(sideFds.size());
        if (posix_spawn_file_actions_addclosefrom_np(&m_actions, firstClosed) != 0) return false;
        // The calling thread may block or ignore SIGPIPE; the child starts with the defaults.
        sigset_t none, pipeOnly;
        sigemptyset(&none);
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        if (posix_spawnattr_setsigmask(&m_attr, &none) != 0) return false;
        if (posix_spawnattr_setsigdefault(&m_attr, &pipeOnly) != 0) return false;
        // A group of its own: a terminal's Ctrl-C reaches the whole foreground group, and the child
        // must end its check with its true verdict while its caller decides what the Ctrl-C means.
        if (posix_spawnattr_setpgroup(&m_attr, 0) != 0) return false;
        return posix_spawnattr_setflags(&m_attr,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0;
    }

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
    bool m_haveActions = false;
    bool m_haveAttr = false;
    bool m_ok = false;
};
}  // namespace

namespace {
// A pipe whose ends both lie above `below` (dup2 onto the same number would keep close-on-exec, and
// onto another side channel's number would overwrite it).
bool makePipe(int fds[2], int below) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > below) continue;
        const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, below + 1);
        ::close(fds[i]);
        fds[i] = moved;
    }
    if (fds[0] >= 0 && fds[1] >= 0) return true;
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    return false;
}
}  // namespace

std::optional<ChildProcess> spawnWithPipe(const std::string& path, const std::vector<std::string>& args,
                                          const char* channelVariable, bool openChannel,
                                          const std::vector<std::string>& environment) {
    openChannel = openChannel && channelVariable;
    int fds[2];
    if (!makePipe(fds, -1)) return std::nullopt;
    int side[2] = {-1, -1};
    if (openChannel && !makePipe(side, kSideChannelFd)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    std::string sideVariable;
    const bool ownEnvironment = channelVariable || !environment.empty();
    if (ownEnvironment) {
        std::vector<std::string> dropped;
        if (channelVariable) dropped.push_back(std::string(channelVariable) + "=");
        for (const std::string& entry : environment) dropped.push_back(entry.substr(0, entry.find('=') + 1));
        for (char** e = environ; *e; ++e) {
            bool keep = true;
            for (const std::string& prefix : dropped) keep = keep && std::strncmp(*e, prefix.c_str(), prefix.size()) != 0;
            if (keep) envp.push_back(*e);
        }
        if (channelVariable && openChannel) {
            sideVariable = std::string(channelVariable) + "=" + std::to_string(kSideChannelFd);
            envp.push_back(sideVariable.data());
        }
        for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    int rc = -1;
    {
        const SpawnSetup setup(fds[1], side[1] >= 0 ? std::vector<int>{side[1]} : std::vector<int>{});
        if (setup.ok())
            rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(),
                               ownEnvironment ? envp.data() : environ);
    }
    ::close(fds[1]);
    if (side[1] >= 0) ::close(side[1]);
    if (rc != 0) {
        ::close(fds[0]);
        if (side[0] >= 0) ::close(side[0]);
        return std::nullopt;
    }
    return ChildProcess{pid, fds[0], side[0]};
}

void reapChild(pid_t pid) {
    if (pid <= 0) return;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::optional<ChildWithChannels> spawnWithChannels(const std::string& path, const std::vector<std::string>& args,
                                                   int outputFd) {
    const int lastChannel = kSideChannelFd + 1;
    int toChild[2], fromChild[2];
    if (!makePipe(toChild, lastChannel)) return std::nullopt;
    if (!makePipe(fromChild, lastChannel)) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = -1;
    {
        const SpawnSetup setup(outputFd, {toChild[0], fromChild[1]});
        if (setup.ok()) rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return std::nullopt;
    }
    return ChildWithChannels{pid, toChild[1], fromChild[0]};
}
