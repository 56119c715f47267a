/*
 * Moves, closes and gives up one owned descriptor, with -1 meaning that none is held.
 */
#include "core/platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace dunmere {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int FileDescriptor::close() noexcept {
    if (m_fd < 0) {
        return 0;
    }
    // Ownership is dropped first, so even after a failed close the destructor does not close that
    // number again.
    const int fd = release();
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace dunmere
