#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace dunmere::platform {

// Streaming SHA-256 over OpenSSL's EVP interface (which uses the CPU's SHA instructions).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // 64 lower-case hexadecimal digits; the hasher is spent afterwards.
    std::string finalHex();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

std::string sha256Hex(std::string_view bytes);

// SHA-256 of a file read in 1 MiB chunks, without following a final symbolic link. The chunks go
// through one buffer per calling thread, kept for the thread's later files; several threads may hash at
// once.
// Throws std::filesystem::filesystem_error when the file cannot be opened or read.
std::string sha256HexOfFile(const std::filesystem::path& file);

// As above over an open descriptor, read from its current offset to the end.
std::string sha256HexOfDescriptor(int fd, const std::filesystem::path& nameForErrors);

} // namespace dunmere::platform
