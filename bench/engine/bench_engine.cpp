// bench_engine LIST OWN [T]: checks every partner URL of LIST (one a line) for OWN through one
// engine, at most T (default 30) in flight, and prints "URL<TAB>verdict" per URL in list order.
#include <curl/curl.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "checker/engine.h"

namespace {

std::vector<std::string> readList(const char* path) {
    std::vector<std::string> urls;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) urls.push_back(line);
    }
    return urls;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bench_engine LIST OWN [T]\n";
        return 2;
    }
    const std::vector<std::string> urls = readList(argv[1]);
    const std::string own = argv[2];
    const std::size_t inFlight = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 30;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;

    std::vector<int> verdicts(urls.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    {
        std::size_t next = 0;
        CheckEngine* engine = nullptr;
        // Each outcome makes room for the next URL: the engine runs all it is given at once.
        CheckEngine owned({}, [&](CheckOutcome outcome) {
            std::lock_guard lock(mutex);
            verdicts[outcome.id] = outcome.verdict;
            ++done;
            if (next < urls.size()) {
                engine->submit({next, urls[next], own, false});
                ++next;
            }
            changed.notify_one();
        });
        engine = &owned;
        {
            std::lock_guard lock(mutex);
            for (; next < urls.size() && next < inFlight; ++next) owned.submit({next, urls[next], own, false});
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done == urls.size(); });
        std::cerr << "connect retries: " << owned.connectRetries() << '\n';
    }
    for (std::size_t i = 0; i < urls.size(); ++i) std::cout << urls[i] << '\t' << verdicts[i] << '\n';
    curl_global_cleanup();
    return 0;
}
