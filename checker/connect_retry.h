#pragma once

#include <chrono>
#include <functional>

// Runs `attempt` once, and again after each attempt that reports a failed connect, at most
// `retries` more times with `delay` between attempts. Returns how many attempts were made.
int retryConnect(const std::function<bool()>& attemptFailedToConnect, int retries, std::chrono::milliseconds delay);
