#pragma once

#include "core/sqlite/SQLiteError.h"
#include "core/sqlite/SQLiteValue.h"
#include "core/sqlite/Transaction.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dunmere {

class LogCheckpointer;

// One row of a query in progress; valid only inside the row handler.
class SQLiteRow {
public:
    explicit SQLiteRow(sqlite3_stmt* statement) : m_statement(statement) {}

    std::optional<std::string> string(int column) const;
    std::optional<std::int64_t> int64(int column) const;
    std::optional<double> doubleValue(int column) const;
    // No value for NULL and for a zero-length blob.
    std::optional<Blob> blob(int column) const;
    bool isNull(int column) const;
    // The same values as string() and blob(), as views of the row's own bytes: valid only until the
    // handler given the row returns.
    std::optional<std::string_view> textView(int column) const;
    std::optional<std::string_view> blobView(int column) const;

private:
    sqlite3_stmt* m_statement;
};

// The one access layer over SQLite: one connection per object, used by one thread at a time; every
// statement is bound, stepped and reset inside one call. Prepared statements are kept per SQL text for
// reuse by later calls (a bounded cache, finalized on close), since preparing dominates the cost of the
// many small statements an import runs per file.
class SQLiteDatabase {
public:
    enum class OpenMode {
        readWrite,
        // For a database that must already be there (a private staged copy): read-write, never created,
        // so a copy that vanished is an open failure rather than a new empty database.
        readWriteExisting,
        // For files nobody else writes (a backup's databases): immutable unless a write-ahead log holds data.
        readOnly,
        // For a database other processes may be writing (the archive index): read-only with locking.
        readOnlyLive,
    };

    SQLiteDatabase(std::string path, bool readOnly);
    SQLiteDatabase(std::string path, OpenMode mode);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    using RowHandler = std::function<void(const SQLiteRow&)>;

    void execute(const std::string& sql);
    // The bindings of a braced list are bound as they stand, without copying them into a vector.
    void run(std::string_view sql, std::initializer_list<SQLiteValue> bindings = {});
    void run(std::string_view sql, const std::vector<SQLiteValue>& bindings);
    void query(std::string_view sql, std::initializer_list<SQLiteValue> bindings,
               const RowHandler& rowHandler);
    void query(std::string_view sql, const std::vector<SQLiteValue>& bindings, const RowHandler& rowHandler);
    void query(std::string_view sql, const RowHandler& rowHandler) { query(sql, {}, rowHandler); }

    // Runs body inside a Transaction, rolling back when the body or the commit throws.
    template <typename Body> auto transaction(Body&& body) -> std::invoke_result_t<Body&>;

    std::int64_t userVersion();
    void setUserVersion(std::int64_t version);
    std::set<std::string> tableColumns(const std::string& table);
    bool tableExists(const std::string& table);
    std::int64_t lastInsertRowID() const;
    // Rows changed by the last write statement; 0 when closed.
    std::int64_t changes() const;
    // Whether a transaction is open on this connection (SQLite may end one itself after some errors).
    bool inTransaction() const;

    const std::string& path() const { return m_path; }
    const std::optional<std::filesystem::path>& snapshotDir() const { return m_snapshotDir; }
    bool isOpen() const { return m_db != nullptr; }
    void close() noexcept;

    // From now on the write-ahead log is copied back into the database on a thread of its own each
    // time `pages` more pages were written to it; this connection still copies the rest itself once
    // the log holds `limit` pages, so that it starts over (see LogCheckpointer). Until checkpointHere()
    // or close(). Meanwhile a second connection of this process has the database open, so nothing that
    // needs it alone (leaving the write-ahead mode) can be done.
    void checkpointAside(int pages, int limit);
    // Back to this connection's own automatic checkpoints, every `limit` pages.
    void checkpointHere() noexcept;

private:
    static sqlite3* open(const std::string& name, int flags);
    static sqlite3* openChecked(const std::string& name, int flags, const std::string& reportAs);
    void openReadOnly(bool live);
    static void bind(sqlite3_stmt* statement, std::span<const SQLiteValue> bindings, std::string_view sql);
    void runBound(std::string_view sql, std::span<const SQLiteValue> bindings);
    void queryBound(std::string_view sql, std::span<const SQLiteValue> bindings,
                    const RowHandler& rowHandler);
    class Lease;
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    sqlite3_stmt* prepare(std::string_view sql);
    // A prepared statement for sql from the cache (or newly prepared); given back through release(),
    // with the cache entry it was taken from, if any.
    sqlite3_stmt* acquire(std::string_view sql, CachedStatement*& cached);
    void release(std::string_view sql, sqlite3_stmt* statement, CachedStatement* cached) noexcept;
    void clearStatementCache() noexcept;
    void requireOpenForWrite(std::string_view sql) const;
    // Looks a statement text up without making a string of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::optional<std::filesystem::path> m_snapshotDir;
    std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> m_statements;
    std::unique_ptr<LogCheckpointer> m_checkpointer;
};

template <typename Body> auto SQLiteDatabase::transaction(Body&& body) -> std::invoke_result_t<Body&> {
    Transaction guard(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        body();
        guard.commit();
    } else {
        auto result = body();
        guard.commit();
        return result;
    }
}

} // namespace dunmere
