#include "cli/DunmereCLI.h"
#include "cli/SignalStop.h"

#include <iostream>

int main(int argc, char** argv) {
    return dunmere::cli::runCli({argv + 1, argv + argc}, std::cout, std::cerr,
                                dunmere::cli::installInterruptStop());
}
