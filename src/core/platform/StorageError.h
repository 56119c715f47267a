#pragma once

#include "core/model/Error.h"

#include <string>

namespace dunmere {

// The external drive that an archive or a backup folder lives on is not connected.
class StorageError : public Error {
public:
    enum class Kind { driveNotConnected };

    // name: the drive's folder name as written in the path.
    static StorageError driveNotConnected(std::string name);

    Kind kind() const { return m_kind; }
    const std::string& name() const { return m_name; }

    friend bool operator==(const StorageError& a, const StorageError& b) {
        return a.m_kind == b.m_kind && a.m_name == b.m_name;
    }

private:
    StorageError(Kind kind, std::string name, const std::string& description)
        : Error(description), m_kind(kind), m_name(std::move(name)) {}

    Kind m_kind;
    std::string m_name;
};

} // namespace dunmere
