#include "core/platform/Uuid.h"

#include "core/model/Error.h"

#include <array>
#include <cstddef>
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
    // Upper-case hex in 8-4-4-4-12 groups, written by hand: formatting it cost more than drawing it.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            ++at;
        }
        out[at++] = kHex[b[i] >> 4];
        out[at++] = kHex[b[i] & 0x0F];
    }
    return out;
}

} // namespace dunmere::platform
