#include "core/backup/PropertyList.h"

#include "core/platform/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dunmere {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kReferenceDateOffset = 978307200.0;
// Property lists at the top of a backup are small; this bounds what one read may hold in memory.
constexpr std::size_t kMaxPropertyListBytes = 256u * 1024u * 1024u;

plist_t node(void* p) {
    return static_cast<plist_t>(p);
}

bool isType(void* p, plist_type type) {
    return p != nullptr && plist_get_node_type(node(p)) == type;
}

} // namespace

PropertyListError PropertyListError::unreadable(std::filesystem::path path, int errorNumber) {
    std::string description =
        "The property list " + path.string() + " could not be read (" + std::strerror(errorNumber) + ").";
    return PropertyListError(Kind::unreadable, std::move(path), errorNumber, description);
}

PropertyListError PropertyListError::malformed(std::filesystem::path path) {
    std::string description = "The file " + path.string() + " is not a valid property list.";
    return PropertyListError(Kind::malformed, std::move(path), 0, description);
}

bool PropertyNode::isDictionary() const {
    return isType(m_node, PLIST_DICT);
}
bool PropertyNode::isArray() const {
    return isType(m_node, PLIST_ARRAY);
}

PropertyNode PropertyNode::operator[](std::string_view key) const {
    if (!isDictionary()) {
        return PropertyNode();
    }
    return PropertyNode(plist_dict_get_item(node(m_node), std::string(key).c_str()));
}

std::size_t PropertyNode::size() const {
    return isArray() ? plist_array_get_size(node(m_node)) : 0;
}

PropertyNode PropertyNode::at(std::size_t index) const {
    if (index >= size()) {
        return PropertyNode();
    }
    return PropertyNode(plist_array_get_item(node(m_node), static_cast<std::uint32_t>(index)));
}

std::optional<std::string> PropertyNode::string() const {
    if (!isType(m_node, PLIST_STRING)) {
        return std::nullopt;
    }
    char* value = nullptr;
    plist_get_string_val(node(m_node), &value);
    if (!value) {
        return std::string();
    }
    std::string result(value);
    std::free(value);
    return result;
}

std::optional<bool> PropertyNode::boolean() const {
    if (!isType(m_node, PLIST_BOOLEAN)) {
        return std::nullopt;
    }
    std::uint8_t value = 0;
    plist_get_bool_val(node(m_node), &value);
    return value != 0;
}

std::optional<double> PropertyNode::number() const {
    if (isType(m_node, PLIST_UINT)) {
        std::uint64_t value = 0;
        plist_get_uint_val(node(m_node), &value);
        // Integers are stored as signed 64-bit values; the reader hands them over unsigned.
        return static_cast<double>(static_cast<std::int64_t>(value));
    }
    if (isType(m_node, PLIST_REAL)) {
        double value = 0;
        plist_get_real_val(node(m_node), &value);
        return value;
    }
    return std::nullopt;
}

std::optional<Timestamp> PropertyNode::date() const {
    if (!isType(m_node, PLIST_DATE)) {
        return std::nullopt;
    }
    std::int32_t sec = 0;
    std::int32_t usec = 0;
    plist_get_date_val(node(m_node), &sec, &usec);
    return timestampFromSeconds(kReferenceDateOffset + static_cast<double>(sec) +
                                static_cast<double>(usec) / 1e6);
}

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    return PropertyList(root);
}

PropertyList PropertyList::read(const std::filesystem::path& file) {
    // Non-blocking, so a named pipe in place of the file fails the regular-file test below instead of
    // waiting for a writer; regular files read as usual.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        throw PropertyListError::unreadable(file, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw PropertyListError::unreadable(file, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw PropertyListError::unreadable(file, EISDIR);
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxPropertyListBytes) {
        throw PropertyListError::malformed(file);
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PropertyListError::unreadable(file, errno);
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxPropertyListBytes) {
            throw PropertyListError::malformed(file);
        }
    }
    auto parsed = parse(bytes);
    if (!parsed) {
        throw PropertyListError::malformed(file);
    }
    return std::move(*parsed);
}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
    if (this != &other) {
        if (m_root) {
            plist_free(node(m_root));
        }
        m_root = other.m_root;
        other.m_root = nullptr;
    }
    return *this;
}

PropertyList::~PropertyList() {
    if (m_root) {
        plist_free(node(m_root));
    }
}

} // namespace dunmere
