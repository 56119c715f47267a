// Throughput of the content hash every import and check spends most of its time in, beside a plain
// OpenSSL digest of the same bytes: the difference is what our wrapper and file reading cost.
#include "core/archive/ArchiveWriter.h"
#include "core/platform/Sha256.h"
#include "core/platform/TempDir.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <openssl/evp.h>
#include <string>
#include <unistd.h>

namespace {

std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

void BM_sha256Hex(benchmark::State& state) {
    const std::string bytes = patternBytes(std::size_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dunmere::platform::sha256Hex(bytes));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_sha256Hex)->Arg(4 << 10)->Arg(50 << 10)->Arg(1 << 20)->Arg(16 << 20);

// The same bytes through OpenSSL's one-shot digest, the floor for the line above.
void BM_opensslDigest(benchmark::State& state) {
    const std::string bytes = patternBytes(std::size_t(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_opensslDigest)->Arg(4 << 10)->Arg(50 << 10)->Arg(1 << 20)->Arg(16 << 20);

// A file in the page cache, as the writer and the verifier hash them: open, read in chunks, digest.
class CachedFile : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override {
        m_dir = dunmere::platform::ScopedDirectory(dunmere::platform::makePrivateDirectory("dunmere-bench-"));
        m_file = m_dir.path() / "media.bin";
        std::ofstream(m_file, std::ios::binary) << patternBytes(std::size_t(state.range(0)));
    }
    void TearDown(const benchmark::State&) override { m_dir.remove(); }

protected:
    dunmere::platform::ScopedDirectory m_dir;
    std::filesystem::path m_file;
};

BENCHMARK_DEFINE_F(CachedFile, sha256HexOfFile)(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(dunmere::ArchiveWriter::sha256Hex(m_file));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK_REGISTER_F(CachedFile, sha256HexOfFile)->Arg(50 << 10)->Arg(1 << 20)->Arg(64 << 20);

// The floor for the line above: the same file read into a reused buffer and digested.
BENCHMARK_DEFINE_F(CachedFile, readAndDigest)(benchmark::State& state) {
    std::string buffer(std::size_t(1) << 20, '\0');
    for (auto _ : state) {
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            EVP_DigestUpdate(ctx, buffer.data(), std::size_t(n));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        ::close(fd);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK_REGISTER_F(CachedFile, readAndDigest)->Arg(50 << 10)->Arg(1 << 20)->Arg(64 << 20);

} // namespace
