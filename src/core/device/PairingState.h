#pragma once

#include <string>
#include <string_view>

namespace dunmere {

// Whether a connected device trusts this computer, read from the pairing tool's answer.
struct PairingState {
    enum class Kind { unknown, trusted, waitingForTrust, locked, denied, notConnected };

    Kind kind = Kind::unknown;
    // For unknown: what the tool said, or "idevicepair did not respond". Empty otherwise.
    std::string text;

    static PairingState unknown(std::string text) { return {Kind::unknown, std::move(text)}; }
    static PairingState trusted() { return {Kind::trusted, {}}; }
    static PairingState waitingForTrust() { return {Kind::waitingForTrust, {}}; }
    static PairingState locked() { return {Kind::locked, {}}; }
    static PairingState denied() { return {Kind::denied, {}}; }
    static PairingState notConnected() { return {Kind::notConnected, {}}; }

    // The pairing tool's standard output, a line feed and its standard error, judged by keywords.
    static PairingState parse(std::string_view answer);

    bool operator==(const PairingState&) const = default;
};

} // namespace dunmere
