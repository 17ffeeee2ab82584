#include "corelib/cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::optional<long long> numberAt(std::string_view& text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value <= 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// The cgroup v2 folder of this process ("0::/some/path"), where its own cpu.max lives.
std::string ownCgroupFolder() {
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
    return "/sys/fs/cgroup";
}

std::optional<unsigned> cgroupCores() {
    std::ifstream file(ownCgroupFolder() + "/cpu.max");
    if (!file) file.open("/sys/fs/cgroup/cpu.max");
    std::string line;
    std::getline(file, line);
    return coresOfCpuMax(line);
}

}  // namespace

std::optional<unsigned> coresOfCpuMax(std::string_view text) {
    const auto quota = numberAt(text);  // "max" is no number: no limit
    if (!quota) return std::nullopt;
    const auto period = numberAt(text);
    if (!period) return std::nullopt;
    return static_cast<unsigned>(std::max(1LL, (*quota + *period - 1) / *period));
}

unsigned usableCores() {
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();  // more CPUs than the set holds
    if (const auto byQuota = cgroupCores()) cores = cores ? std::min(cores, *byQuota) : *byQuota;
    return std::max(1u, cores);
}
