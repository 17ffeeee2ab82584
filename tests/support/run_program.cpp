/*
 * Starts a program with a given environment, collects its standard output and error through two
 * pipes, and returns both texts with the exit status. Pipe, start and timeout failures are
 * reported as test failures, and the run gathered so far is still returned. displaylessEnvironment
 * builds an environment list that can be passed to runProgram.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

extern char** environ;

namespace {

// The pointers borrow from texts, which must outlive their use; the closing null is what
// posix_spawn expects of both lists.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
    ProgramRun run;
    int pipes[2][2];
    // O_CLOEXEC closes the pipe ends in the child, while the copies made by dup2 as descriptors 1
    // and 2 stay open.
    if (::pipe2(pipes[0], O_CLOEXEC) != 0 || ::pipe2(pipes[1], O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 2);
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers(argvText).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[0][1]);
    ::close(pipes[1][1]);
    int fds[2] = {pipes[0][0], pipes[1][0]};
    std::string* texts[2] = {&run.out, &run.err};
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        for (int fd : fds) ::close(fd);
        return run;
    }
    const auto started = std::chrono::steady_clock::now();
    // Both pipes are drained together, since a child blocked on one full pipe would never finish
    // the other. End of file can arrive only because the parent has closed its own write ends.
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes(1)) {
            ADD_FAILURE() << program << " did not finish; killed";
            ::kill(pid, SIGKILL);
            break;
        }
        // poll skips a negative descriptor, so a finished pipe drops out. The 100 ms limit lets
        // the one-minute check run even when the child is silent.
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(polled, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !polled[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    int status = 0;
    // A child ended by a signal, such as the kill above, is reaped here but leaves run.status as
    // it was.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

std::vector<std::string> displaylessEnvironment(const std::string& home) {
    static const char* const dropped[] = {
        "DISPLAY=",         "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=",
        "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",   "XDG_STATE_HOME=",  "XDG_CACHE_HOME="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The '=' in each prefix makes the whole name match: "HOME=" drops HOME but not HOMEPAGE.
        if (std::none_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return entry.starts_with(d); }))
            env.push_back(entry);
    }
    // Without the XDG variables every user folder falls back to one under HOME.
    env.push_back("HOME=" + home);
    return env;
}
