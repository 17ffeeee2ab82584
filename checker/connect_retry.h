#pragma once

// Whether a request goes out again: only after an attempt that failed to connect, and at most
// `retries` times after the first attempt. `attemptsMade` counts the attempts so far, the first
// included. The waiting between attempts is the caller's timer.
bool retryConnect(bool failedToConnect, int attemptsMade, int retries);
