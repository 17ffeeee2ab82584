#pragma once

#include <vector>

#include "history/history_store.h"

// Gathers a run's results as they arrive, one at a time, and writes them a batch at a time: a run of
// 100,000 rows costs a hundred transactions, not 100,000.
class RunRecorder {
public:
    explicit RunRecorder(HistoryStore& store, std::size_t batch = HistoryStore::kBatchSize)
        : m_store(store), m_batch(batch) {}

    // Keeps the record and writes the gathered ones once a batch is full.
    Failure add(CheckRecord record);
    // Writes what is gathered; at the end of the run.
    Failure flush();
    // What the written records changed, in the order they came.
    const std::vector<PairChange>& changes() const { return m_changes; }

private:
    HistoryStore& m_store;
    std::size_t m_batch;
    std::vector<CheckRecord> m_pending;
    std::vector<PairChange> m_changes;
};
