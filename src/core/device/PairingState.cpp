/*
 * Turns a pairing tool's free text into one state by looking for known phrases in table order, and
 * keeps the text itself when none occurs.
 */
#include "core/device/PairingState.h"

#include "core/model/TextUtil.h"

#include <array>
#include <utility>

namespace dunmere {

PairingState PairingState::parse(std::string_view answer) {
    // The first keyword found decides; "success" wins over everything the tool says besides.
    static const std::array<std::pair<std::string_view, Kind>, 9> kKeywords{{
        {"success", Kind::trusted},
        {"denied", Kind::denied},
        {"passcode", Kind::locked},
        {"locked", Kind::locked},
        {"trust dialog", Kind::waitingForTrust},
        {"accept the trust", Kind::waitingForTrust},
        {"pairing dialog", Kind::waitingForTrust},
        {"no device", Kind::notConnected},
        {"not found", Kind::notConnected},
    }};
    // The keywords are all lowercase, so the answer is lowercased to match in any case: "No device
    // found" gives notConnected.
    const std::string lower = text::lowercased(answer);
    for (const auto& [keyword, kind] : kKeywords) {
        if (lower.find(keyword) != std::string::npos) {
            return {kind, {}};
        }
    }
    // Takes the text from the answer as given, not from the lowercased copy.
    return unknown(text::cutForMessage(text::trimmed(answer)));
}

} // namespace dunmere
