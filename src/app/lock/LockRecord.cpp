/*
 * Turns the lock's record into compact JSON and back; bytes that don't hold a complete record give
 * nothing instead of a half-filled one.
 */
#include "lock/LockRecord.h"

namespace brimvale {

QByteArray LockRecord::toJson() const {
    const nlohmann::json json = {
        {"password", password.toJson()}, {"email", email.toStdString()}, {"touchID", touchID}};
    return QByteArray::fromStdString(json.dump());
}

std::optional<LockRecord> LockRecord::fromJson(const QByteArray& data) {
    // The final false turns parse exceptions off, so empty or broken input comes back as a
    // discarded value.
    const nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto password = json.find("password");
    const auto email = json.find("email");
    const auto touchID = json.find("touchID");
    if (password == json.end() || email == json.end() || touchID == json.end())
        return std::nullopt;
    // The types are settled here because `get` below would throw on a mismatch, such as a number
    // for the address.
    if (!email->is_string() || !touchID->is_boolean())
        return std::nullopt;
    std::optional<dunmere::PasswordHash> hash = dunmere::PasswordHash::fromJson(*password);
    if (!hash)
        return std::nullopt;
    return LockRecord{std::move(*hash), QString::fromStdString(email->get<std::string>()),
                      touchID->get<bool>()};
}

} // namespace brimvale
