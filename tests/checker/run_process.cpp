/*
 * Starts a program with its output sent into two pipes, reads both until they end, then collects
 * its exit status. The order matters: the parent has to give up its write ends before reading, and
 * waits for the child only once the output is drained.
 */
#include "tests/checker/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Keeps the equals sign, so "HOME=/root" gives "HOME=". An entry without one gives an empty name,
// as npos + 1 wraps to 0.
std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=') + 1); }

// This process's environment with `overrides` applied in order; a later entry of a name wins.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) merged.emplace_back(*entry);
    for (const std::string& override : overrides) {
        std::erase_if(merged, [&](const std::string& entry) { return nameOf(entry) == nameOf(override); });
        merged.push_back(override);
    }
    return merged;
}

// The pointers lead into the strings themselves, so the vector passed in must stay alive and
// unchanged while they are used. The closing null is what posix_spawn expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe descriptors out of started programs; the copies made by dup2 as
    // 1 and 2 do not inherit the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> argvTexts{path};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = mergedEnvironment(environment);
    std::vector<char*> argv = pointersTo(argvTexts);
    std::vector<char*> envp = pointersTo(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // posix_spawn returns its error number directly, so errno is not consulted.
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(spawned));
    }

    ProcessResult result;
    // Both pipes are watched together, because a child blocked on one full pipe would never finish
    // the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
