/*
 * Drives BEGIN IMMEDIATE, COMMIT and ROLLBACK through one pointer, non-null while this guard still
 * has to end the transaction.
 */
#include "core/sqlite/Transaction.h"

#include "core/sqlite/SQLiteDatabase.h"

#include <utility>

namespace dunmere {

Transaction::Transaction(SQLiteDatabase& db) : m_db(&db) {
    // When BEGIN throws, the destructor does not run, so no rollback is tried.
    db.execute("BEGIN IMMEDIATE;");
}

Transaction::~Transaction() {
    rollback();
}

Transaction::Transaction(Transaction&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // The transaction held so far is undone first; overwriting the pointer would leave it
        // without a guard.
        rollback();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

void Transaction::commit() {
    if (!m_db) {
        return;
    }
    m_db->execute("COMMIT;");
    m_db = nullptr;
}

void Transaction::rollback() noexcept {
    SQLiteDatabase* db = std::exchange(m_db, nullptr);
    if (!db || !db->inTransaction()) {
        return;
    }
    try {
        db->execute("ROLLBACK;");
    } catch (...) {
    }
}

} // namespace dunmere
