#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dunmere {

// Works through a run's items ahead of the thread that uses their results, on a few threads of its
// own, in the run's order and within a bounded window: at most `window` items past the one the user
// takes next, and at most `bytesAhead` bytes of them, except that each worker may always have one
// item in hand, so files larger than the byte cap still keep every worker busy. Reading files ahead
// keeps what was read in the page cache for the user; only the results are held.
//
// The user asks for each result in order with take(); an item nobody has started yet it works on
// itself, so the run goes on (one item at a time) even when no thread could be started. A result the
// work threw is thrown again by take(). Destroying the look-ahead stops and joins its threads; items
// past the last one taken are then never looked at.
template <typename Result> class LookAhead {
public:
    struct Limits {
        std::size_t threads = 1;
        std::size_t window = 32;
        std::uint64_t bytesAhead = std::uint64_t(64) << 20;
    };

    // `work(i)` gives item i's result; `bytes(i)` its size for the byte cap. Both are called on any
    // of the threads and must stay valid for the look-ahead's life.
    LookAhead(std::size_t count, std::function<Result(std::size_t)> work,
              std::function<std::uint64_t(std::size_t)> bytes, Limits limits)
        : m_count(count), m_work(std::move(work)), m_bytes(std::move(bytes)),
          m_window(std::max<std::size_t>(limits.window, 1)), m_bytesAhead(limits.bytesAhead),
          m_holders(std::max<std::size_t>(std::min(limits.threads, count), 1)), m_slots(m_window) {
        const std::size_t wanted = std::min(limits.threads, count);
        m_threads.reserve(wanted);
        try {
            for (std::size_t t = 0; t < wanted; ++t) {
                m_threads.emplace_back([this] { run(); });
            }
        } catch (const std::system_error&) {
            // Fewer threads, or none: take() does what nobody else has.
        }
    }

    ~LookAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // The result of the next item in order (the first call gives item 0's, and so on).
    Result take() {
        std::unique_lock lock(m_mutex);
        const std::size_t i = m_taken;
        Slot& slot = m_slots[i % m_window];
        std::optional<Result> result;
        std::exception_ptr error;
        if (m_next == i) {
            // Nobody has started it: work on it here rather than wait for a thread to be free.
            claim(i);
            lock.unlock();
            try {
                result.emplace(m_work(i));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
        } else {
            m_done.wait(lock, [&] { return slot.ready; });
            result = std::move(slot.result);
            error = std::move(slot.error);
            slot = Slot{};
        }
        m_taken = i + 1;
        m_inFlightBytes -= m_bytes(i);
        const bool wake = m_idle > 0 && mayWake();
        lock.unlock();
        if (wake) {
            m_wake.notify_all();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }

private:
    struct Slot {
        bool ready = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    // Whether the next item may be started now; called with the mutex held.
    bool mayStartNext() const {
        if (m_quit || m_next >= m_count || m_next >= m_taken + m_window) {
            return false;
        }
        // Each thread may hold one item whatever its size; beyond that the byte cap holds.
        return m_next - m_taken < m_holders || m_inFlightBytes + m_bytes(m_next) <= m_bytesAhead;
    }

    // Whether idle threads should start again; called with the mutex held. They wait for half the
    // window to be free (or for nothing to be ahead at all), so that each wake-up, which costs the
    // taking thread a system call, is paid once for several small items rather than for each. A
    // large item frees a thread's room at once.
    bool mayWake() const {
        return mayStartNext() && (m_next == m_taken || m_next + m_window / 2 <= m_taken + m_window ||
                                  m_next - m_taken < m_holders);
    }

    void claim(std::size_t i) {
        m_inFlightBytes += m_bytes(i);
        m_next = i + 1;
    }

    void run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            if (!m_quit && !mayStartNext()) {
                ++m_idle;
                m_wake.wait(lock, [&] { return m_quit || mayWake(); });
                --m_idle;
            }
            if (m_quit) {
                return;
            }
            const std::size_t i = m_next;
            claim(i);
            lock.unlock();
            Slot slot{.ready = true};
            try {
                slot.result.emplace(m_work(i));
            } catch (...) {
                slot.error = std::current_exception();
            }
            lock.lock();
            m_slots[i % m_window] = std::move(slot);
            if (i == m_taken) {
                m_done.notify_one();
            }
        }
    }

    const std::size_t m_count;
    const std::function<Result(std::size_t)> m_work;
    const std::function<std::uint64_t(std::size_t)> m_bytes;
    const std::size_t m_window;
    const std::uint64_t m_bytesAhead;
    // How many items may be in hand whatever their size: one per thread.
    const std::size_t m_holders;

    std::mutex m_mutex;
    std::condition_variable m_wake;    // room ahead, or m_quit
    std::condition_variable m_done;    // a result is ready
    std::size_t m_next = 0;            // the first item nobody has started
    std::size_t m_taken = 0;           // the first item whose result was not taken yet
    std::uint64_t m_inFlightBytes = 0; // bytes of the items started and not taken
    std::vector<Slot> m_slots;
    std::size_t m_idle = 0; // threads waiting on m_wake
    bool m_quit = false;
    // Last, so the threads are joined before anything they use is destroyed.
    std::vector<std::thread> m_threads;
};

} // namespace dunmere
