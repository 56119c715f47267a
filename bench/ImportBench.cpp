// The index statements an import spends on each file and a check spends on each item, one commit per
// statement (as they run today) against the same statements grouped in one transaction per batch, to
// show what grouping the writer's and the verifier's index work would save.
#include "core/archive/ArchiveIndexStore.h"
#include "core/platform/TempDir.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using dunmere::ArchiveIndexStore;

// A fresh index with a handful of chats, in its own folder.
struct FreshIndex {
    // Must stay declared before index, whose initializer calls dir.path(): members are built in
    // declaration order.
    dunmere::platform::ScopedDirectory dir{dunmere::platform::makePrivateDirectory("dunmere-bench-")};
    std::unique_ptr<ArchiveIndexStore> index = std::make_unique<ArchiveIndexStore>(dir.path());

    // The destructor body runs before the members are destroyed, so the database closes while its
    // folder still exists.
    ~FreshIndex() { index.reset(); }

    static dunmere::ConversationRecord chat(std::int64_t n) {
        // The chats repeat every 50 files, so from the 51st file on the upsert meets a known row.
        // The suffix runs from 100 to 149, which keeps the numbers equally long: n = 53 gives
        // +4915100000103 and "Contact 3".
        const std::string phone = "+4915100000" + std::to_string(100 + n % 50);
        return {.id = phone,
                .kind = dunmere::ConversationKind::person,
                .jid = phone.substr(1) + "@s.whatsapp.net",
                .phoneNumber = phone,
                .displayName = "Contact " + std::to_string(n % 50),
                .folderName = "Contact " + std::to_string(n % 50) + " (" + phone + ")"};
    }
    // 64 hex digits that differ from the first one on, as content hashes do.
    static std::string hash(std::int64_t n) {
        // Adding 1 keeps n = 0 from giving all zeros, and unsigned products wrap without undefined
        // behaviour. Multiplying by an odd constant modulo 2^64 maps different inputs to different
        // words, so no two files share a hash; n = 0 starts with 9e3779b97f4a7c15.
        const auto x = static_cast<unsigned long long>(n + 1);
        char text[65];
        std::snprintf(text, sizeof text, "%016llx%016llx%016llx%016llx", x * 0x9E3779B97F4A7C15ULL,
                      x * 0xBF58476D1CE4E5B9ULL, x * 0x94D049BB133111EBULL, x);
        return text;
    }
};

// Commits every `batch` iterations; a batch of 1 leaves each statement to commit on its own.
class Batches {
public:
    // Holds a reference, so the database must outlive this object; the benchmarks put it in an
    // inner block that ends before the index goes.
    Batches(dunmere::SQLiteDatabase& db, std::int64_t batch) : m_db(db), m_batch(batch) {}
    // Commits an unfinished last batch: with a batch of 256 and 300 iterations, after() commits at
    // 256 and this commits the other 44, outside the timed loop.
    ~Batches() {
        if (m_open) {
            m_db.execute("COMMIT;");
        }
    }
    void before() {
        // IMMEDIATE takes the write lock here, not at the first write. With a batch of 1, m_open
        // stays false, so neither after() nor the destructor sends a COMMIT without a BEGIN.
        if (m_batch > 1 && !m_open) {
            m_db.execute("BEGIN IMMEDIATE;");
            m_open = true;
        }
    }
    void after() {
        // The short circuit matters: m_done rises just for iterations inside a transaction, so a
        // batch of 256 commits on the 256th, the 512th and so on.
        if (m_open && ++m_done % m_batch == 0) {
            m_db.execute("COMMIT;");
            m_open = false;
        }
    }

private:
    dunmere::SQLiteDatabase& m_db;
    std::int64_t m_batch;
    std::int64_t m_done = 0;
    bool m_open = false;
};

// A new file: the duplicate check, the chat, a free name, the pending row, its link, the finished row.
void BM_indexWritesOfNewFile(benchmark::State& state) {
    // The library may call this function several times with growing iteration counts. A new store
    // for each call lets n restart at 0 without the hashes of an earlier call turning new files
    // into duplicates.
    FreshIndex fresh;
    ArchiveIndexStore& index = *fresh.index;
    std::int64_t n = 0;
    {
        Batches batches(index.database(), state.range(0));
        for (auto _ : state) {
            batches.before();
            const auto chat = FreshIndex::chat(n);
            const std::string hash = FreshIndex::hash(n);
            const std::string source = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared::Message/Media/" +
                                       *chat.jid + "/" + hash.substr(0, 36) + ".jpg";
            const std::string path =
                "People/" + chat.folderName + "/2024/2024-06-10_photo_" + hash.substr(0, 8) + ".jpg";
            benchmark::DoNotOptimize(index.checkDuplicate(source, hash));
            benchmark::DoNotOptimize(index.existingFolderName(chat.id));
            index.upsertConversation(chat);
            benchmark::DoNotOptimize(index.archiveRelPathExists(path));
            // The insert comes first because the link and the finalizing call both need its id.
            // The row starts as pending and carries imported as the status to follow.
            const std::int64_t id = index.insertMediaItem({
                .sourceID = source,
                .sourcePath = source.substr(source.find("::") + 2),
                .contentHash = hash,
                .archiveRelPath = path,
                .fileName = path.substr(path.rfind('/') + 1),
                .fileExtension = "jpg",
                .mediaType = dunmere::MediaType::photo,
                .fileSize = 51200,
                .mediaDate = dunmere::timestampFromSeconds(1'718'000'000.0 + double(n)),
                .importDate = dunmere::currentTime(),
                .conversationID = chat.id,
                .conversationKind = chat.kind,
                .contactName = chat.displayName,
                .phoneNumber = chat.phoneNumber,
                .status = dunmere::ImportItemStatus::pending,
                .pendingStatus = dunmere::ImportItemStatus::imported,
            });
            index.addLink(id, chat.id, source, dunmere::timestampFromSeconds(1'718'000'000.0 + double(n)));
            index.finalizeMediaItem(id);
            batches.after();
            ++n;
        }
    }
    // Counts files, not statements: one item stands for the seven index calls above.
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_indexWritesOfNewFile)->ArgName("batch")->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// A file already archived: the duplicate check, the existing item, the chat, the (existing) link.
void BM_indexWritesOfDuplicate(benchmark::State& state) {
    FreshIndex fresh;
    ArchiveIndexStore& index = *fresh.index;
    constexpr std::int64_t kArchived = 20'000;
    // Filled before the timed loop and in one transaction, so that 20,000 rows do not cost a
    // commit for each statement.
    index.database().transaction([&] {
        for (std::int64_t n = 0; n < kArchived; ++n) {
            const auto chat = FreshIndex::chat(n);
            index.upsertConversation(chat);
            const std::int64_t id = index.insertMediaItem({.sourceID = "source-" + std::to_string(n),
                                                           .sourcePath = "Message/Media/" + std::to_string(n),
                                                           .contentHash = FreshIndex::hash(n),
                                                           .archiveRelPath = "People/x/" + std::to_string(n),
                                                           .fileName = std::to_string(n),
                                                           .fileExtension = "jpg",
                                                           .importDate = dunmere::currentTime(),
                                                           .conversationID = chat.id,
                                                           .conversationKind = chat.kind,
                                                           .status = dunmere::ImportItemStatus::imported});
            // Same item, chat, source and missing date as the timed addLink() passes later, so
            // that call meets a link that is already there.
            index.addLink(id, chat.id, "source-" + std::to_string(n), std::nullopt);
        }
    });
    std::int64_t n = 0;
    {
        Batches batches(index.database(), state.range(0));
        for (auto _ : state) {
            batches.before();
            // Wraps around so that a long run still asks for archived files: iteration 20,001 has
            // n = 20,000, which gives k = 0 and "source-0" again.
            const std::int64_t k = n % kArchived;
            const auto chat = FreshIndex::chat(k);
            const std::string source = "source-" + std::to_string(k);
            benchmark::DoNotOptimize(index.checkDuplicate(source, FreshIndex::hash(k)));
            const auto existing = index.mediaID(FreshIndex::hash(k));
            benchmark::DoNotOptimize(index.archiveRelPath(existing.value_or(0)));
            benchmark::DoNotOptimize(index.existingFolderName(chat.id));
            index.upsertConversation(chat);
            index.addLink(existing.value_or(0), chat.id, source, std::nullopt);
            batches.after();
            ++n;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_indexWritesOfDuplicate)->ArgName("batch")->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// The verifier's one statement per checked item.
void BM_setVerification(benchmark::State& state) {
    FreshIndex fresh;
    ArchiveIndexStore& index = *fresh.index;
    constexpr std::int64_t kArchived = 20'000;
    index.database().transaction([&] {
        for (std::int64_t n = 0; n < kArchived; ++n) {
            index.insertMediaItem({.sourceID = "source-" + std::to_string(n),
                                   .sourcePath = "Message/Media/" + std::to_string(n),
                                   .contentHash = FreshIndex::hash(n),
                                   .archiveRelPath = "People/x/" + std::to_string(n),
                                   .fileName = std::to_string(n),
                                   .fileExtension = "jpg",
                                   .importDate = dunmere::currentTime(),
                                   .conversationID = "unknown:unmapped",
                                   .status = dunmere::ImportItemStatus::imported});
        }
    });
    std::int64_t n = 0;
    {
        Batches batches(index.database(), state.range(0));
        for (auto _ : state) {
            batches.before();
            // Relies on the fresh index numbering its rows from 1 in insertion order, so the ids
            // run from 1 to 20,000 and then start over: n = 20,000 is back at id 1. An id outside
            // that range would measure an update that finds no row.
            index.setVerification(1 + n % kArchived, dunmere::VerifyStatus::ok, dunmere::currentTime());
            batches.after();
            ++n;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_setVerification)->ArgName("batch")->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
