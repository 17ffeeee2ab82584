/*
 * Wraps SQLite's prepared statements and one-off SQL so that callers deal in strings, integers and
 * result codes. A Statement is prepared, bound, stepped and read while it stands on a row, then
 * reset before it takes new values.
 */
#include "history/sqlite.h"

Statement::Statement(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) == SQLITE_OK) {
        m_handle.reset(raw);
    } else {
        m_error = sqlite3_errmsg(db);
        // The message was copied first; raw is null after a failed prepare, and finalizing null
        // does nothing.
        sqlite3_finalize(raw);
    }
}

void Statement::bindBlob(int index, std::string_view bytes) {
    // A zero-length blob must not be bound as NULL: an empty cell is still a value.
    sqlite3_bind_blob64(m_handle.get(), index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void Statement::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT has SQLite copy the text, so the caller's string may go before step().
    sqlite3_bind_text64(m_handle.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindInt(int index, std::int64_t value) { sqlite3_bind_int64(m_handle.get(), index, value); }

void Statement::bindNull(int index) { sqlite3_bind_null(m_handle.get(), index); }

int Statement::step() { return sqlite3_step(m_handle.get()); }

void Statement::reset() {
    // sqlite3_reset alone would keep the old values bound; once cleared, a parameter not bound
    // again is NULL.
    sqlite3_reset(m_handle.get());
    sqlite3_clear_bindings(m_handle.get());
}

std::string Statement::columnBytes(int index) const {
    // The pointer holds only until the next step or reset, hence the copy. It is null for NULL and
    // for an empty blob alike; columnIsNull tells them apart.
    const void* data = sqlite3_column_blob(m_handle.get(), index);
    const int size = sqlite3_column_bytes(m_handle.get(), index);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::columnInt(int index) const { return sqlite3_column_int64(m_handle.get(), index); }

bool Statement::columnIsNull(int index) const { return sqlite3_column_type(m_handle.get(), index) == SQLITE_NULL; }

std::string execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return text;
}

std::optional<std::string> tryExecute(sqlite3* db, const char* sql) {
    std::string error = execute(db, sql);
    return error.empty() ? std::nullopt : std::optional(std::move(error));
}
