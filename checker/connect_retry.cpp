#include "checker/connect_retry.h"

#include <thread>

int retryConnect(const std::function<bool()>& attemptFailedToConnect, int retries, std::chrono::milliseconds delay) {
    int attempts = 1;
    while (attemptFailedToConnect() && attempts <= retries) {
        std::this_thread::sleep_for(delay);
        ++attempts;
    }
    return attempts;
}
