#pragma once

#include "core/model/Error.h"
#include "core/model/Timestamp.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dunmere {

// The most bytes of a property-list file read into memory; a backup's are a few MB at most.
inline constexpr std::size_t kMaxPropertyListFileBytes = 64u * 1024u * 1024u;
// The deepest nesting of arrays and dictionaries taken; a backup's property lists nest a few levels.
// The parser recurses once per level, so this also bounds its stack.
inline constexpr std::size_t kMaxPropertyListDepth = 128;
// The most values one property list may hold once its shared objects are counted at every place
// they are used; a backup's hold tens of thousands at most.
inline constexpr std::size_t kMaxPropertyListValues = 1'000'000;

// Why bytes were not handed to the property-list parser.
enum class PropertyListShape { fine, malformed, tooDeep, tooManyValues };

// A property list file that could not be read or is not a property list.
class PropertyListError : public Error {
public:
    enum class Kind { unreadable, malformed };

    static PropertyListError unreadable(std::filesystem::path path, int errorNumber);
    static PropertyListError malformed(std::filesystem::path path);
    // A file larger than kMaxPropertyListFileBytes, or one shaped as no backup's is (kind malformed).
    static PropertyListError tooLarge(std::filesystem::path path);
    static PropertyListError tooComplex(std::filesystem::path path, PropertyListShape shape);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    // The system's error number of an unreadable file; 0 otherwise.
    int errorNumber() const { return m_errorNumber; }

private:
    PropertyListError(Kind kind, std::filesystem::path path, int errorNumber, const std::string& description)
        : Error(description), m_kind(kind), m_path(std::move(path)), m_errorNumber(errorNumber) {}

    Kind m_kind;
    std::filesystem::path m_path;
    int m_errorNumber;
};

// A view of one value inside a PropertyList; empty when a lookup found nothing. Valid only while
// its PropertyList lives.
class PropertyNode {
public:
    PropertyNode() = default;
    explicit PropertyNode(void* node) : m_node(node) {}

    explicit operator bool() const { return m_node != nullptr; }
    bool isDictionary() const;
    bool isArray() const;

    // The value under key of a dictionary; empty for other values and absent keys.
    PropertyNode operator[](std::string_view key) const;
    // Elements of an array; 0 for other values.
    std::size_t size() const;
    PropertyNode at(std::size_t index) const;

    // Typed values: none when the value has another type.
    std::optional<std::string> string() const;
    std::optional<bool> boolean() const;
    // Integers (as signed 64-bit values) and reals.
    std::optional<double> number() const;
    std::optional<Timestamp> date() const;

private:
    void* m_node = nullptr;
};

// A parsed property list in any of the encodings the phone and its backups write (binary, XML).
class PropertyList {
public:
    // None when the bytes are not a property list, or nest deeper or hold more values than allowed.
    static std::optional<PropertyList> parse(std::string_view bytes);
    // Looks at the nesting and the number of values without building anything, and without
    // recursion: the object table of a binary list, the tags of an XML one. Cheap next to parsing.
    static PropertyListShape shapeOf(std::string_view bytes);
    // Reads a whole file of at most kMaxPropertyListFileBytes without following a final symbolic
    // link; throws PropertyListError.
    static PropertyList read(const std::filesystem::path& file);

    PropertyList(PropertyList&& other) noexcept : m_root(other.m_root) { other.m_root = nullptr; }
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();

    PropertyNode root() const { return PropertyNode(m_root); }

private:
    explicit PropertyList(void* root) : m_root(root) {}
    // Parses bytes whose shape was looked at.
    static std::optional<PropertyList> parseUnchecked(std::string_view bytes);
    void* m_root = nullptr;
};

} // namespace dunmere
