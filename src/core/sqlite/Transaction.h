#pragma once

namespace dunmere {

class SQLiteDatabase;

// An open "BEGIN IMMEDIATE" transaction that rolls back unless committed. The guard may be moved
// (for a transaction that spans several calls, kept in a std::optional); its destructor never throws.
class Transaction {
public:
    explicit Transaction(SQLiteDatabase& db);
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Ends the transaction with "COMMIT;". When the commit throws the guard stays open, so the
    // destructor (or rollback()) still undoes the changes.
    void commit();
    // Undoes the changes now; does nothing when already ended (SQLite ends a transaction itself
    // after some errors).
    void rollback() noexcept;
    bool isOpen() const { return m_db != nullptr; }

private:
    SQLiteDatabase* m_db;
};

} // namespace dunmere
