#include "history/run_recorder.h"

Failure RunRecorder::add(CheckRecord record) {
    m_pending.push_back(std::move(record));
    return m_pending.size() >= m_batch ? flush() : std::nullopt;
}

Failure RunRecorder::flush() {
    if (m_pending.empty()) return std::nullopt;
    auto changes = m_store.record(m_pending);
    // A failed batch is dropped rather than retried with the next: the history goes on without it.
    m_pending.clear();
    if (!changes) return changes.error();
    m_changes.insert(m_changes.end(), std::make_move_iterator(changes->begin()),
                     std::make_move_iterator(changes->end()));
    return std::nullopt;
}
