#pragma once

#include <optional>
#include <string_view>

// The cores this process may run on: its CPU affinity (taskset, a container's cpuset), capped by a
// cgroup CPU quota (a container's --cpus); at least 1. A machine's core count overstates them, and
// threads sized by it only take turns.
unsigned usableCores();

// The whole cores a cgroup v2 `cpu.max` text ("quota period", or "max period") allows, rounded up;
// none when it sets no limit or cannot be read.
std::optional<unsigned> coresOfCpuMax(std::string_view text);
