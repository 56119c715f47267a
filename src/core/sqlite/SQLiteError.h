#pragma once

#include "core/model/Error.h"

#include <string>

namespace dunmere {

class SQLiteError : public Error {
public:
    enum class Kind { openFailed, prepareFailed, stepFailed };

    static SQLiteError openFailed(std::string path, std::string message);
    // The description names what the statement was doing (reading, writing, ...), the database's
    // file name when given, and SQLite's reason; never the statement text, which is kept in subject().
    static SQLiteError prepareFailed(std::string sql, std::string message, const std::string& database = {});
    static SQLiteError stepFailed(std::string sql, std::string message, const std::string& database = {});

    Kind kind() const { return m_kind; }
    // The database path (openFailed) or the statement text (prepareFailed, stepFailed).
    const std::string& subject() const { return m_subject; }
    const std::string& message() const { return m_message; }

private:
    SQLiteError(Kind kind, std::string subject, std::string message, const std::string& description)
        : Error(description), m_kind(kind), m_subject(std::move(subject)), m_message(std::move(message)) {}

    Kind m_kind;
    std::string m_subject;
    std::string m_message;
};

} // namespace dunmere
