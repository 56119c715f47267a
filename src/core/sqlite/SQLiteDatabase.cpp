/*
 * Wraps one SQLite connection: it opens the database in a way that suits reading or writing, runs
 * statements and turns SQLite's result codes into SQLiteError. run and query both take a statement
 * through a Lease, which draws it from the cache or has it prepared, then bind the values, step it
 * and give it back on return or throw. Result rows go to the caller's handler one at a time. After
 * close(), running a statement for writing throws, while a query gives no rows.
 */
#include "core/sqlite/SQLiteDatabase.h"

#include "core/platform/TempDir.h"
#include "core/sqlite/LogCheckpointer.h"

#include <cctype>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace dunmere {

SQLiteError SQLiteError::openFailed(std::string path, std::string message) {
    // The description is composed first, because the next line moves path and message away.
    const std::string d = "Failed to open SQLite database at " + path + ": " + message;
    return SQLiteError(Kind::openFailed, std::move(path), std::move(message), d);
}

namespace {

// What a statement does, in words, from its first keyword.
std::string activityOf(const std::string& sql) {
    std::size_t start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start]))) {
        ++start;
    }
    // The keyword ends at the first character that is not a letter: "  insert into t" gives
    // INSERT, and so "write to".
    std::size_t end = start;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) {
        ++end;
    }
    std::string keyword = sql.substr(start, end - start);
    for (char& c : keyword) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static const std::pair<const char*, const char*> kActivities[] = {
        {"SELECT", "read"},
        {"WITH", "read"},
        {"VALUES", "read"},
        {"INSERT", "write to"},
        {"UPDATE", "write to"},
        {"DELETE", "write to"},
        {"REPLACE", "write to"},
        {"CREATE", "change the tables of"},
        {"ALTER", "change the tables of"},
        {"DROP", "change the tables of"},
        {"BEGIN", "start a transaction on"},
        {"SAVEPOINT", "start a transaction on"},
        {"COMMIT", "save the changes to"},
        {"END", "save the changes to"},
        {"RELEASE", "save the changes to"},
        {"ROLLBACK", "undo the changes to"},
    };
    for (const auto& [word, activity] : kActivities) {
        if (keyword == word) {
            return activity;
        }
    }
    return "use";
}

std::string statementFailure(const std::string& sql, const std::string& message,
                             const std::string& database) {
    // Only the file name goes into the message: a failed SELECT on "/data/library.db" reads "Could
    // not read the database library.db: ...".
    const std::string name = database.empty() ? std::string() : " " + fs::path(database).filename().string();
    return "Could not " + activityOf(sql) + " the database" + name + ": " + message;
}

} // namespace

SQLiteError SQLiteError::prepareFailed(std::string sql, std::string message, const std::string& database) {
    const std::string d = statementFailure(sql, message, database);
    return SQLiteError(Kind::prepareFailed, std::move(sql), std::move(message), d);
}

SQLiteError SQLiteError::stepFailed(std::string sql, std::string message, const std::string& database) {
    const std::string d = statementFailure(sql, message, database);
    return SQLiteError(Kind::stepFailed, std::move(sql), std::move(message), d);
}

namespace {

constexpr const char* kClosedMessage = "database is closed";

// Percent-encodes a path for a file: URI the way URL path rules require.
std::string percentEncodePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // "/" is kept so the path's parts stay apart. "?", "#" and "%" must be encoded, or they
        // would end the path or be taken for an escape. The loop goes by bytes, so a space becomes
        // %20 and the two UTF-8 bytes of "é" become %C3%A9.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string immutableURI(const std::string& path) {
    const fs::path absolute = fs::path(path).is_absolute() ? fs::path(path) : fs::absolute(path);
    return "file://" + percentEncodePath(absolute.string()) + "?immutable=1";
}

} // namespace

// The text is copied, so the result stays valid after the next step, which a view from textView
// does not.
std::optional<std::string> SQLiteRow::string(int column) const {
    const auto text = textView(column);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::int64_t> SQLiteRow::int64(int column) const {
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(m_statement, column);
}

std::optional<double> SQLiteRow::doubleValue(int column) const {
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_double(m_statement, column);
}

std::optional<Blob> SQLiteRow::blob(int column) const {
    const auto bytes = blobView(column);
    return bytes ? std::optional<Blob>(Blob(bytes->begin(), bytes->end())) : std::nullopt;
}

std::optional<std::string_view> SQLiteRow::textView(int column) const {
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    // The text is asked for before its length: this call may convert a number to text, and
    // sqlite3_column_bytes then counts the converted form. The memory belongs to SQLite and is
    // given up when the statement is stepped or reset.
    const auto* text = sqlite3_column_text(m_statement, column);
    if (!text) {
        return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(text),
                            std::size_t(sqlite3_column_bytes(m_statement, column)));
}

std::optional<std::string_view> SQLiteRow::blobView(int column) const {
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    // SQLite also returns a null pointer for a blob of length zero, so an empty blob gives nullopt
    // here as NULL does; isNull tells the two apart.
    if (!bytes) {
        return std::nullopt;
    }
    return std::string_view(bytes, std::size_t(sqlite3_column_bytes(m_statement, column)));
}

bool SQLiteRow::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

SQLiteDatabase::SQLiteDatabase(std::string path, bool readOnly)
    : SQLiteDatabase(std::move(path), readOnly ? OpenMode::readOnly : OpenMode::readWrite) {}

SQLiteDatabase::SQLiteDatabase(std::string path, OpenMode mode) : m_path(std::move(path)) {
    try {
        if (mode == OpenMode::readWrite || mode == OpenMode::readWriteExisting) {
            m_db = open(m_path, mode == OpenMode::readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                            : SQLITE_OPEN_READWRITE);
            execute("PRAGMA journal_mode=WAL;");
            // With a write-ahead log, NORMAL syncs at checkpoints and not at each commit. A power
            // cut may lose the latest commits but leaves the database consistent.
            execute("PRAGMA synchronous=NORMAL;");
        } else {
            openReadOnly(mode == OpenMode::readOnlyLive);
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so a connection that is already
        // open is closed here.
        close();
        throw;
    }
}

SQLiteDatabase::~SQLiteDatabase() {
    close();
}

void SQLiteDatabase::close() noexcept {
    // The cached statements go before the connection, because sqlite3_close refuses to close while
    // a statement is still prepared. Each step leaves its member empty, so a second close() does
    // nothing.
    clearStatementCache();
    // Its connection goes first, so closing this one, the last, copies the rest of the log back and
    // removes it.
    m_checkpointer.reset();
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    if (m_snapshotDir) {
        std::error_code ec;
        fs::remove_all(*m_snapshotDir, ec);
        m_snapshotDir.reset();
    }
}

void SQLiteDatabase::checkpointAside(int pages, int limit) {
    requireOpenForWrite("PRAGMA wal_checkpoint;");
    // The old checkpointer must be gone before the new one is made. Its destructor brings back the
    // automatic checkpoints, which use the same single hook in SQLite, and would so unhook a new
    // one installed earlier.
    m_checkpointer.reset();
    m_checkpointer = std::make_unique<LogCheckpointer>(m_db, m_path, pages, limit);
}

void SQLiteDatabase::checkpointHere() noexcept {
    m_checkpointer.reset();
}

sqlite3* SQLiteDatabase::open(const std::string& name, int flags) {
    sqlite3* handle = nullptr;
    // A connection is used by one thread at a time (its statement cache is not locked either), so
    // SQLite's own lock around every call is left out.
    const int rc = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite mostly hands out a connection even when opening fails. It holds the message,
        // which is copied before the connection is closed.
        std::string message = handle ? sqlite3_errmsg(handle) : "unknown error";
        if (handle) {
            sqlite3_close(handle);
        }
        throw SQLiteError::openFailed(name, message);
    }
    if (!handle) {
        throw SQLiteError::openFailed(name, "unknown error");
    }
    // Before any statement: the journal-mode pragma and the validation query take locks too, and
    // another connection may hold one for a moment (recovering its log, or checkpointing and removing
    // it on its last close). Without the timeout they would fail at once with "database is locked".
    sqlite3_busy_timeout(handle, 5000);
    return handle;
}

// Opening alone does not read the file, so something that is not a database would only show at the
// first query. Counting the schema's rows forces that read now. reportAs is the path named when
// this check fails, in place of a URI or a snapshot copy.
sqlite3* SQLiteDatabase::openChecked(const std::string& name, int flags, const std::string& reportAs) {
    sqlite3* handle = open(name, flags);
    if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        throw SQLiteError::openFailed(reportAs, message);
    }
    return handle;
}

// Picks the way to read by the files beside the database. A log with data and its shared memory:
// opened in place, read-only. A log with data but no shared memory: a private copy is opened. No
// log, or an empty one: opened in place when live, and as immutable otherwise.
void SQLiteDatabase::openReadOnly(bool live) {
    const std::string walPath = m_path + "-wal";
    struct stat walInfo {};
    const bool walHasData = ::stat(walPath.c_str(), &walInfo) == 0 && walInfo.st_size > 0;
    if (walHasData) {
        std::error_code ec;
        if (fs::exists(m_path + "-shm", ec)) {
            m_db = openChecked(m_path, SQLITE_OPEN_READONLY, m_path);
            return;
        }
        // The log holds data but nobody has its shared memory: read a private copy so the
        // database's own files are never written.
        const fs::path dir = platform::makePrivateDirectory("sqlite-snapshot-");
        try {
            // SQLite finds a log by its name, so the copies must keep the pair together: "a.db"
            // needs "a.db-wal" beside it.
            const fs::path copy = dir / fs::path(m_path).filename();
            fs::copy_file(m_path, copy);
            fs::copy_file(walPath, copy.string() + "-wal");
            // The copy is opened for writing because SQLite has to build the shared memory and
            // recover the log. An error of the check still names the original database.
            m_db = openChecked(copy.string(), SQLITE_OPEN_READWRITE, m_path);
            // From here on close() removes the folder; until this line the handler below has to.
            m_snapshotDir = dir;
        } catch (...) {
            std::error_code removeError;
            fs::remove_all(dir, removeError);
            throw;
        }
        return;
    }
    if (live) {
        m_db = openChecked(m_path, SQLITE_OPEN_READONLY, m_path);
        return;
    }
    // As immutable, the file is read without locks and without looking for changes, which holds
    // only while nobody writes to it.
    m_db = openChecked(immutableURI(m_path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, m_path);
}

void SQLiteDatabase::requireOpenForWrite(std::string_view sql) const {
    if (!m_db) {
        throw SQLiteError::stepFailed(std::string(sql), kClosedMessage, m_path);
    }
}

void SQLiteDatabase::execute(const std::string& sql) {
    requireOpenForWrite(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The message was allocated by SQLite, so it is copied into a string before sqlite3_free,
        // which also accepts null.
        std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw SQLiteError::stepFailed(sql, message, m_path);
    }
    sqlite3_free(error);
}

sqlite3_stmt* SQLiteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed because a view need not end in NUL. Only the first statement of the
    // text is compiled. A text of nothing but spaces or comments succeeds without giving a
    // statement, hence the test for null.
    if (sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK ||
        !statement) {
        std::string message = sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
        throw SQLiteError::prepareFailed(std::string(sql), message, m_path);
    }
    return statement;
}

namespace {
// Statement texts kept prepared per connection; queries built from varying filters come and go.
constexpr std::size_t kStatementCacheLimit = 64;
} // namespace

// Hands out the cached statement of this text when it is free, and sets cached so that release()
// needs no lookup. When the text is new, or its statement is busy in an outer call, such as a row
// handler running the same query, a fresh one is prepared and cached stays null. A fresh statement
// enters the cache only when it is released.
sqlite3_stmt* SQLiteDatabase::acquire(std::string_view sql, CachedStatement*& cached) {
    cached = nullptr;
    const auto found = m_statements.find(sql);
    if (found != m_statements.end() && !found->second.inUse) {
        found->second.inUse = true;
        cached = &found->second;
        return found->second.statement;
    }
    return prepare(sql);
}

void SQLiteDatabase::release(std::string_view sql, sqlite3_stmt* statement,
                             CachedStatement* cached) noexcept {
    // Reset ends the statement's read or write and drops its error state; the bindings are cleared so
    // the next use starts from NULL as a fresh statement does.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (cached) {
        // Taken from the cache, whose entries stay where they are while the cache grows.
        cached->inUse = false;
        return;
    }
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        if (found->second.statement == statement) {
            found->second.inUse = false;
        } else {
            // A nested use of the same text while the cached one was busy.
            sqlite3_finalize(statement);
        }
        return;
    }
    // A full cache evicts nothing: the texts already in it stay prepared, and a further one is
    // prepared again for each use.
    if (m_statements.size() >= kStatementCacheLimit) {
        sqlite3_finalize(statement);
        return;
    }
    try {
        m_statements.emplace(sql, CachedStatement{statement, false});
    } catch (...) {
        // Growing the cache can run out of memory. The statement is then just dropped, since this
        // runs in a destructor and must not throw.
        sqlite3_finalize(statement);
    }
}

void SQLiteDatabase::clearStatementCache() noexcept {
    // Entries in use are finalized too, so no run or query may be under way on this connection.
    for (auto& [sql, cached] : m_statements) {
        sqlite3_finalize(cached.statement);
    }
    m_statements.clear();
}

// Gives a statement back to the connection on every way out of a call.
class SQLiteDatabase::Lease {
public:
    // If acquire() throws, the destructor does not run, and there is no statement to give back.
    Lease(SQLiteDatabase& db, std::string_view sql)
        : m_db(db), m_sql(sql), statement(db.acquire(sql, m_cached)) {}
    ~Lease() { m_db.release(m_sql, statement, m_cached); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

private:
    SQLiteDatabase& m_db;
    // Only a view, so the caller's text must outlive the lease.
    std::string_view m_sql;
    CachedStatement* m_cached = nullptr;

public:
    // Must stay declared after m_cached. Members are initialised in the order of declaration, and
    // acquire() writes m_cached while this one is being initialised; the other way round, the null
    // initialiser would wipe that out.
    sqlite3_stmt* const statement;
};

void SQLiteDatabase::bind(sqlite3_stmt* statement, std::span<const SQLiteValue> bindings,
                          std::string_view sql) {
    // Texts and blobs are bound without a copy: the values outlive every step of the statement, and
    // the bindings are cleared when it is given back (release()).
    int index = 1;
    for (const auto& value : bindings) {
        const int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(statement, index, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(statement, index, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    return sqlite3_bind_text(statement, index, v.c_str(), -1, SQLITE_STATIC);
                } else if constexpr (std::is_same_v<T, Blob>) {
                    if (v.empty()) {
                        // An empty vector may have a null data pointer, which sqlite3_bind_blob
                        // would store as NULL. A zero-length zeroblob keeps the value a blob.
                        return sqlite3_bind_zeroblob(statement, index, 0);
                    }
                    return sqlite3_bind_blob(statement, index, v.data(), int(v.size()), SQLITE_STATIC);
                } else {
                    return sqlite3_bind_null(statement, index);
                }
            },
            value.storage());
        // Placeholders count from 1. A third value for a statement with two placeholders fails
        // here with index 3, while placeholders without a value stay NULL.
        if (rc != SQLITE_OK) {
            throw SQLiteError::prepareFailed(std::string(sql),
                                             "Bind failed at index " + std::to_string(index));
        }
        ++index;
    }
}

void SQLiteDatabase::run(std::string_view sql, std::initializer_list<SQLiteValue> bindings) {
    // The list's values live until the call ends, which is as long as bind() needs them.
    runBound(sql, std::span<const SQLiteValue>(bindings.begin(), bindings.size()));
}

void SQLiteDatabase::run(std::string_view sql, const std::vector<SQLiteValue>& bindings) {
    runBound(sql, bindings);
}

void SQLiteDatabase::runBound(std::string_view sql, std::span<const SQLiteValue> bindings) {
    requireOpenForWrite(sql);
    Lease guard(*this, sql);
    bind(guard.statement, bindings, sql);
    const int rc = sqlite3_step(guard.statement);
    // One step carries out a statement that returns no rows. If a row does come it counts as
    // success, and the rest are dropped when the lease resets the statement.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw SQLiteError::stepFailed(std::string(sql), sqlite3_errmsg(m_db), m_path);
    }
}

void SQLiteDatabase::query(std::string_view sql, std::initializer_list<SQLiteValue> bindings,
                           const RowHandler& rowHandler) {
    queryBound(sql, std::span<const SQLiteValue>(bindings.begin(), bindings.size()), rowHandler);
}

void SQLiteDatabase::query(std::string_view sql, const std::vector<SQLiteValue>& bindings,
                           const RowHandler& rowHandler) {
    queryBound(sql, bindings, rowHandler);
}

void SQLiteDatabase::queryBound(std::string_view sql, std::span<const SQLiteValue> bindings,
                                const RowHandler& rowHandler) {
    if (!m_db) {
        // Because of this, after close() userVersion() gives 0, tableExists() false and
        // tableColumns() an empty set.
        return;
    }
    Lease guard(*this, sql);
    bind(guard.statement, bindings, sql);
    while (true) {
        const int rc = sqlite3_step(guard.statement);
        if (rc == SQLITE_ROW) {
            // The row reads straight from the statement, so it and its views hold only during this
            // call. The handler may run other statements on the connection, even the same text.
            // What it throws ends the query, and the lease still gives the statement back.
            rowHandler(SQLiteRow(guard.statement));
        } else if (rc == SQLITE_DONE) {
            return;
        } else {
            throw SQLiteError::stepFailed(std::string(sql), sqlite3_errmsg(m_db), m_path);
        }
    }
}

std::int64_t SQLiteDatabase::userVersion() {
    std::int64_t version = 0;
    query("PRAGMA user_version;", [&](const SQLiteRow& row) { version = row.int64(0).value_or(0); });
    return version;
}

void SQLiteDatabase::setUserVersion(std::int64_t version) {
    execute("PRAGMA user_version = " + std::to_string(version) + ";");
}

std::set<std::string> SQLiteDatabase::tableColumns(const std::string& table) {
    std::set<std::string> columns;
    query("SELECT name FROM pragma_table_info(?);", {table}, [&](const SQLiteRow& row) {
        if (auto name = row.string(0)) {
            columns.insert(*name);
        }
    });
    return columns;
}

bool SQLiteDatabase::tableExists(const std::string& table) {
    bool found = false;
    // Views do not count, and the name has to match in upper and lower case, because "=" compares
    // the stored text exactly.
    query("SELECT 1 FROM sqlite_master WHERE type='table' AND name=? LIMIT 1;", {table},
          [&](const SQLiteRow&) { found = true; });
    return found;
}

std::int64_t SQLiteDatabase::lastInsertRowID() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

std::int64_t SQLiteDatabase::changes() const {
    // Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements leave the number as
    // it was, so it has to be read right after the write it is meant for.
    return m_db ? sqlite3_changes64(m_db) : 0;
}

bool SQLiteDatabase::inTransaction() const {
    // SQLite leaves autocommit mode when BEGIN or an outer SAVEPOINT starts a transaction and
    // returns to it when that ends. Asking SQLite also covers a transaction that it rolled back by
    // itself after an error, which a flag kept here would miss.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

} // namespace dunmere
