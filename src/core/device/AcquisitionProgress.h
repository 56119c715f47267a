#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dunmere {

// One line of the backup tool's output, parsed.
struct AcquisitionProgress {
    // The overall percentage of the backup ("[====] 42% Finished").
    struct Overall {
        double percent = 0;
        bool operator==(const Overall&) const = default;
    };
    // Bytes done and bytes in all of the transfer batch now running ("(1.5 MB/3.0 MB)").
    struct Batch {
        std::int64_t currentBytes = 0;
        std::int64_t totalBytes = 0;
        bool operator==(const Batch&) const = default;
    };
    // The tool waits for the passcode to be entered on the iPhone.
    struct WaitingForPasscode {
        bool operator==(const WaitingForPasscode&) const = default;
    };
    struct Other {
        bool operator==(const Other&) const = default;
    };
    using Kind = std::variant<Overall, Batch, WaitingForPasscode, Other>;

    static constexpr std::string_view kPhaseWaiting = "Waiting for iPhone passcode";
    static constexpr std::string_view kPhaseBackingUp = "Backing up iPhone";

    std::string phase;
    // Present only for Overall lines.
    std::optional<double> percent;
    // The whole line as received.
    std::string detail;
    Kind kind = Other{};

    bool operator==(const AcquisitionProgress&) const = default;
};

} // namespace dunmere
