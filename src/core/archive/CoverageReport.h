#pragma once

#include "core/model/Models.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

class ArchiveIndexStore;

// Chat by chat, whether everything the archive holds for the chat has been verified, so the user
// knows which chats are safe to clear on the phone; also written as "Safe to Delete Report.csv".
struct CoverageReport {
    static constexpr std::string_view kFileName = "Safe to Delete Report.csv";
    static constexpr std::string_view kCSVHeader =
        "chat,kind,phone,archived,verified_ok,failed,newest_media_date,status";
    static constexpr std::string_view caveat =
        "Only media that was in the iPhone backup can be checked. Media that was never downloaded to the "
        "iPhone, or that iCloud offloaded, is not in the backup and is not covered.";

    class Status {
    public:
        enum class Kind {
            // count: items not yet verified ok.
            notVerified,
            // count: items whose check failed.
            problems,
            // count: files of the chat the newest finished import found listed in the backup without
            // their stored copy, and the archive does not hold: they are on the phone only.
            missingFromCopy,
            // count: files the last import could not copy.
            importHadErrors,
            // The newest finished import failed or was cancelled: new media may be missing.
            lastImportUnfinished,
            safe,
            paused,
        };

        static Status notVerified(std::int64_t remaining) { return {Kind::notVerified, remaining}; }
        static Status problems(std::int64_t failed) { return {Kind::problems, failed}; }
        static Status missingFromCopy(std::int64_t files) { return {Kind::missingFromCopy, files}; }
        static Status importHadErrors(std::int64_t errors) { return {Kind::importHadErrors, errors}; }
        static Status lastImportUnfinished() { return {Kind::lastImportUnfinished, 0}; }
        static Status safe() { return {Kind::safe, 0}; }
        static Status paused() { return {Kind::paused, 0}; }

        Kind kind() const { return m_kind; }
        // The case's number (remaining, failed, files or errors); 0 for the cases without one.
        std::int64_t count() const { return m_count; }
        bool isSafe() const { return m_kind == Kind::safe; }
        // The display text, such as "Not verified (3 left)" or "Safe to delete".
        std::string label() const;

        bool operator==(const Status&) const = default;

    private:
        Status(Kind kind, std::int64_t count) : m_kind(kind), m_count(count) {}

        Kind m_kind;
        std::int64_t m_count;
    };

    struct Row {
        std::string conversationID;
        ConversationKind kind = ConversationKind::unknown;
        std::string displayName;
        std::optional<std::string> phoneNumber;
        std::int64_t archived = 0;
        std::int64_t verifiedOK = 0;
        std::int64_t failed = 0;
        std::optional<Timestamp> newestMediaDate;
        Status status = Status::notVerified(0);

        const std::string& id() const { return conversationID; }
        bool operator==(const Row&) const = default;
    };

    std::vector<Row> rows;
    std::optional<ImportRunSummary> lastImport;
    std::vector<std::string> warnings;
    Timestamp generatedAt;
    // Distinct files the newest finished import found without their stored copy and the archive does not
    // hold, in a chat of the report or in none.
    std::int64_t filesNotInCopy = 0;

    bool operator==(const CoverageReport&) const = default;

    // Reads the chats' counts and the newest finished import through the caller's store. paused is
    // set while an urgent notice says clearing is paused. Throws SQLiteError.
    static CoverageReport build(ArchiveIndexStore& index, bool paused, Timestamp now);

    // The header line, then one line per row; every line ends with a line feed.
    std::string csv() const;

    // A CSV field: a text a spreadsheet would run as a formula gets a leading "'"; then quoted, with
    // inner quotes doubled, when it holds a comma, quote, line feed or carriage return.
    static std::string csvField(std::string_view text);
    // Whether a spreadsheet would take the cell for a formula: it begins with "=", "@", a tab or a
    // carriage return, or with "+" or "-" and is not a phone number ("+", then digits, spaces and
    // "-", ".", "(" and ")") or a negative number ("-", then digits and at most one ".").
    static bool looksLikeFormula(std::string_view text);
};

} // namespace dunmere
