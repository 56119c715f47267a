/*
 * Makes up the data the benchmarks read: an index filled with chats, media items, links, runs and
 * issues, or a manifest with a requested number of records. Only database rows and text lines are
 * written, no media files. Both builders get their chats from makeChats() and pick among them with
 * pickChat(), which relies on the unknown chat being last in the list. Each passes a single seeded
 * Random through all its steps, so adding, removing or moving one draw changes the data that
 * follows it and makes timings hard to compare with earlier ones.
 */
#include "SyntheticArchive.h"

#include "core/archive/ManifestLog.h"
#include "core/model/Models.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace dunmere::bench {
namespace {

// splitmix64: a tiny deterministic generator, so every run benchmarks the same archive.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        // The step is odd, so the state visits all 2^64 values before it repeats. The shifts and
        // multiplications below spread each change over the whole word; the state itself stays a
        // plain counter.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result can be 0 but never
    // reaches 1. Callers that scale it to an index or a date depend on that.
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
    // n must not be 0. The remainder favours small results slightly, which does not show at the
    // list sizes used here.
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }

private:
    std::uint64_t m_state;
};

// Neither list holds Maja or Lindqvist, so the name makeChats() gives to one person belongs to no
// other chat.
constexpr std::array kFirstNames{"Anna",  "Jonas", "Mia",  "Lukas", "Sofia", "Elias", "Lea",
                                 "Noah",  "Emma",  "Paul", "Clara", "Ben",   "Ida",   "Felix",
                                 "Marta", "Oskar", "Nina", "Tomas", "Hanna", "Erik"};
constexpr std::array kLastNames{"Berg",  "Novak", "Keller", "Moreau", "Silva",  "Horvat", "Jansen",
                                "Kowal", "Rossi", "Weber",  "Dahl",   "Brandt", "Costa",  "Ferreira",
                                "Meyer", "Nagy",  "Olsen",  "Peters", "Quinn",  "Richter"};
constexpr std::array kGroupWords{"Family", "Football", "Book club", "Neighbours", "Climbing",
                                 "Choir",  "Office",   "Holiday",   "Parents",    "Garden"};

// One row of the mix below. Rows are drawn evenly, so repeating a type raises its share: four
// photo rows out of nine make about 44% photos. meanSize is in bytes.
struct TypeShape {
    MediaType type;
    const char* extension;
    const char* folder;
    std::int64_t meanSize;
};
// Roughly the mix of a real chat archive: mostly photos, then voice notes, videos, stickers, documents.
constexpr std::array kTypes{
    TypeShape{MediaType::photo, "jpg", "Photos", 180'000},
    TypeShape{MediaType::photo, "jpg", "Photos", 220'000},
    TypeShape{MediaType::photo, "jpg", "Photos", 150'000},
    TypeShape{MediaType::photo, "heic", "Photos", 400'000},
    TypeShape{MediaType::audio, "opus", "Audio", 40'000},
    TypeShape{MediaType::audio, "opus", "Audio", 25'000},
    TypeShape{MediaType::video, "mp4", "Videos", 8'000'000},
    TypeShape{MediaType::sticker, "webp", "Stickers", 30'000},
    TypeShape{MediaType::document, "pdf", "Documents", 600'000},
};

struct Chat {
    ConversationRecord record;
};

std::string phoneFor(std::int64_t n) {
    char text[32];
    // 7919 shares no factor with 100,000,000, so numbers differ for every n below that; they serve
    // as chat ids and must not repeat. n = 5 gives 39595, padded to +4915100039595.
    std::snprintf(text, sizeof text, "+49151%08lld", static_cast<long long>(n * 7919 % 100'000'000));
    return text;
}

// Returns count + 1 chats: every fourth one a group, the others persons, and the unknown chat at
// the end.
std::vector<Chat> makeChats(std::int64_t count, Random& random) {
    std::vector<Chat> chats;
    for (std::int64_t k = 0; k < count; ++k) {
        Chat chat;
        ConversationRecord& r = chat.record;
        if (k % 4 == 3) {
            r.kind = ConversationKind::group;
            r.id = "1203630" + std::to_string(10'000'000'000LL + k) + "@g.us";
            r.jid = r.id;
            // There are just ten group words, so k is added to keep names and folders apart.
            r.displayName =
                std::string(kGroupWords[random.below(kGroupWords.size())]) + " " + std::to_string(k);
            r.folderName = "Groups/" + r.displayName;
        } else {
            r.kind = ConversationKind::person;
            r.phoneNumber = phoneFor(k);
            r.id = *r.phoneNumber;
            r.jid = r.phoneNumber->substr(1) + "@s.whatsapp.net";
            r.displayName = std::string(kFirstNames[random.below(kFirstNames.size())]) + " " +
                            kLastNames[random.below(kLastNames.size())];
            // 20 first and 20 last names make 400 pairs, which can repeat among the persons; the
            // phone number keeps their folders distinct.
            r.folderName = "People/" + r.displayName + " (" + *r.phoneNumber + ")";
        }
        chats.push_back(std::move(chat));
    }
    // The one person whose name the search benchmarks look for.
    if (count > 5) {
        // 5 % 4 is 1, so this chat is a person and has the phone number read below. Its low
        // position also gives it plenty of items, because pickChat() favours the front of the
        // list. Renaming it after the loop leaves the random draws of the other chats as they
        // were.
        ConversationRecord& r = chats[5].record;
        r.displayName = "Maja Lindqvist";
        r.folderName = "People/" + r.displayName + " (" + *r.phoneNumber + ")";
    }
    // Items whose chat could not be told, as every real archive has a few.
    Chat unknown;
    // Has neither jid nor phone number, which is why the path builders below need a fallback for
    // the jid.
    unknown.record.id = std::string(UnknownConversation::unmapped);
    unknown.record.kind = ConversationKind::unknown;
    unknown.record.displayName = "Unknown Contact";
    unknown.record.folderName = "Unknown Contact";
    // Must stay last: pickChat(), the unmapped status and the loops that leave this chat out all
    // find it by position.
    chats.push_back(std::move(unknown));
    return chats;
}

// A chat for an item: a few chats hold most of the media, as in a real archive.
std::size_t pickChat(std::size_t count, Random& random) {
    if (random.unit() < 0.01) {
        return count - 1; // the unknown chat
    }
    const double u = random.unit();
    // Squaring u pulls the choice to the front: with 201 chats, u = 0.5 gives 200 * 0.25 = 50, so
    // half of these picks fall on the first 50 chats. The cap at count - 2 keeps rounding from
    // reaching the unknown chat.
    return std::min(count - 2, std::size_t(double(count - 1) * u * u));
}

std::string hexOf(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    // Room for four words of 16 digits and the terminator. The zero padding fixes the length at
    // 64, so the substr() calls on a hash stay within it.
    char text[65];
    std::snprintf(text, sizeof text, "%016llx%016llx%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b), static_cast<unsigned long long>(c),
                  static_cast<unsigned long long>(d));
    return text;
}

std::string fileNameFor(double date, const TypeShape& shape, const std::string& hash) {
    const std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    // UTC, so the names do not depend on the time zone of the machine. The date 1,400,000,000
    // gives a name starting 2014-05-13_16-53-20.
    gmtime_r(&t, &tm);
    char text[96];
    // %.8s takes the first 8 hash digits, which tell apart files of the same second. The temporary
    // std::string gives %s a terminated text and lives until snprintf returns.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d_%s_%.8s.%s", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  std::string(toRaw(shape.type)).c_str(), hash.c_str(), shape.extension);
    return text;
}

} // namespace

SyntheticArchive::SyntheticArchive(const SyntheticArchiveOptions& options)
    : m_dir(platform::makePrivateDirectory("dunmere-bench-")) {
    m_index = std::make_unique<ArchiveIndexStore>(m_dir.path());
    Random random(20240610);
    const std::vector<Chat> chats = makeChats(options.conversations, random);
    // Counts each item for the chat it was first filed under, not for forwarded copies; the
    // typical chat is chosen from these counts.
    std::vector<std::int64_t> perChat(chats.size(), 0);
    const double firstDate = 1'400'000'000.0; // 2014
    // Ten years of 365 days end at 1,715,360,000, before importDate, so no item is dated after its
    // import.
    const double span = 10.0 * 365 * 86'400;
    const Timestamp importDate = timestampFromSeconds(1'718'000'000.0);
    const Timestamp verifiedAt = timestampFromSeconds(1'718'100'000.0);

    SQLiteDatabase& db = m_index->database();
    // One transaction for everything, since a commit for each statement would make the setup of a
    // large archive very slow.
    db.transaction([&] {
        for (const Chat& chat : chats) {
            m_index->upsertConversation(chat.record);
        }
        for (std::int64_t i = 0; i < options.items; ++i) {
            const std::size_t c = pickChat(chats.size(), random);
            const ConversationRecord& chat = chats[c].record;
            const TypeShape& shape = kTypes[random.below(kTypes.size())];
            const std::string hash = hexOf(random.next(), random.next(), random.next(), random.next());
            // About 2% of the items get no media date. Their date is drawn all the same, because
            // the file name needs one.
            const bool dated = random.unit() > 0.02;
            const double date = firstDate + random.unit() * span;
            const std::string name = fileNameFor(date, shape, hash);
            const std::string sourcePath = "Message/Media/" + chat.jid.value_or("unknown") + "/" +
                                           hash.substr(0, 1) + "/" + hash.substr(1, 1) + "/" +
                                           hash.substr(2, 36) + "." + shape.extension;
            // The size lies between half and one and a half times the mean: 40,000 gives 20,000 to
            // 59,999. Items of the last chat, the unknown one, are marked unmapped.
            ArchiveIndexStore::NewMediaItem item{
                .sourceID = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared::" + sourcePath,
                .sourcePath = sourcePath,
                .contentHash = hash,
                .archiveRelPath = chat.folderName + "/" + shape.folder + "/" + name,
                .fileName = name,
                .fileExtension = shape.extension,
                .mediaType = shape.type,
                .fileSize = shape.meanSize / 2 + std::int64_t(random.below(std::size_t(shape.meanSize))),
                .mediaDate = dated ? std::optional(timestampFromSeconds(date)) : std::nullopt,
                .importDate = importDate,
                .conversationID = chat.id,
                .conversationKind = chat.kind,
                .contactName =
                    chat.kind == ConversationKind::person ? std::optional(chat.displayName) : std::nullopt,
                .phoneNumber = chat.phoneNumber,
                .groupName =
                    chat.kind == ConversationKind::group ? std::optional(chat.displayName) : std::nullopt,
                .status = c + 1 == chats.size() ? ImportItemStatus::unmapped : ImportItemStatus::imported,
            };
            const std::int64_t id = m_index->insertMediaItem(item);
            m_index->addLink(id, chat.id, item.sourceID, item.mediaDate);
            ++perChat[c];
            if (random.unit() < options.forwardedShare) {
                // A forwarded item is one row with a second link, which has no source id. The draw
                // can also hit the item's own chat.
                const std::size_t other = pickChat(chats.size(), random);
                m_index->addLink(id, chats[other].record.id, std::nullopt, item.mediaDate);
            }
            // Most files have been checked; a handful failed.
            const double v = random.unit();
            // Out of 100,000 items about 85,000 become ok and 100 missing; the other 14.9% stay
            // without a check result.
            if (v < 0.85) {
                m_index->setVerification(id, VerifyStatus::ok, verifiedAt);
            } else if (v < 0.851) {
                m_index->setVerification(id, VerifyStatus::missing, verifiedAt);
            }
        }
        for (std::int64_t r = 0; r < options.runs; ++r) {
            const double start = 1'700'000'000.0 + double(r) * 86'400.0 * 7;
            // The new and skipped counts add up to totalScanned: 100,000 items in 20 runs give
            // 5,000 new and 95,000 skipped for each. With no runs the loop body is not entered, so
            // nothing divides by zero.
            ImportRunSummary run{
                .id = "run-" + std::to_string(r),
                .startedAt = timestampFromSeconds(start),
                .finishedAt = timestampFromSeconds(start + 600),
                .deviceUDID = "00008110-001A2B3C4D5E6F70",
                .deviceName = "Maja's iPhone",
                .totalScanned = options.items,
                .newlyImported = options.items / options.runs,
                .duplicatesSkipped = options.items - options.items / options.runs,
                .errorCount = options.issues / std::max<std::int64_t>(1, options.runs),
                .status = RunStatus::completedWithErrors,
            };
            m_index->saveImportRun(run);
        }
        for (std::int64_t n = 0; n < options.issues; ++n) {
            // Cycles through the known chats; the - 1 leaves out the unknown one.
            const ConversationRecord& chat = chats[std::size_t(n) % (chats.size() - 1)].record;
            const std::string path = "Message/Media/" + chat.jid.value_or("x") + "/4/2/" +
                                     hexOf(std::uint64_t(n), 1, 2, 3).substr(0, 36) + ".jpg";
            // Three message forms in turn, with paths, folder names, phone numbers or contact
            // names in them, so the diagnostics have personal text to scrub.
            const std::string reason = n % 3 == 0 ? "Could not copy \"" + path + "\" to \"" +
                                                        chat.folderName + "\": No space left on device"
                                       : n % 3 == 1
                                           ? "The stored copy of " + path + " is missing from the backup."
                                           : "Could not read " + path + " (error 5) for " + chat.displayName;
            // Deals the issues out to the runs in turn: with 20 runs, issue 21 goes to run-1. The
            // max avoids a remainder by zero when there are no runs.
            m_index->recordIssue("run-" + std::to_string(n % std::max<std::int64_t>(1, options.runs)), path,
                                 reason);
        }
    });
    m_items = options.items;

    // The chat nearest the average size, for a filtered page that is neither tiny nor the whole archive.
    const double average = double(options.items) / double(chats.size());
    std::size_t best = 0;
    // Stops before the unknown chat, though its items count in the average. On a tie the earlier
    // chat stays, because the comparison is strict.
    for (std::size_t c = 0; c + 1 < chats.size(); ++c) {
        if (std::abs(double(perChat[c]) - average) < std::abs(double(perChat[best]) - average)) {
            best = c;
        }
    }
    m_typicalConversation = chats[best].record.id;
}

// Writes exactly the requested number of lines from 203 upwards: a start, 201 chats, the items
// with their links, and an end. A smaller request still gives 203.
void writeSyntheticManifest(const std::filesystem::path& root, std::int64_t records) {
    const std::filesystem::path folder = root / std::string(ManifestLog::directoryName);
    std::filesystem::create_directories(folder);
    const std::string runID = "6F1C2B9E-0D3A-4C55-9E21-3B7A8C0D1E2F";
    std::ofstream out(folder / (runID + std::string(ManifestLog::fileExtension)), std::ios::binary);
    Random random(7);
    const std::vector<Chat> chats = makeChats(200, random);

    ManifestRecord start(ManifestRecord::Kind::run);
    start.runID = runID;
    start.startedAt = timestampFromSeconds(1'718'000'000.25);
    out << start.jsonLine() << '\n';
    std::int64_t written = 1;
    for (const Chat& chat : chats) {
        out << ManifestLog::conversation(chat.record).jsonLine() << '\n';
        ++written;
    }
    // The + 1 holds back one line for the closing run record.
    while (written + 1 < records) {
        const ConversationRecord& chat = chats[pickChat(chats.size(), random)].record;
        const TypeShape& shape = kTypes[random.below(kTypes.size())];
        const std::string hash = hexOf(random.next(), random.next(), random.next(), random.next());
        const double date = 1'400'000'000.0 + random.unit() * 3.0e8;
        const std::string name = fileNameFor(date, shape, hash);
        const std::string sourcePath = "Message/Media/" + chat.jid.value_or("unknown") + "/" +
                                       hash.substr(0, 1) + "/" + hash.substr(1, 1) + "/" +
                                       hash.substr(2, 36) + "." + shape.extension;
        ManifestRecord item(ManifestRecord::Kind::item);
        item.runID = runID;
        item.sourceID = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared::" + sourcePath;
        item.sourcePath = sourcePath;
        item.contentHash = hash;
        item.archiveRelPath = chat.folderName + "/" + shape.folder + "/" + name;
        item.fileName = name;
        item.fileExtension = shape.extension;
        item.mediaType = std::string(toRaw(shape.type));
        item.fileSize = shape.meanSize;
        item.mediaDate = timestampFromSeconds(date);
        item.importDate = timestampFromSeconds(1'718'000'100.5);
        item.conversationID = chat.id;
        item.contactName =
            chat.kind == ConversationKind::person ? std::optional(chat.displayName) : std::nullopt;
        item.status = "imported";
        item.mappingSource = "message";
        item.sourceApp = "whatsapp";
        out << item.jsonLine() << '\n';
        ++written;
        // Checked again because the item took a line. With 100,000 records, 99,797 lines are left
        // for items and links, an odd number, so the last item goes without a link.
        if (written + 1 < records) {
            ManifestRecord link(ManifestRecord::Kind::link);
            link.runID = runID;
            link.contentHash = hash;
            link.archiveRelPath = item.archiveRelPath;
            link.conversationID = chat.id;
            link.sourceID = item.sourceID;
            link.mediaDate = item.mediaDate;
            out << link.jsonLine() << '\n';
            ++written;
        }
    }
    // A second record of the same kind and run id closes the run; it repeats the start time and
    // adds the finish, the status and the counts.
    ManifestRecord end(ManifestRecord::Kind::run);
    end.runID = runID;
    end.startedAt = start.startedAt;
    end.finishedAt = timestampFromSeconds(1'718'000'900.75);
    end.runStatus = "completed";
    end.newlyImported = (records - 2 - std::int64_t(chats.size())) / 2;
    end.duplicatesSkipped = 0;
    end.errorCount = 0;
    out << end.jsonLine() << '\n';
    // The stream buffers, so a full disk may not show until the flush. A file that failed to open
    // is caught here too, since its stream stays in the failed state through every write.
    out.flush();
    if (!out) {
        throw std::runtime_error("Could not write the benchmark manifest in " + folder.string());
    }
}

} // namespace dunmere::bench
