#include "render/browser_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/spawn.h"

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string onPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && isExecutableFile(dir + "/" + name)) return dir + "/" + name;
    return {};
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

std::vector<std::string> browserArguments(const std::string& profile) {
    std::vector<std::string> args = {
        "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
        // Nothing reaches out on its own: the machine may have no internet, and each refused
        // connection is work.
        "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-extensions",
        "--disable-breakpad", "--mute-audio", "--user-data-dir=" + profile, "--remote-debugging-pipe",
        // Tabs rendering side by side are all "in the background": their timers must not be slowed.
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        // A page left for about:blank must not live on in the back-forward cache with its handlers;
        // images are never needed to find a link. A new document in a tab reuses its frame rather
        // than building a frame of its own for each navigation: about a fifth of the CPU a page costs.
        "--disable-features=BackForwardCache,Translate,MediaRouter,RenderDocument",
        "--blink-settings=imagesEnabled=false",
        // Clearing a page's storage would also empty a shader cache no page here fills (the GPU is
        // off), and that is most of what clearing costs.
        "--disable-gpu-shader-disk-cache",
        // The compositor and the network run in the browser's own process: every message between
        // processes costs system calls, and a page sends many. Without a GPU the compositor draws
        // in software either way; a crash there ends the browser, which is restarted.
        "--in-process-gpu", "--enable-features=NetworkServiceInProcess2",
        // A renderer composites on its main thread: nobody looks at the frames, and handing each one
        // to a compositor thread and back cost about a fifth of the CPU a page takes. Its memory is
        // then kept down by the tab (BrowserTab::kPagesPerCollection).
        "--disable-threaded-compositing", "about:blank"};
    // As root the browser refuses to start with its sandbox.
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    return args;
}

}  // namespace

std::string findBrowser(const std::string& chosen) {
    if (!chosen.empty()) return onPath(chosen);
    for (const char* name : kDefaultBrowsers)
        if (std::string found = onPath(name); !found.empty()) return found;
    return {};
}

std::vector<pid_t> descendantsOf(pid_t root) {
    std::multimap<pid_t, pid_t> children;  // parent -> child
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (*end != '\0' || pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // The name in parentheses may hold anything; the fields after its last ')' are plain.
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            long parent = 0;
            rest >> state >> parent;
            children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> todo = {root};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        for (auto [it, last] = children.equal_range(parent); it != last; ++it) {
            found.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return found;
}

std::unique_ptr<BrowserProcess> BrowserProcess::start(const std::string& program, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwell-browser-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = std::string("cannot make a profile folder: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<BrowserProcess> browser(new BrowserProcess);
    browser->m_profile = pattern;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto child = spawnWithChannels(program, browserArguments(pattern), devNull);
    if (devNull >= 0) ::close(devNull);
    if (!child) {
        error = "cannot start " + program;
        return nullptr;  // the destructor removes the profile
    }
    browser->m_pid = child->pid;
    browser->m_writeFd = child->writeFd;
    browser->m_readFd = child->readFd;
    ::fcntl(browser->m_writeFd, F_SETFL, ::fcntl(browser->m_writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(browser->m_readFd, F_SETFL, ::fcntl(browser->m_readFd, F_GETFL) | O_NONBLOCK);
    return browser;
}

void BrowserProcess::end() {
    if (m_pid <= 0) return;
    // Taken while the tree still hangs together: once the browser is gone its helpers are orphans.
    const std::vector<pid_t> tree = descendantsOf(m_pid);
    ::kill(-m_pid, SIGKILL);
    for (pid_t pid : tree) ::kill(pid, SIGKILL);
    reapChild(m_pid);
    m_pid = -1;
}

BrowserProcess::~BrowserProcess() {
    if (m_writeFd >= 0) ::close(m_writeFd);
    end();
    if (m_readFd >= 0) ::close(m_readFd);
    if (!m_profile.empty()) {
        // Helpers killed a moment ago may still be writing their last files.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (::nftw(m_profile.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 || errno == ENOENT) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}
