/*
 * Turns property-list bytes or files into a tree owned by PropertyList, with PropertyNode as a
 * view that reads typed values from it through libplist. Before the parser runs, shapeOf examines
 * the raw bytes: binaryShape walks the object table of a binary list, xmlShape scans the tags of
 * other input. parse gives none for bytes it refuses, while read loads a file under a size cap and
 * reports failures as PropertyListError. Both end in parseUnchecked, which relies on its caller
 * for the size and shape checks.
 */
#include "core/backup/PropertyList.h"

#include "core/platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dunmere {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kReferenceDateOffset = 978307200.0;
plist_t node(void* p) {
    return static_cast<plist_t>(p);
}

// A null node has no type, so every typed getter gives none for it, and a chain such as
// root["a"]["b"] yields an empty node when "a" is absent.
bool isType(void* p, plist_type type) {
    return p != nullptr && plist_get_node_type(node(p)) == type;
}

// Reads a big-endian unsigned integer of 1 to 8 bytes.
std::uint64_t bigEndian(const unsigned char* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// The nesting and the value count of a binary property list ("bplist00", then objects, an offset
// table and a 32-byte trailer), walked over its object table with a stack of its own. Shared objects
// are counted once per use, as the parser builds a copy for each; a reference loop is malformed.
PropertyListShape binaryShape(std::string_view bytes) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) {
        return PropertyListShape::malformed;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* trailer = data + bytes.size() - kTrailer;
    const std::size_t offsetWidth = trailer[6];
    const std::size_t refWidth = trailer[7];
    const std::uint64_t objectCount = bigEndian(trailer + 8, 8);
    const std::uint64_t top = bigEndian(trailer + 16, 8);
    const std::uint64_t tableStart = bigEndian(trailer + 24, 8);
    const std::uint64_t objectsEnd = bytes.size() - kTrailer;
    // The order matters: the width is known to be nonzero and the table to start no later than the
    // trailer when the last line subtracts and divides. In a 100-byte list the objects end at 68;
    // with the table at 60 and offsets of 2 bytes, at most 4 objects fit.
    if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || objectCount == 0 ||
        top >= objectCount || tableStart < kHeader || tableStart > objectsEnd ||
        objectCount > (objectsEnd - tableStart) / offsetWidth) {
        return PropertyListShape::malformed;
    }
    // Refused before the two vectors below are sized by this count, which keeps them to 6 bytes
    // for each of at most 1,000,000 objects. Objects that nothing refers to count here too.
    if (objectCount > kMaxPropertyListValues) {
        return PropertyListShape::tooManyValues;
    }

    // The references of the array, set or dictionary at an object's offset: where they start and how
    // many there are (0 for every other type).
    struct Children {
        std::uint64_t start = 0;
        std::uint64_t count = 0;
    };
    const auto childrenOf = [&](std::uint64_t object) -> std::optional<Children> {
        // The caller must pass an index below objectCount, so that the entry read lies inside the
        // table. The offset found there has to land between the header and the table.
        const std::uint64_t offset = bigEndian(data + tableStart + object * offsetWidth, offsetWidth);
        if (offset < kHeader || offset >= tableStart) {
            return std::nullopt;
        }
        // The high half of the marker is the type and the low half a small count: 0xA2 is an array
        // of two, 0xD3 a dictionary of three pairs, hence six references.
        const unsigned char marker = data[offset];
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            return Children{};
        }
        std::uint64_t count = marker & 0x0F;
        std::uint64_t start = offset + 1;
        // For the bytes 0xAF 0x10 0x14 the second byte announces a width of 1, the count is 20 and
        // the references start three bytes after the object's offset.
        if (count == 0x0F) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (start >= tableStart || (data[start] >> 4) != 0x1 || (data[start] & 0x0F) > 3) {
                return std::nullopt;
            }
            const std::size_t width = std::size_t(1) << (data[start] & 0x0F);
            if (width > tableStart - start - 1) {
                return std::nullopt;
            }
            count = bigEndian(data + start + 1, width);
            start += 1 + width;
        }
        // A dictionary holds its key references, then its value references.
        const std::uint64_t refs = type == 0xD ? 2 : 1;
        // Divides instead of multiplying, as a count read from 8 bytes could overflow the product.
        // With 10 bytes left and 1-byte references, a dictionary may have 5 pairs, an array 10
        // elements.
        if (count > (tableStart - start) / refWidth / refs) {
            return std::nullopt;
        }
        return Children{start, count * refs};
    };

    // Per object: its subtree's depth (0 while unvisited, kOnPath while being walked) and its value count.
    constexpr std::uint16_t kOnPath = 0xFFFF;
    static_assert(kMaxPropertyListDepth < kOnPath);
    std::vector<std::uint16_t> depth(objectCount, 0);
    std::vector<std::uint32_t> values(objectCount, 0);
    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next = 0;
        std::uint16_t deepest = 0;
        std::uint64_t count = 1;
    };
    std::vector<Frame> path;
    // The path holds only arrays, sets and dictionaries above the object entered (a value without
    // children is left at once): its length is the nesting.
    const auto enter = [&](std::uint64_t object) -> PropertyListShape {
        // Entering marks the object as on the path and pushes its frame; the main loop then takes
        // its children one by one. A value without children is let in even when the path is full,
        // because it adds no level.
        const auto children = childrenOf(object);
        if (!children) {
            return PropertyListShape::malformed;
        }
        if (children->count > 0 && path.size() >= kMaxPropertyListDepth) {
            return PropertyListShape::tooDeep;
        }
        depth[object] = kOnPath;
        path.push_back(Frame{object, *children});
        return PropertyListShape::fine;
    };
    if (const auto entered = enter(top); entered != PropertyListShape::fine) {
        return entered;
    }
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.children.count) {
            const std::uint64_t child =
                bigEndian(data + frame.children.start + frame.next * refWidth, refWidth);
            // Advanced before enter, which pushes onto path and may move the frames: the reference
            // must not be used after that call, hence the continue.
            ++frame.next;
            if (child >= objectCount || depth[child] == kOnPath) {
                return PropertyListShape::malformed;
            }
            if (depth[child] == 0) {
                if (const auto entered = enter(child); entered != PropertyListShape::fine) {
                    return entered;
                }
                continue;
            }
            frame.deepest = std::max(frame.deepest, depth[child]);
            // A finished object is not walked again; its stored count is added. An array holding
            // the same string twice starts at 1 for itself, gets 1 when the string is finished and
            // 1 more here, so it counts 3.
            frame.count += values[child];
            if (frame.count > kMaxPropertyListValues) {
                return PropertyListShape::tooManyValues;
            }
            continue;
        }
        // Copied, because popping destroys the frame that the reference names.
        const Frame done = frame;
        path.pop_back();
        depth[done.object] = static_cast<std::uint16_t>(done.deepest + 1);
        // The count fits: it starts at 1 and is compared with the limit after each addition.
        values[done.object] = static_cast<std::uint32_t>(done.count);
        if (!path.empty()) {
            Frame& parent = path.back();
            parent.deepest = std::max(parent.deepest, depth[done.object]);
            parent.count += done.count;
            if (parent.count > kMaxPropertyListValues) {
                return PropertyListShape::tooManyValues;
            }
        }
    }
    return PropertyListShape::fine;
}

// The nesting and the value count of an XML property list, from its tags alone: every element but
// "plist" is a value (keys included, as the parser makes a node of each), and every "dict" or "array"
// that is not empty ("<dict/>") opens a level until its end tag. Comments, processing instructions,
// declarations and character data are skipped; text holds no "<" of its own.
PropertyListShape xmlShape(std::string_view text) {
    std::size_t depth = 0;
    std::size_t values = 0;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const auto found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    const auto isNameEnd = [](char c) {
        return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        // The longer openers are tested before the general "<!", which would stop at the first ">"
        // even inside a comment or character data.
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else {
            const bool closing = rest.starts_with("</");
            // Counted from the "<", the name starts at 1, or at 2 in an end tag. A slash ends it
            // too, so "<dict/>" still has the name dict.
            std::size_t nameEnd = closing ? 2 : 1;
            while (nameEnd < rest.size() && !isNameEnd(rest[nameEnd])) {
                ++nameEnd;
            }
            const std::string_view name = rest.substr(closing ? 2 : 1, nameEnd - (closing ? 2 : 1));
            const auto close = rest.find('>', nameEnd);
            const bool empty = close != std::string_view::npos && close > 0 && rest[close - 1] == '/';
            const bool container = name == "dict" || name == "array";
            if (closing) {
                // A stray end tag at depth 0 is ignored, since the unsigned depth would wrap to a
                // huge number.
                if (container && depth > 0) {
                    --depth;
                }
            } else if (name != "plist") {
                if (++values > kMaxPropertyListValues) {
                    return PropertyListShape::tooManyValues;
                }
                if (container && !empty && ++depth > kMaxPropertyListDepth) {
                    return PropertyListShape::tooDeep;
                }
            }
            // A tag without its ">" ends the scan. This function has no malformed result: whether
            // the XML is well formed is left to the parser.
            at = close == std::string_view::npos ? text.size() : at + close + 1;
        }
    }
    return PropertyListShape::fine;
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

PropertyListError PropertyListError::tooLarge(std::filesystem::path path) {
    std::string description = "The file " + path.string() + " is larger than " +
                              std::to_string(kMaxPropertyListFileBytes / (1024 * 1024)) +
                              " MB, more than any backup's property list; it was not read.";
    return PropertyListError(Kind::malformed, std::move(path), 0, description);
}

PropertyListError PropertyListError::tooComplex(std::filesystem::path path, PropertyListShape shape) {
    std::string description;
    switch (shape) {
    case PropertyListShape::tooDeep:
        description = "The property list " + path.string() + " nests deeper than " +
                      std::to_string(kMaxPropertyListDepth) +
                      " levels, which no backup's does; it was not read.";
        break;
    case PropertyListShape::tooManyValues:
        description = "The property list " + path.string() + " holds more than " +
                      std::to_string(kMaxPropertyListValues) +
                      " values, far more than any backup's; it was not read.";
        break;
    case PropertyListShape::fine:
    case PropertyListShape::malformed:
        return malformed(std::move(path));
    }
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
    // The copy supplies the terminating zero that the C function needs and a string_view may lack.
    // An absent key gives a null item, hence an empty node.
    return PropertyNode(plist_dict_get_item(node(m_node), std::string(key).c_str()));
}

std::size_t PropertyNode::size() const {
    return isArray() ? plist_array_get_size(node(m_node)) : 0;
}

PropertyNode PropertyNode::at(std::size_t index) const {
    // size() is 0 for anything but an array, so this one test also covers other types and empty
    // nodes.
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
    // A stored -1 arrives as 0xFFFFFFFFFFFFFFFF and the signed cast turns it back into -1. A
    // double holds integers exactly only up to 2^53 in magnitude; larger ones may be rounded.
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
    // Both parts count from 2001 and the offset moves them to 1970: 86400 seconds and 500000
    // microseconds become 978393600.5.
    return timestampFromSeconds(kReferenceDateOffset + static_cast<double>(sec) +
                                static_cast<double>(usec) / 1e6);
}

PropertyListShape PropertyList::shapeOf(std::string_view bytes) {
    // The parser takes bytes beginning "bplist00" for a binary list and anything else for XML.
    return bytes.starts_with("bplist00") ? binaryShape(bytes) : xmlShape(bytes);
}

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
    // The parser takes a 32-bit length; a longer input would be cut short by the cast in
    // parseUnchecked.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    if (shapeOf(bytes) != PropertyListShape::fine) {
        return std::nullopt;
    }
    return parseUnchecked(bytes);
}

// Callers must have refused empty input, a length over 32 bits and a shape other than fine. The
// tree goes to the returned PropertyList, which frees it.
std::optional<PropertyList> PropertyList::parseUnchecked(std::string_view bytes) {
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
    // Asks the open descriptor rather than the path, so the type and size belong to the file that
    // is then read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        throw PropertyListError::unreadable(file, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw PropertyListError::unreadable(file, EISDIR);
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxPropertyListFileBytes) {
        throw PropertyListError::tooLarge(file);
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
        // The size seen by fstat is only a first test, as the file may grow while it is read. Here
        // at most one 64 KB buffer is held beyond the cap.
        if (bytes.size() > kMaxPropertyListFileBytes) {
            throw PropertyListError::tooLarge(file);
        }
    }
    if (bytes.empty()) {
        throw PropertyListError::malformed(file);
    }
    if (const PropertyListShape shape = shapeOf(bytes); shape != PropertyListShape::fine) {
        throw PropertyListError::tooComplex(file, shape);
    }
    auto parsed = parseUnchecked(bytes);
    if (!parsed) {
        throw PropertyListError::malformed(file);
    }
    return std::move(*parsed);
}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
    // Assigning to itself would otherwise free the tree and then lose it. Freeing the old tree
    // ends the life of nodes taken from it; other keeps a null root, which its destructor skips.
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
