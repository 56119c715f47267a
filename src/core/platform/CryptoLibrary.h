#pragma once

namespace dunmere::platform {

// Starts OpenSSL without its exit-time cleanup. That cleanup frees the library's state and its
// per-thread key while threads can still be ending: Qt's pool threads are detached and count as
// finished before their thread-exit handlers run, and those handlers free each thread's random
// generator through that state. Left alone, the state lasts until the process ends. Call it before
// any other OpenSSL use, first thing in main.
void startCryptoLibrary();

} // namespace dunmere::platform
