/*
 * Runs AcquisitionService's device queries against shell scripts that take the place of the
 * libimobiledevice tools, and checks the returned values and, where it matters, the commands that
 * were run. A FakeTools object holds the folder of scripts: a case first installs what idevice_id,
 * ideviceinfo and idevicepair should print, then queries a service that serviceFor points at that
 * folder, and may last read tools.log() for the calls made. Scripts must be installed before the
 * query, since a tool left out counts as missing. One case uses the tools installed on the machine
 * instead, and another parses text without running any.
 */
#include "core/device/AcquisitionService.h"
#include "core/model/TextUtil.h"
#include "support/FakeTools.h"

#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using namespace dunmere;
using Sighting = BackupPasswordWatch::Sighting;

namespace {

constexpr const char* kUDID = "00008030-001A2B3C4D5E802E";

AcquisitionService serviceFor(const test::FakeTools& tools, DeviceTimeouts timeouts = {}) {
    return AcquisitionService(
        AcquisitionService::Options{.toolFolder = tools.folder(), .timeouts = timeouts});
}

// An ideviceinfo that answers by the key (its last argument): each answer is shell code.
// Keys without an answer print nothing and exit 0, as the real tool does for an absent key.
void installInfo(test::FakeTools& tools, const std::map<std::string, std::string>& answers) {
    // The loop leaves the last argument in key, so WillEncrypt is answered the same way whatever
    // -q domain came before it. Only the log can show that the right domain was asked.
    std::string body = "for a; do key=$a; done\ncase \"$key\" in\n";
    for (const auto& [key, code] : answers) {
        body += key + ") " + code + " ;;\n";
    }
    // The closing exit 0 hides the status of the answer's last command, so a query fails only if
    // the answer itself exits or is killed.
    body += "esac\nexit 0";
    tools.install("ideviceinfo", body);
}

// The text is an argument to printf, not its format, so a percent sign or backslash in it is
// printed unchanged.
std::string says(std::string_view text) {
    return "printf '%s\\n' " + test::shellQuote(text);
}

void installDeviceList(test::FakeTools& tools, std::string_view printed) {
    tools.install("idevice_id", "printf '%s' " + test::shellQuote(printed));
}

} // namespace

TEST(DeviceList, IdsAreCutAtLineBreaksTrimmedAndFilteredToSafeNames) {
    test::FakeTools tools;
    // The first two ids lose their trailing blanks, tab and carriage return. The empty and blank
    // lines vanish, ../../etc is refused for its dots and slashes, and bad id for its inner space.
    // The second abc123 stays: the list keeps the printed order and does not remove duplicates.
    installDeviceList(tools, "00008030-001A2B3C4D5E802E  \r\nabc123\t\n\n  \n../../etc\nbad id\nabc123\n");
    EXPECT_EQ(serviceFor(tools).listDeviceIDs(),
              (std::vector<std::string>{"00008030-001A2B3C4D5E802E", "abc123", "abc123"}));
    EXPECT_EQ(tools.log(), std::vector<std::string>{"idevice_id -l"});
}

TEST(DeviceList, IdsLongerThan64CharactersAreNotDevices) {
    test::FakeTools tools;
    const std::string longest(64, 'a');
    // 64 characters is the longest name kept and 65 the first refused. The huge line is dropped
    // alone: abc, printed after it, is still found.
    installDeviceList(tools,
                      longest + "\n" + std::string(65, 'b') + "\n" + std::string(300'000, 'c') + "\nabc\n");
    EXPECT_EQ(serviceFor(tools).listDeviceIDs(), (std::vector<std::string>{longest, "abc"}));
}

TEST(DeviceList, AFailedListingWithOnlyAnErrorIsAnEmptyList) {
    test::FakeTools tools;
    tools.install("idevice_id", "echo 'ERROR: Unable to retrieve device list!' >&2; exit 255");
    EXPECT_TRUE(serviceFor(tools).listDeviceIDs().empty());
    EXPECT_TRUE(serviceFor(tools).listConnectedDevices().empty());
}

TEST(DeviceList, MissingOrSilentListingToolRaises) {
    test::FakeTools tools;
    // A missing tool raises, unlike one that ran and failed. The search list is given but empty,
    // so a copy of idevice_id installed on the machine can't be found and change the result.
    try {
        // Looked up beside a program in the tools folder, and nowhere else.
        AcquisitionService(AcquisitionService::Options{.executable = tools.folder() / "brimvale",
                                                       .searchFolders = std::vector<fs::path>{}})
            .listDeviceIDs();
        FAIL() << "no error";
    } catch (const AcquisitionError& error) {
        EXPECT_EQ(error.kind(), AcquisitionError::Kind::toolNotFound);
        EXPECT_EQ(error.toolName(), "idevice_id");
    }
    tools.install("idevice_id", "while :; do sleep 1; done");
    try {
        serviceFor(tools, {.listDeviceIDs = Seconds(0.1), .forcedStopGrace = Seconds(0.1)}).listDeviceIDs();
        FAIL() << "no error";
    } catch (const AcquisitionError& error) {
        EXPECT_EQ(error.kind(), AcquisitionError::Kind::commandTimedOut);
        EXPECT_EQ(error.toolName(), "idevice_id");
    }
}

TEST(DeviceList, TheRealToolsWithNoPhoneListNothingWithoutError) {
    // Default options look for the real tools, so this depends on the machine: it holds only while
    // no phone is connected.
    AcquisitionService service;
    if (!service.missingTools().empty()) {
        GTEST_SKIP() << "libimobiledevice tools are not installed";
    }
    std::vector<std::string> ids;
    ASSERT_NO_THROW(ids = service.listDeviceIDs());
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(service.listConnectedDevices().empty());
}

TEST(PairingStateParse, KeywordsDecideInTheirOrder) {
    // One answer can hold several keywords, so the order of the checks decides: success beats
    // denied in the second case, and denied beats trust dialog in the third. Letter case is
    // ignored in matching, but unknown keeps the answer's own letters and loses only the
    // surrounding white space.
    const std::vector<std::pair<std::string, PairingState>> cases{
        {"SUCCESS: Paired with device U\n", PairingState::trusted()},
        {"Denied... SuCcEsS", PairingState::trusted()},
        {"ERROR: Device U said that the user denied the trust dialog.\n", PairingState::denied()},
        {"ERROR: Could not validate with device U because a passcode is set. Please enter the passcode on "
         "the "
         "device and retry.\n",
         PairingState::locked()},
        {"device is LOCKED", PairingState::locked()},
        {"ERROR: Please accept the trust dialog on the screen of device U, then attempt to pair again.\n",
         PairingState::waitingForTrust()},
        {"answer the pairing dialog", PairingState::waitingForTrust()},
        {"No device found with udid U.\n", PairingState::notConnected()},
        {"ERROR: Device U not found!", PairingState::notConnected()},
        {"\n  ERROR: Something Else  \n", PairingState::unknown("ERROR: Something Else")},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(PairingState::parse(answer), expected) << answer;
    }
}

TEST(PairingStateQuery, EachAnswerOfThePairingToolOnEitherStream) {
    // In the scripts $2 is the device id, because the arguments are -u, the id and pair. The words
    // decide, not the exit status or the stream. In the last case stdout's Weird with its newline,
    // a joining newline and stderr's Answer give one empty line between the two words, and the
    // final newline is trimmed.
    const std::vector<std::pair<std::string, PairingState>> cases{
        {"echo \"SUCCESS: Paired with device $2\"", PairingState::trusted()},
        {"echo \"ERROR: Please accept the trust dialog on the screen of device $2, then attempt to pair "
         "again.\"; "
         "exit 1",
         PairingState::waitingForTrust()},
        {"echo \"ERROR: Device $2 said that the user denied the trust dialog.\" >&2; exit 1",
         PairingState::denied()},
        {"echo \"ERROR: Could not validate with device $2 because a passcode is set. Please enter the "
         "passcode "
         "on the device and retry.\"; exit 1",
         PairingState::locked()},
        {"echo \"No device found with udid $2.\" >&2; exit 1", PairingState::notConnected()},
        {"echo Weird; echo Answer >&2", PairingState::unknown("Weird\n\nAnswer")},
    };
    for (const auto& [body, expected] : cases) {
        test::FakeTools tools;
        tools.install("idevicepair", body);
        EXPECT_EQ(serviceFor(tools).pairingState(kUDID), expected) << body;
        EXPECT_EQ(tools.log(), std::vector<std::string>{std::string("idevicepair -u ") + kUDID + " pair"});
    }
}

TEST(PairingStateQuery, AMissingOrSilentToolIsUnknown) {
    test::FakeTools tools;
    // A missing tool and one that runs out of time give the same state. Unlike the listing, this
    // query raises no error for either.
    const auto silent = PairingState::unknown("idevicepair did not respond");
    EXPECT_EQ(serviceFor(tools).pairingState(kUDID), silent);
    tools.install("idevicepair", "while :; do sleep 1; done");
    EXPECT_EQ(
        serviceFor(tools, {.pairing = Seconds(0.1), .forcedStopGrace = Seconds(0.1)}).pairingState(kUDID),
        silent);
}

// A pairing tool that crashed gives its answer if it had one, else says that it crashed; a flood of
// output is kept only up to the cap and told in a cut message.
TEST(PairingStateQuery, ACrashIsNamedAndAFloodIsCut) {
    // Ten million characters exceed the cap on kept output, so the SUCCESS after them is lost and
    // the state is not trusted.
    const std::string flood = "head -c 10000000 /dev/zero | tr '\\0' x";
    // ulimit -c 0 keeps the shell from leaving a core file when it kills itself.
    const std::vector<std::pair<std::string, PairingState>> cases{
        {"ulimit -c 0; kill -SEGV $$",
         PairingState::unknown("idevicepair stopped by signal 11 (Segmentation fault)")},
        {"ulimit -c 0; echo \"SUCCESS: Paired with device $2\"; kill -SEGV $$", PairingState::trusted()},
        {flood + "; echo SUCCESS", PairingState::unknown(std::string(80, 'x'))},
    };
    for (const auto& [body, expected] : cases) {
        test::FakeTools tools;
        tools.install("idevicepair", body);
        const PairingState state = serviceFor(tools).pairingState(kUDID);
        EXPECT_EQ(state.kind, expected.kind) << body;
        // The flood's text runs on up to the cap, so only its start is compared; the crash message
        // is shorter than 80 characters and is compared whole. The 100 extra bytes below leave
        // room for the cut message.
        EXPECT_EQ(state.text.substr(0, 80), expected.text.substr(0, 80)) << body;
        EXPECT_LE(state.text.size(), text::kKeptOutputBytes + 100) << body;
    }
}

// Values become names on screen: a runaway answer is cut, never in the middle of a character.
TEST(ConnectedDevices, AnswersAreBoundedInLength) {
    test::FakeTools tools;
    installDeviceList(tools, std::string(kUDID) + "\n");
    // The name is 40,001 bytes: one for A and two for each of the 20,000 Ø. The single A shifts
    // the pairs by one, so an even limit falls inside a character.
    installInfo(tools,
                {{"DeviceName", "printf 'A'; i=0; while [ $i -lt 20000 ]; do printf 'Ø'; i=$((i+1)); done"},
                 {"ProductVersion", says("17.4.1")}});
    const auto devices = serviceFor(tools).listConnectedDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(
        devices[0].name, "A" + [] {
            std::string s;
            // Adds whole characters while they fit beside the A. With a limit of 10, s would stop
            // at 8 bytes, as 8 + 2 is over 9, and the name would be 9 bytes long.
            while (s.size() + 2 <= kMaxDeviceValueBytes - 1) {
                s += "Ø";
            }
            return s;
        }());
    EXPECT_EQ(devices[0].iosVersion, "17.4.1");
}

TEST(ConnectedDevices, DetailsAreReadFromEachQuery) {
    test::FakeTools tools;
    installDeviceList(tools, std::string(kUDID) + "\n");
    installInfo(tools, {{"DeviceName", says("Ana’s iPhone")},
                        {"ProductVersion", says("17.4.1")},
                        {"WillEncrypt", says("0")},
                        {"TotalDataCapacity", says("63933894656")},
                        {"TotalDataAvailable", says("20000000000")},
                        {"ProductType", says("iPhone14,5")}});
    const auto devices = serviceFor(tools).listConnectedDevices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& device = devices[0];
    EXPECT_EQ(device.udid, kUDID);
    EXPECT_EQ(device.name, "Ana’s iPhone");
    EXPECT_EQ(device.iosVersion, "17.4.1");
    EXPECT_EQ(device.backupPassword, BackupPassword::off);
    EXPECT_FALSE(device.backupPasswordRequired);
    EXPECT_EQ(device.capacityBytes, 63933894656);
    // Used space is derived from two answers: 63933894656 - 20000000000 = 43933894656.
    EXPECT_EQ(device.usedDataBytes, 43933894656);
    EXPECT_EQ(device.productType, "iPhone14,5");

    const std::string prefix = std::string("ideviceinfo -u ") + kUDID;
    // The order and full arguments are checked, because the fake ideviceinfo answers without
    // looking at the domain. RequiresEncrypt does not appear: with the password off, that question
    // is skipped.
    EXPECT_EQ(tools.log(), (std::vector<std::string>{
                               "idevice_id -l",
                               prefix + " -k DeviceName",
                               prefix + " -k ProductVersion",
                               prefix + " -q com.apple.mobile.backup -k WillEncrypt",
                               prefix + " -q com.apple.disk_usage -k TotalDataCapacity",
                               prefix + " -q com.apple.disk_usage -k TotalDataAvailable",
                               prefix + " -k ProductType",
                           }));
}

TEST(ConnectedDevices, OddCapacityFigures) {
    struct Case {
        std::string capacity, available;
        std::optional<std::int64_t> capacityBytes, usedBytes;
    };
    // A plus sign is accepted, but the whole text must be an integer that fits in 64 bits. Used
    // bytes need both figures, with available no larger than capacity: 1000 - 1000 gives 0, a real
    // value, while 1001 free of 1000 gives none and leaves the capacity as read.
    const std::vector<Case> cases{
        {"+1000", "400", 1000, 600},
        {"1000", "1000", 1000, 0},
        {"1000", "1001", 1000, std::nullopt},
        {"64 000", "1", std::nullopt, std::nullopt},
        {"6.4e10", "1", std::nullopt, std::nullopt},
        {"1000.0", "1", std::nullopt, std::nullopt},
        {"99999999999999999999", "1", std::nullopt, std::nullopt},
        {"1000", "lots", 1000, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        test::FakeTools tools;
        installDeviceList(tools, std::string(kUDID) + "\n");
        installInfo(tools,
                    {{"TotalDataCapacity", says(c.capacity)}, {"TotalDataAvailable", says(c.available)}});
        const auto devices = serviceFor(tools).listConnectedDevices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].capacityBytes, c.capacityBytes) << c.capacity << " / " << c.available;
        EXPECT_EQ(devices[0].usedDataBytes, c.usedBytes) << c.capacity << " / " << c.available;
    }
}

TEST(ConnectedDevices, AnUnansweringDeviceIsListedWithFallbacksAndNoErrorTextAsValues) {
    test::FakeTools tools;
    installDeviceList(tools, std::string(kUDID) + "\n");
    // The device vanished: every query prints the tool's error on stdout and exits 255; the name
    // query also hangs past its limit.
    tools.install("ideviceinfo", "for a; do key=$a; done\n"
                                 "if [ \"$key\" = DeviceName ]; then while :; do sleep 1; done; fi\n"
                                 "echo \"ERROR: Device $2 not found!\"; exit 255");
    // One query that times out neither stops the others nor drops the device from the list; only
    // its own value falls back.
    const auto devices = serviceFor(tools, {.deviceQuery = Seconds(0.2), .forcedStopGrace = Seconds(0.1)})
                             .listConnectedDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "iPhone");
    EXPECT_EQ(devices[0].iosVersion, "Unknown");
    EXPECT_EQ(devices[0].backupPassword, BackupPassword::unknown);
    EXPECT_FALSE(devices[0].backupPasswordRequired);
    EXPECT_EQ(devices[0].capacityBytes, std::nullopt);
    EXPECT_EQ(devices[0].usedDataBytes, std::nullopt);
    EXPECT_EQ(devices[0].productType, std::nullopt);
}

TEST(ConnectedDevices, BackupPasswordAndWhetherItIsRequired) {
    struct Case {
        std::string willEncrypt;
        std::optional<std::string> requiresEncrypt;
        BackupPassword password;
        bool required;
        bool askedRequired;
    };
    // RequiresEncrypt is asked unless the password is clearly off, which is why the third case is
    // not required although the tool would say true. An unclear answer such as maybe still leads
    // to the question, and no answer to it counts as not required.
    const std::vector<Case> cases{
        {"true", "true", BackupPassword::on, true, true},
        {"1", "0", BackupPassword::on, false, true},
        {"False", "true", BackupPassword::off, false, false},
        {"maybe", "1", BackupPassword::unknown, true, true},
        {"", std::nullopt, BackupPassword::unknown, false, true},
    };
    for (const auto& c : cases) {
        test::FakeTools tools;
        installDeviceList(tools, std::string(kUDID) + "\n");
        // The colon is the shell's empty command: it prints nothing and succeeds. That counts as
        // an answer, whereas a query that exits 255 leaves the product type unset.
        std::map<std::string, std::string> answers{{"WillEncrypt", says(c.willEncrypt)},
                                                   {"ProductType", ":"}};
        if (c.requiresEncrypt) {
            answers["RequiresEncrypt"] = says(*c.requiresEncrypt);
        }
        installInfo(tools, answers);
        const auto devices = serviceFor(tools).listConnectedDevices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].backupPassword, c.password) << c.willEncrypt;
        EXPECT_EQ(devices[0].backupPasswordRequired, c.required) << c.willEncrypt;
        // An empty answer stays an empty product type.
        EXPECT_EQ(devices[0].productType, "");
        const auto log = tools.log();
        const bool asked = std::any_of(log.begin(), log.end(),
                                       [](const std::string& l) { return l.ends_with("RequiresEncrypt"); });
        EXPECT_EQ(asked, c.askedRequired) << c.willEncrypt;
    }
}

TEST(BackupPasswordLook, SightingsFromTheListThePasswordAnswerAndThePairingState) {
    struct Case {
        std::string name;
        std::string list;
        std::optional<std::string> willEncrypt; // none: the query fails
        std::string pairing;
        Sighting expected;
        std::size_t toolRuns;
    };
    const std::string listed = std::string(kUDID) + "\n";
    // toolRuns shows how far the look went: 1 when the id is not listed, 2 when WillEncrypt is
    // clear, 3 when an unclear or failed answer leads on to the pairing tool. Pairing can then
    // explain the silence, but a trusted or odd answer explains nothing and the sighting stays
    // unknown.
    const std::vector<Case> cases{
        {"not listed", "other-device\n", "true", "echo SUCCESS", Sighting::away, 1},
        {"on", listed, "true", "echo SUCCESS", Sighting::on, 2},
        {"off", listed, "false", "echo SUCCESS", Sighting::off, 2},
        {"unclear and trusted", listed, "", "echo SUCCESS", Sighting::unknown, 3},
        {"no answer, trust dialog", listed, std::nullopt, "echo 'accept the trust dialog'",
         Sighting::needsTrust, 3},
        {"unclear, locked", listed, "?", "echo 'a passcode is set'", Sighting::locked, 3},
        {"unclear, denied", listed, "", "echo 'user denied'", Sighting::denied, 3},
        {"unclear, gone", listed, "", "echo 'No device found'", Sighting::away, 3},
        {"unclear, odd pairing", listed, "", "echo hmm", Sighting::unknown, 3},
    };
    for (const auto& c : cases) {
        test::FakeTools tools;
        installDeviceList(tools, c.list);
        if (c.willEncrypt) {
            installInfo(tools, {{"WillEncrypt", says(*c.willEncrypt)}});
        } else {
            tools.install("ideviceinfo", "echo \"ERROR: Device $2 not found!\"; exit 255");
        }
        tools.install("idevicepair", c.pairing);
        EXPECT_EQ(serviceFor(tools).lookForBackupPassword(kUDID), c.expected) << c.name;
        EXPECT_EQ(tools.log().size(), c.toolRuns) << c.name;
    }
}

TEST(BackupPasswordLook, AFailedListingIsAway) {
    test::FakeTools tools;
    // The folder holds no tools, so the listing itself fails. The look turns that into a sighting
    // instead of passing the error on.
    EXPECT_EQ(serviceFor(tools).lookForBackupPassword(kUDID), Sighting::away);
}
