#pragma once

#include <stdexcept>
#include <string>

namespace dunmere {

// Base of every error the core throws; what() is the user-readable description.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
};

} // namespace dunmere
