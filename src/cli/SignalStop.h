#pragma once

#include <stop_token>

namespace dunmere::cli {

// Turns the first Ctrl-C into a stop request (the running command ends cleanly, the run is
// stored as cancelled) and a second one into an immediate exit. Call once, before any thread starts.
std::stop_token installInterruptStop();

} // namespace dunmere::cli
