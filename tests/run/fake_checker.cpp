// A stand-in for the checker in worker tests. Its one argument is "instructions`anything": the
// instructions are ';'-separated key=value pairs (values %XX-decoded), unknown keys are ignored:
//   started=PATH  create PATH once the echo and fds files are written
//   wait=PATH     before printing, wait until PATH exists (gives up after 60 s)
//   echo=PATH     write the whole argument to PATH
//   fds=PATH      write the numbers of the open file descriptors to PATH, one a line
//   out=TEXT      print TEXT (nothing when absent)
//   split=N       print the first byte of TEXT, pause N ms, then the rest
//   err=1         print to standard error instead of standard output
//   tail=N        print N more bytes of 'x' after TEXT
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {
std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parse(const std::string& argument) {
    std::map<std::string, std::string> keys;
    const std::string instructions = argument.substr(0, argument.find('`'));
    std::size_t from = 0;
    while (from <= instructions.size()) {
        std::size_t end = instructions.find(';', from);
        if (end == std::string::npos) end = instructions.size();
        const std::string item = instructions.substr(from, end - from);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) keys.emplace(item.substr(0, eq), decode(item.substr(eq + 1)));
        from = end + 1;
    }
    return keys;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void writeOpenFds(const std::string& path) {
    // Listed before the output file is opened, so that its own descriptor is not among them.
    std::string listed;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own) listed += std::to_string(fd) + "\n";
        }
        ::closedir(dir);
    }
    std::ofstream(path) << listed;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

int main(int argc, char** argv) {
    const std::string argument = argc > 1 ? argv[1] : "";
    const std::map<std::string, std::string> keys = parse(argument);
    const auto get = [&](const char* key) {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };

    if (!get("echo").empty()) std::ofstream(get("echo"), std::ios::binary) << argument;
    if (!get("fds").empty()) writeOpenFds(get("fds"));
    if (!get("started").empty()) std::ofstream(get("started")) << "";
    if (!get("wait").empty()) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exists(get("wait")) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    const int fd = get("err") == "1" ? STDERR_FILENO : STDOUT_FILENO;
    const std::string text = get("out");
    const std::string split = get("split");
    if (!split.empty() && !text.empty()) {
        writeAll(fd, text.substr(0, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(split.c_str())));
        writeAll(fd, text.substr(1));
    } else {
        writeAll(fd, text);
    }
    const std::string tail = get("tail");
    if (!tail.empty()) writeAll(fd, std::string(std::strtoul(tail.c_str(), nullptr, 10), 'x'));
    return 0;
}
