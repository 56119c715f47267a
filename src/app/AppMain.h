#pragma once

namespace brimvale {

// The whole program behind main(): the main window, or with
// "--screenshot SCREEN OUT.png [--dark]" one screen rendered offscreen to a PNG file.
int runApplication(int argc, char* argv[]);

} // namespace brimvale
