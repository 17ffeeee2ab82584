#include "run/result_channel.h"

#include "platform/posted_message.h"

ResultChannel::ResultChannel(QObject* receiver) : m_receiver(receiver) {}

void ResultChannel::post(int message, std::int32_t wParam, std::int32_t row, std::uint64_t rowId,
                         std::shared_ptr<const Evidence> evidence) {
    // Posting under the lock keeps close() from returning while an event for the receiver is being
    // queued; events queued before close() are discarded with the receiver by Qt.
    std::lock_guard<std::mutex> lock(m_mutex);
    postMessage(m_receiver, message, wParam, row, rowId, std::move(evidence));
}

void ResultChannel::close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = nullptr;
}
