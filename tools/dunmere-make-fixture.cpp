// dunmere-make-fixture: writes a realistic phone backup for tests, benchmarks and the demo.
#include "fixture/BackupFixture.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: dunmere-make-fixture OUTDIR [--chats N] [--media N] [--size BYTES] [--seed N]\n"
    "                            [--business-chats N] [--business-media N] [--thumbnails SHARE]\n"
    "                            [--unnamed SHARE] [--missing SHARE] [--legacy-contacts] [--encrypted]\n"
    "                            [--wal-only] [--no-chat-storage] [--no-contacts]\n"
    "Writes OUTDIR/<device id>/ and prints its path.\n";

// Accepts plain decimal digits that fill the whole text: "12" passes, while "", "-1", "+1" and
// "12k" fail, as does a number too large for 64 bits.
bool parseNumber(std::string_view text, std::uint64_t& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// std::stod throws on text that does not start with a number, and the catch turns that into false.
// It also stops quietly at trailing text, so "0.5x" is caught by comparing the 3 characters used
// with the length of 4. NaN fails both range comparisons. On false, out may already hold the
// rejected value.
bool parseShare(std::string_view text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(std::string(text), &used);
        return used == text.size() && out >= 0.0 && out <= 1.0;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace dunmere::fixture;
    // Help is recognised only as the first argument; later on, --help is an unknown option. Usage
    // goes to stderr in either case, but a missing folder exits with 2 and a request for help with
    // 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::cerr << kUsage;
        return argc < 2 ? 2 : 0;
    }
    const std::string outDir = argv[1];
    RandomOptions options;
    bool encrypted = false;
    bool walOnly = false;
    bool chatStorage = true;
    bool contacts = true;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Reads the argument after the option and moves i onto it, so the loop's own ++i goes on
        // to the next option. A missing or malformed value ends the program here, so the branches
        // below can use the result unchecked.
        auto value = [&](std::uint64_t& out) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], out)) {
                std::cerr << "dunmere-make-fixture: " << arg << " needs a whole number\n" << kUsage;
                std::exit(2);
            }
            ++i;
        };
        auto share = [&](double& out) {
            if (i + 1 >= argc || !parseShare(argv[i + 1], out)) {
                std::cerr << "dunmere-make-fixture: " << arg << " needs a share between 0 and 1\n" << kUsage;
                std::exit(2);
            }
            ++i;
        };
        std::uint64_t n = 0;
        if (arg == "--chats") {
            value(n);
            options.chats = n;
        } else if (arg == "--media") {
            value(n);
            options.media = n;
        } else if (arg == "--size") {
            value(n);
            options.mediaSize = static_cast<std::int64_t>(n);
        } else if (arg == "--seed") {
            value(n);
            options.seed = n;
        } else if (arg == "--business-chats") {
            value(n);
            options.businessChats = n;
        } else if (arg == "--business-media") {
            value(n);
            options.businessMedia = n;
        } else if (arg == "--thumbnails") {
            share(options.thumbnailShare);
        } else if (arg == "--unnamed") {
            share(options.unnamedShare);
        } else if (arg == "--missing") {
            share(options.missingShare);
        } else if (arg == "--legacy-contacts") {
            options.contactsGeneration = ContactsGeneration::legacy;
        } else if (arg == "--encrypted") {
            encrypted = true;
        } else if (arg == "--wal-only") {
            walOnly = true;
        } else if (arg == "--no-chat-storage") {
            chatStorage = false;
        } else if (arg == "--no-contacts") {
            contacts = false;
        } else {
            std::cerr << "dunmere-make-fixture: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }
    try {
        BackupPlan plan = randomBackup(options);
        // These switches belong to the plan and not to RandomOptions, so they are applied once the
        // random plan exists and before anything is written.
        plan.encrypted = encrypted;
        // The business app is optional; a null pointer takes its place when the plan has none, and
        // the loop skips it. Otherwise both apps get the same switches.
        for (AppPlan* app : {&plan.whatsapp, plan.business ? &*plan.business : nullptr}) {
            if (app) {
                app->walOnly = walOnly;
                app->chatStorage = chatStorage;
                app->contactsDB = contacts;
            }
        }
        // The path is the only output on stdout, so a calling script can capture it directly. An
        // exception from planning or writing goes to stderr instead and gives exit status 1.
        std::cout << writeBackup(plan, outDir).string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "dunmere-make-fixture: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
