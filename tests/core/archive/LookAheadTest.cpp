#include "core/archive/LookAhead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace dunmere {
namespace {

// Every result comes back in order, a failure at its own item, with or without threads to help.
TEST(LookAhead, ResultsInOrderAndFailuresAtTheirItem) {
    for (const std::size_t threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        std::atomic<int> calls = 0;
        LookAhead<std::string> ahead(
            100,
            [&](std::size_t i) {
                ++calls;
                if (i % 17 == 5) {
                    throw std::runtime_error("item " + std::to_string(i));
                }
                return std::to_string(i * i);
            },
            [](std::size_t i) { return std::uint64_t(i % 3) << 20; },
            {.threads = threads, .window = 8, .bytesAhead = std::uint64_t(1) << 20});
        for (std::size_t i = 0; i < 100; ++i) {
            if (i % 17 == 5) {
                EXPECT_THROW(ahead.take(), std::runtime_error) << i;
            } else {
                EXPECT_EQ(ahead.take(), std::to_string(i * i));
            }
        }
        EXPECT_EQ(calls, 100);
    }
}

// Items larger than the byte cap still keep every thread busy: each may hold one, so the first three
// items are in hand at once (each waits for the others; it gives up after a long wait, and the test fails).
TEST(LookAhead, ItemsLargerThanTheByteCapKeepEveryThreadBusy) {
    std::mutex mutex;
    std::condition_variable allIn;
    int inHand = 0;
    bool together = true;
    LookAhead<int> ahead(
        6,
        [&](std::size_t i) {
            if (i < 3) {
                std::unique_lock lock(mutex);
                ++inHand;
                allIn.notify_all();
                if (!allIn.wait_for(lock, std::chrono::seconds(60), [&] { return inHand >= 3; })) {
                    together = false;
                }
            }
            return int(i);
        },
        [](std::size_t) { return std::uint64_t(20) << 20; },
        {.threads = 3, .window = 16, .bytesAhead = std::uint64_t(16) << 20});
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ahead.take(), i);
    }
    EXPECT_TRUE(together);
}

} // namespace
} // namespace dunmere
