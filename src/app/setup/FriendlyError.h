#pragma once

#include "usage/UsageText.h"
#include "usage/UsageValue.h"

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace brimvale {

// The wizard's one wording of a failure: what went wrong and what to do, in words for a person, the
// technical text for errors without a wording of their own, and the scrubbed error code for usage.
// Making one writes one line to the system log: the activity and the code, nothing from the error's
// text (which can hold paths, names and device ids).
struct FriendlyError {
    QString title;
    QString message;
    std::optional<QString> detail;
    UsageValue code;

    // activity completes "Something went wrong while …" ("checking free space", "copying from your
    // iPhone", "saving your media"); it is a program text, so the log line never carries data.
    FriendlyError(const std::exception& error, UsageText activity);
    FriendlyError(const std::exception_ptr& error, UsageText activity);

    bool operator==(const FriendlyError&) const = default;

    // Where the log line goes; syslog unless a test replaces it. Returns the previous sink.
    using LogSink = std::function<void(const std::string& line)>;
    static LogSink setLogSink(LogSink sink);
};

} // namespace brimvale
