#include "core/model/ByteCount.h"

namespace dunmere {

std::string formatByteCount(std::int64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

} // namespace dunmere
