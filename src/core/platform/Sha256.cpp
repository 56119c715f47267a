/*
 * Computes SHA-256 digests as lower-case hexadecimal text, for bytes in memory, an open descriptor
 * or a named file. sha256HexOfFile opens the file and passes its descriptor on to
 * sha256HexOfDescriptor, which reads chunk after chunk into the thread's buffer and feeds them to
 * a Sha256. A hasher goes through construction, its updates and one finalHex, in that order.
 * Failures of OpenSSL come out as Error, those of opening or reading as filesystem_error.
 */
#include "core/platform/Sha256.h"

#include "core/model/Error.h"
#include "core/platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <system_error>
#include <unistd.h>

namespace dunmere::platform {

namespace {

// The digest's implementation, looked up once: OpenSSL 3 otherwise searches its providers for it on
// every digest started, which shows on many small files.
const EVP_MD* sha256Method() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        // The fetched method is not freed, because later digests go on using it. If the fetch
        // fails, the built-in method takes its place.
        return fetched ? fetched : EVP_sha256();
    }();
    return method;
#else
    return EVP_sha256();
#endif
}

} // namespace

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
    m_impl->ctx = EVP_MD_CTX_new();
    if (!m_impl->ctx || EVP_DigestInit_ex(m_impl->ctx, sha256Method(), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        // EVP_MD_CTX_free accepts null, which covers a failed allocation.
        EVP_MD_CTX_free(m_impl->ctx);
        throw Error("Could not start a SHA-256 digest.");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(m_impl->ctx);
}

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(m_impl->ctx, data, size) != 1) {
        throw Error("SHA-256 digest failed.");
    }
}

std::string Sha256::finalHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(m_impl->ctx, digest, &len) != 1) {
        throw Error("SHA-256 digest failed.");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(std::size_t(len) * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        // The high half of the byte comes first: 0xA7 gives "a", then "7".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finalHex();
}

namespace {

constexpr std::size_t kChunk = 1 << 20;

// One read buffer per thread, made on the thread's first file and left uninitialised: every byte
// hashed was just read into it, so filling it first would only cost time on each file.
unsigned char* threadReadBuffer() {
    thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    return buffer.get();
}

} // namespace

std::string sha256HexOfDescriptor(int fd, const std::filesystem::path& nameForErrors) {
    unsigned char* const buffer = threadReadBuffer();
    Sha256 h;
    while (true) {
        const ssize_t n = ::read(fd, buffer, kChunk);
        if (n < 0) {
            // A signal came before any byte was read, so the same read is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            throw std::filesystem::filesystem_error("Could not read file", nameForErrors,
                                                    std::error_code(errno, std::generic_category()));
        }
        if (n == 0) {
            break;
        }
        // A read may give fewer bytes than asked for. Only those n are hashed, as the rest of the
        // buffer is stale or uninitialised.
        h.update(buffer, std::size_t(n));
    }
    return h.finalHex();
}

std::string sha256HexOfFile(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        throw std::filesystem::filesystem_error("Could not open file", file,
                                                std::error_code(errno, std::generic_category()));
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return sha256HexOfDescriptor(fd.get(), file);
}

} // namespace dunmere::platform
