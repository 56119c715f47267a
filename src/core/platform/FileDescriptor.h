#pragma once

namespace dunmere {

// Owns one file descriptor and closes it when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor to the caller; it is no longer closed here.
    int release() noexcept;
    void reset() noexcept;
    // Closes now and returns close's own error (0 when none), which can carry a delayed write error.
    int close() noexcept;

private:
    int m_fd = -1;
};

} // namespace dunmere
