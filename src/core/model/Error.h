#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace dunmere {

// Base of every error the core throws; what() is the user-readable description.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
};

// Whether an error is one of the core's own, whose description speaks to the user as it is.
bool isCoreError(const std::exception& error);

// The reason an error gives, in words fit for the user: a core error's own description; for a file
// system or system error the system's reason and the paths it concerns, without the library's wording
// ("filesystem error: cannot create directories: ..." becomes "Not a directory (/a/b)").
std::string describeReason(const std::exception& error);

} // namespace dunmere
