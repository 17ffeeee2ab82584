#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

// The browser a renderer uses when none is chosen: the first of these found on PATH.
inline constexpr const char* kDefaultBrowsers[] = {"chromium-headless-shell", "chromium"};
// What to tell a user who has none.
inline constexpr const char* kBrowserInstallHint =
    "install the package chromium-headless-shell (sudo apt-get install chromium-headless-shell), or name a "
    "browser with --browser PATH";

// The browser program to run: `chosen` when it is an executable file (a bare name is looked up on
// PATH), else the first default found; empty when there is none.
std::string findBrowser(const std::string& chosen);

// One headless browser with its DevTools pipe, a fresh profile folder of its own and every process
// it starts. The destructor ends the whole tree (the browser's helpers may leave its process group,
// and a wrapper script may stand in front of it) and removes the profile.
class BrowserProcess {
public:
    static std::unique_ptr<BrowserProcess> start(const std::string& program, std::string& error);
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    int writeFd() const { return m_writeFd; }
    int readFd() const { return m_readFd; }
    const std::string& profile() const { return m_profile; }
    pid_t pid() const { return m_pid; }

    // Ends every process of the tree now, whether or not the browser was asked to close first.
    void end();

private:
    BrowserProcess() = default;

    pid_t m_pid = -1;
    int m_writeFd = -1;
    int m_readFd = -1;
    std::string m_profile;
};

// Every process below `root` now, found through their parents.
std::vector<pid_t> descendantsOf(pid_t root);
