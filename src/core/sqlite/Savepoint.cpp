/*
 * Wraps SAVEPOINT, ROLLBACK TO and RELEASE around one checked name. A non-null m_db means the
 * savepoint still has to be ended; release() and rollback() clear it, which makes the destructor's
 * rollback harmless afterwards.
 */
#include "core/sqlite/Savepoint.h"

#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace dunmere {

namespace {

// The name is joined into the SQL text, since an identifier cannot be a bound parameter. "try_2"
// passes; "2_try" fails on its leading digit.
bool isPlainIdentifier(const std::string& name) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    return !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
           std::all_of(name.begin(), name.end(), plain);
}

} // namespace

Savepoint::Savepoint(SQLiteDatabase& db, std::string name) : m_db(&db), m_name(std::move(name)) {
    if (!isPlainIdentifier(m_name)) {
        throw std::invalid_argument("savepoint name is not a plain identifier: " + m_name);
    }
    // Through the connection's prepared statements: a writer opens one for every file it decides.
    db.run("SAVEPOINT " + m_name + ";");
}

Savepoint::~Savepoint() {
    rollback();
}

void Savepoint::release() {
    if (!m_db) {
        return;
    }
    m_db->run("RELEASE " + m_name + ";");
    m_db = nullptr;
}

void Savepoint::rollback() noexcept {
    SQLiteDatabase* db = std::exchange(m_db, nullptr);
    if (!db || !db->inTransaction()) {
        return;
    }
    try {
        db->run("ROLLBACK TO " + m_name + ";");
        // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so it must
        // also be released.
        db->run("RELEASE " + m_name + ";");
    } catch (...) {
    }
}

} // namespace dunmere
