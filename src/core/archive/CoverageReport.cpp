#include "core/archive/CoverageReport.h"

#include "core/archive/ArchiveIndexStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace dunmere {

namespace {

constexpr std::int64_t kRecentRuns = 20;

bool isPseudoChat(std::string_view conversationID) {
    return conversationID == UnknownConversation::unmapped ||
           conversationID == UnknownConversation::unassociated;
}

// The ISO 8601 full date of a time, taken in UTC, such as 2024-03-09.
std::string isoDate(Timestamp t) {
    const auto days = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day date{std::chrono::sys_days(days.time_since_epoch())};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

} // namespace

std::string CoverageReport::Status::label() const {
    switch (m_kind) {
    case Kind::notVerified:
        return "Not verified (" + std::to_string(m_count) + " left)";
    case Kind::problems:
        return std::to_string(m_count) + " problem file(s)";
    case Kind::missingFromCopy:
        return std::to_string(m_count) + " file(s) not in the iPhone copy";
    case Kind::importHadErrors:
        return "Last import had " + std::to_string(m_count) + " error(s)";
    case Kind::lastImportUnfinished:
        return "Import again before deleting";
    case Kind::safe:
        return "Safe to delete";
    case Kind::paused:
        return "Please wait";
    }
    return {};
}

CoverageReport CoverageReport::build(ArchiveIndexStore& index, bool paused, Timestamp now) {
    CoverageReport report;
    report.generatedAt = now;

    // A newer run still marked "running" is an import in progress or one whose process stopped (a
    // crash leaves it so until the next import): either way media it has not copied yet is on the phone
    // only, so no chat may read safe until an import finishes.
    bool newerRunUnfinished = false;
    for (ImportRunSummary& run : index.fetchImportRuns(kRecentRuns)) {
        if (run.status != RunStatus::running) {
            report.lastImport = std::move(run);
            break;
        }
        newerRunUnfinished = true;
    }

    std::int64_t errors = 0;
    bool unfinished = newerRunUnfinished;
    if (!report.lastImport) {
        report.warnings.emplace_back("No finished import yet.");
    } else {
        const RunStatus status = report.lastImport->status;
        if (status == RunStatus::failed || status == RunStatus::cancelled) {
            unfinished = true;
            report.warnings.push_back(std::string("The last import ") +
                                      (status == RunStatus::failed ? "failed" : "was cancelled") +
                                      "; media added to the phone since the previous import may not be "
                                      "archived. Run an import again before deleting.");
        }
        if (status == RunStatus::completedWithErrors) {
            errors = report.lastImport->errorCount;
        }
        if (errors > 0) {
            report.warnings.push_back("The last import could not copy " + std::to_string(errors) +
                                      " file(s). See Import History, fix the cause, and import again before "
                                      "deleting.");
        }
    }

    std::vector<ArchiveIndexStore::CoverageCounts> allCounts = index.coverageCounts();
    // The files the newest finished import's backup lacked, by chat; those of no chat in the report (or
    // of a pseudo-chat, which is no chat on the phone) are only warned of.
    std::map<std::string, std::int64_t> notInCopy;
    if (report.lastImport) {
        std::set<std::string> reported;
        for (const auto& counts : allCounts) {
            if (!isPseudoChat(counts.conversationID)) {
                reported.insert(counts.conversationID);
            }
        }
        std::set<std::string> allFiles;
        std::set<std::string> filesOfReportedChats;
        for (auto& missing : index.missingCopies(report.lastImport->id)) {
            allFiles.insert(missing.sourcePath);
            if (reported.contains(missing.conversationID)) {
                ++notInCopy[missing.conversationID];
                filesOfReportedChats.insert(std::move(missing.sourcePath));
            }
        }
        report.filesNotInCopy = std::int64_t(allFiles.size());
        const auto withoutChat = std::int64_t(allFiles.size() - filesOfReportedChats.size());
        if (withoutChat > 0) {
            report.warnings.push_back(std::to_string(withoutChat) +
                                      " file(s) were not in the iPhone copy and belong to no chat in this "
                                      "archive; they are not archived, so keep them on the phone.");
        }
    }

    for (ArchiveIndexStore::CoverageCounts& counts : allCounts) {
        Row row;
        row.conversationID = std::move(counts.conversationID);
        row.kind = counts.kind;
        row.displayName = std::move(counts.displayName);
        row.phoneNumber = std::move(counts.phoneNumber);
        row.archived = counts.archived;
        row.verifiedOK = counts.verifiedOK;
        row.failed = counts.failed;
        row.newestMediaDate = counts.newestMediaDate;
        const auto missing = notInCopy.find(row.conversationID);
        if (row.failed >= 1) {
            row.status = Status::problems(row.failed);
        } else if (missing != notInCopy.end()) {
            // Clearing the chat on the phone would lose files the archive never got.
            row.status = Status::missingFromCopy(missing->second);
        } else if (row.verifiedOK < row.archived) {
            row.status = Status::notVerified(row.archived - row.verifiedOK);
        } else if (errors >= 1) {
            row.status = Status::importHadErrors(errors);
        } else if (unfinished) {
            // Media the unfinished import never copied is on the phone only: clearing would lose it.
            row.status = Status::lastImportUnfinished();
        } else if (paused) {
            row.status = Status::paused();
        } else {
            row.status = Status::safe();
        }
        report.rows.push_back(std::move(row));
    }
    return report;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A phone number as people write one: "+", then digits with spaces, "-", ".", "(" and ")" between
// them, and no second "+" (so no sum of two numbers).
bool isWrittenPhoneNumber(std::string_view text) {
    if (!text.starts_with('+')) {
        return false;
    }
    const std::string_view rest = text.substr(1);
    return std::any_of(rest.begin(), rest.end(), isDigit) &&
           std::all_of(rest.begin(), rest.end(), [](char c) {
               return isDigit(c) || c == ' ' || c == '-' || c == '.' || c == '(' || c == ')';
           });
}

// A negative number: "-", digits, and at most one "." among them.
bool isNegativeNumber(std::string_view text) {
    if (!text.starts_with('-')) {
        return false;
    }
    const std::string_view rest = text.substr(1);
    return std::any_of(rest.begin(), rest.end(), isDigit) &&
           std::all_of(rest.begin(), rest.end(), [](char c) { return isDigit(c) || c == '.'; }) &&
           std::count(rest.begin(), rest.end(), '.') <= 1;
}

} // namespace

bool CoverageReport::looksLikeFormula(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    switch (text.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '+':
    case '-':
        // Only a phone number or a negative number stays as it is: a spreadsheet runs "-2+3" or
        // "+1+HYPERLINK(...)" as much as "=1+1".
        return !isWrittenPhoneNumber(text) && !isNegativeNumber(text);
    default:
        return false;
    }
}

std::string CoverageReport::csvField(std::string_view raw) {
    // Chat names come from outside and the file is opened in spreadsheets: a leading "'" keeps a
    // formula-looking cell a plain text.
    const std::string text = looksLikeFormula(raw) ? "'" + std::string(raw) : std::string(raw);
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string CoverageReport::csv() const {
    std::string out(kCSVHeader);
    out += '\n';
    for (const Row& row : rows) {
        out += csvField(row.displayName);
        out += ',';
        out += toRaw(row.kind);
        out += ',';
        if (row.phoneNumber) {
            out += csvField(*row.phoneNumber);
        }
        out += ',' + std::to_string(row.archived) + ',' + std::to_string(row.verifiedOK) + ',' +
               std::to_string(row.failed) + ',';
        if (row.newestMediaDate) {
            out += isoDate(*row.newestMediaDate);
        }
        out += ',';
        out += csvField(row.status.label());
        out += '\n';
    }
    return out;
}

} // namespace dunmere
