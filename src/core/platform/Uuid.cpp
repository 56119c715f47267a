#include "core/platform/Uuid.h"

#include "core/model/Error.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <openssl/rand.h>
#include <unistd.h>

namespace dunmere::platform {

namespace {

// Random bytes are drawn from OpenSSL a few kilobytes at a time and handed out per thread: asking it
// for 16 bytes at a time cost several microseconds for each of an import's temporary names. A forked
// child drops what it inherited, so it never hands out the bytes its parent does.
class RandomBytes {
public:
    void take(unsigned char* out, std::size_t count) {
        if (const pid_t pid = ::getpid(); pid != m_pid) {
            m_pid = pid;
            m_next = m_buffer.size();
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (m_next == m_buffer.size()) {
                if (RAND_bytes(m_buffer.data(), int(m_buffer.size())) != 1) {
                    throw Error("Could not make random bytes for an identifier.");
                }
                m_next = 0;
            }
            out[i] = m_buffer[m_next];
            // Each byte is handed out once.
            m_buffer[m_next++] = 0;
        }
    }

private:
    std::array<unsigned char, 4096> m_buffer{};
    std::size_t m_next = m_buffer.size();
    pid_t m_pid = 0;
};

} // namespace

std::string makeUUID() {
    thread_local RandomBytes random;
    std::array<unsigned char, 16> b{};
    random.take(b.data(), b.size());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return std::string(out, 36);
}

} // namespace dunmere::platform
