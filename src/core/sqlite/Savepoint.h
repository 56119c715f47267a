#pragma once

#include <string>

namespace dunmere {

class SQLiteDatabase;

// A named savepoint that is undone unless released: atomic on its own (outside a transaction it
// opens one) and inside a caller's transaction. The name is the code's own identifier (letters,
// digits and "_"), never outside text. The destructor never throws.
class Savepoint {
public:
    Savepoint(SQLiteDatabase& db, std::string name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    // Keeps the changes ("RELEASE"). When it throws the savepoint stays open and is still undone.
    void release();
    // Undoes the changes made since the savepoint and ends it; does nothing when already ended,
    // or when SQLite has ended the whole transaction after an error.
    void rollback() noexcept;
    bool isOpen() const { return m_db != nullptr; }

private:
    SQLiteDatabase* m_db;
    std::string m_name;
};

} // namespace dunmere
