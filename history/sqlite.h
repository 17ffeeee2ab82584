#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Move-only owners of SQLite's handles, each released exactly once by whoever holds it.
struct DatabaseClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseClose>;

// A prepared statement. Values only ever reach SQL through bind(), never through the SQL text.
class Statement {
public:
    Statement() = default;
    // Empty (false) when the SQL does not prepare; error() then says why.
    Statement(sqlite3* db, std::string_view sql);

    explicit operator bool() const { return m_handle != nullptr; }
    // Why the SQL did not prepare, kept: the next statement prepared would clear SQLite's own message.
    const std::string& error() const { return m_error; }
    // Parameters count from 1, as in SQLite. Cells are bytes, so they go in as blobs.
    void bindBlob(int index, std::string_view bytes);
    void bindText(int index, std::string_view text);
    void bindInt(int index, std::int64_t value);
    void bindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Ready for new values; bindings are cleared.
    void reset();

    std::string columnBytes(int index) const;
    std::int64_t columnInt(int index) const;
    bool columnIsNull(int index) const;

private:
    std::unique_ptr<sqlite3_stmt, StatementFinalize> m_handle;
    std::string m_error;
};

// Runs SQL without parameters or rows (schema, pragmas, transactions); the error text, or empty.
std::string execute(sqlite3* db, const char* sql);
// The same for a sequence of steps: nullopt when it ran, else the error text.
std::optional<std::string> tryExecute(sqlite3* db, const char* sql);
