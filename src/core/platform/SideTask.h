#pragma once

#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace dunmere::platform {

// Starts `work` on a thread of its own, so the caller can go on with something that does not depend
// on it; get() on the returned future gives its result or throws what it threw. When no thread can be
// started the work is done at once on the calling thread, so the work is never skipped. The future
// waits for the work when it is destroyed: whatever the work uses must outlive the future.
template <typename Work> auto runAside(Work work) -> std::future<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    // Shared, so the work is still whole when the thread could not be started.
    const auto shared = std::make_shared<Work>(std::move(work));
    try {
        return std::async(std::launch::async, [shared] { return (*shared)(); });
    } catch (const std::system_error&) {
        std::promise<Result> done;
        try {
            if constexpr (std::is_void_v<Result>) {
                (*shared)();
                done.set_value();
            } else {
                done.set_value((*shared)());
            }
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        return done.get_future();
    }
}

} // namespace dunmere::platform
