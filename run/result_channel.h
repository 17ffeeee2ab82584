#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class QObject;
struct Evidence;

// How a check worker's result reaches the user-interface thread. The receiver lives on that thread
// and closes the channel when it is destroyed; a worker that outlives it then posts into nothing
// instead of into a destroyed object. Workers share the channel through a std::shared_ptr.
class ResultChannel {
public:
    explicit ResultChannel(QObject* receiver);
    ResultChannel(const ResultChannel&) = delete;
    ResultChannel& operator=(const ResultChannel&) = delete;

    // Posts a PostedMessage (message, wParam, lParam = row, rowId) to the receiver. Any thread.
    void post(int message, std::int32_t wParam, std::int32_t row, std::uint64_t rowId,
              std::shared_ptr<const Evidence> evidence = {});
    // Every later post is a no-op. Called on the receiver's thread, before the receiver goes.
    void close();

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};
