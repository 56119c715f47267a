#include "cli/DunmereCLI.h"
#include "cli/SignalStop.h"

#include <iostream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Blocks of a quarter megabyte and more are mapped on their own and go back to the system when
    // freed, rather than the threshold rising to the largest block freed: an import's groups free
    // such blocks all along, which would otherwise stay in the heap between smaller, longer-lived ones.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    return dunmere::cli::runCli({argv + 1, argv + argc}, std::cout, std::cerr,
                                dunmere::cli::installInterruptStop());
}
