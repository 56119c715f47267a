/*
 * Checks the text form of manifest records and the log that stores them, one JSON object per line
 * and one file per run. The record tests need no disk: they compare lines with literal text or
 * with the JSON library's output, or decode them again. The log tests each work in a temporary
 * folder of their own, write through the log or place raw files there, and then check the result
 * with a whole-folder read or the file's text. Because records compare by value, an expected list
 * can be rebuilt with the same small helpers that made the input. Cut-off writes are provoked in a
 * child process, which reports back through its exit status and the file it leaves behind.
 */
#include "core/archive/ManifestLog.h"

#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;
using Kind = ManifestRecord::Kind;

namespace {

Timestamp at(double seconds) {
    return timestampFromSeconds(seconds);
}

// Sets just the two fields a run has when it opens. The rest stay unset, so a record read back
// equals this one only if decoding adds nothing.
ManifestRecord openingRun(const std::string& runID, double startedAt) {
    ManifestRecord r(Kind::run);
    r.runID = runID;
    r.startedAt = at(startedAt);
    return r;
}

// Derives the source ID from the path, so link("x") carries "d::x" and records with different
// paths never compare equal.
ManifestRecord link(const std::string& path) {
    ManifestRecord r(Kind::link);
    r.conversationID = "+1";
    r.sourceID = "d::" + path;
    r.archiveRelPath = path;
    return r;
}

// Builds the location by hand, so the log's own url() can be checked against it. Run "R" lives in
// .archive-manifest/R.jsonl.
fs::path manifestFile(const test::TempDir& tmp, const std::string& runID) {
    return tmp / ".archive-manifest" / (runID + ".jsonl");
}

} // namespace

TEST(ManifestRecordTest, LinesAreCompactSortedAndLeaveSlashesAlone) {
    // Unset fields leave no key behind, and a whole number of seconds keeps its ".0", so 100 is
    // written as 100.0.
    EXPECT_EQ(ManifestRecord(Kind::item).jsonLine(), R"({"type":"item"})");
    EXPECT_EQ(openingRun("R1", 100).jsonLine(), R"({"runID":"R1","startedAt":100.0,"type":"run"})");

    auto closing = openingRun("R1", 100.5);
    closing.finishedAt = at(200.25);
    closing.runStatus = "completed";
    closing.newlyImported = 3;
    closing.duplicatesSkipped = 2;
    // A zero that was set is still written. Only an unset field is left out, so "no errors" and
    // "not known" stay apart.
    closing.errorCount = 0;
    EXPECT_EQ(closing.jsonLine(),
              R"({"duplicatesSkipped":2,"errorCount":0,"finishedAt":200.25,"newlyImported":3,)"
              R"("runID":"R1","runStatus":"completed","startedAt":100.5,"type":"run"})");

    auto item = link("People/Ann (+1)/2024/IMG \"1\".jpg");
    item.displayName = "Zoë\t";
    // The name set above holds a real tab, while the raw literal below holds a backslash and a
    // "t", which is the escape expected in the line. The quotes are escaped too, but the slashes
    // and the "ë" pass through unchanged.
    EXPECT_EQ(item.jsonLine(),
              R"({"archiveRelPath":"People/Ann (+1)/2024/IMG \"1\".jpg","conversationID":"+1",)"
              R"("displayName":"Zoë\t","sourceID":"d::People/Ann (+1)/2024/IMG \"1\".jpg",)"
              R"("type":"link"})");

    // Text from a backup that is not valid UTF-8 is repaired, never a failure after the file was archived.
    ManifestRecord bad(Kind::conversation);
    // The byte 0xFF cannot occur in UTF-8. It is expected to come out as the three bytes EF BF BD,
    // the replacement character, with the text on both sides kept.
    bad.displayName = std::string("Bad \xff name");
    const auto line = bad.jsonLine();
    EXPECT_EQ(line, "{\"displayName\":\"Bad \xEF\xBF\xBD name\",\"type\":\"conversation\"}");

    EXPECT_EQ(ManifestLog::issue("R1", "Message/Media/a.jpg", "gone", at(300.5), "+1").jsonLine(),
              R"({"conversationID":"+1","reason":"gone","runID":"R1","sourcePath":"Message/Media/a.jpg",)"
              R"("time":300.5,"type":"issue"})");
    // Without the last argument the conversationID key is missing altogether, rather than null or
    // empty.
    EXPECT_EQ(ManifestLog::issue("R1", "a.jpg", "failed", at(1)).jsonLine(),
              R"({"reason":"failed","runID":"R1","sourcePath":"a.jpg","time":1.0,"type":"issue"})");
}

TEST(ManifestRecordTest, LinesMatchWhatTheJSONLibraryWritesForAnyText) {
    // The line is written directly; it must be byte for byte the compact object the JSON library
    // makes of the same fields, for any text a backup may hold and any number.
    const auto reference = [](const ManifestRecord& r) {
        // The library's default object keeps its keys sorted, so the order of the assignments
        // below has no effect on the result.
        nlohmann::json j = nlohmann::json::object();
        j["type"] = r.type == Kind::item ? "item" : "conversation";
        // An empty string is still a value: it writes the key with "", and only an unset optional
        // writes nothing.
        const auto text = [&](const char* key, const std::optional<std::string>& v) {
            if (v) {
                j[key] = *v;
            }
        };
        text("runID", r.runID);
        text("displayName", r.displayName);
        text("sourcePath", r.sourcePath);
        // The reference knows only the fields that the loop below fills in. A field added to the
        // loop must be added here too, or the two lines will differ.
        if (r.fileSize) {
            j["fileSize"] = *r.fileSize;
        }
        if (r.mediaDate) {
            // Reads the seconds back from the stored timestamp instead of the original double, so
            // any rounding on the way into the timestamp is not mistaken for a formatting
            // difference.
            j["mediaDate"] = secondsSince1970(*r.mediaDate);
        }
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Two entries depend on how they are spelled. The one with a NUL passes its length, 6, since
    // the text would otherwise end at the NUL. The one split into "a\xBF" and "b" must stay split,
    // because "b" is a hex digit and would be taken into the escape.
    std::vector<std::string> texts = {"",
                                      "plain",
                                      "quote \" and \\ backslash",
                                      "tab\tnew\nline\r",
                                      std::string("nul\0in", 6),
                                      "\x01\x1f\x7f",
                                      "é € 😀",
                                      "\xC2\x80",
                                      "\xF4\x8F\xBF\xBF",
                                      "\xF4\x90\x80\x80",
                                      "\xED\xA0\x80",
                                      "\xED\x9F\xBF",
                                      "\xE0\x80\x80",
                                      "\xE0\xA0\x80",
                                      "\xC0\xAF",
                                      "\xC1\xBF",
                                      "\xF0\x80\x80\x80",
                                      "\xF0\x90\x80\x80",
                                      "\xF5\x80\x80\x80",
                                      "\x80",
                                      "a\xBF"
                                      "b",
                                      "end\xE2\x82",
                                      "end\xF0\x9F\x98",
                                      "\xE2\x28\xA1",
                                      "\xFF\xFE",
                                      "/slashes/stay/",
                                      "\xE2\x82\xAC\xE2"};
    // The fixed seed gives the same texts in every run, so a failing index can be reproduced. The
    // draws are reduced with % because the standard fixes the generator's sequence but not the
    // results of its distributions.
    std::mt19937 random(7);
    for (int n = 0; n < 3000; ++n) {
        std::string bytes(random() % 12, '\0');
        // Lengths run from 0 to 11. About a third of the bytes may take any value, and the rest
        // fall between 0x80 and 0xF7 (0x80 plus at most 0x77).
        for (char& c : bytes) {
            // Mostly bytes that start or continue multi-byte characters.
            c = static_cast<char>(random() % 3 == 0 ? random() % 256 : 0x80 + random() % 0x78);
        }
        texts.push_back(std::move(bytes));
    }
    // These cover negative values, a fraction with no finite decimal form, and magnitudes small
    // and large enough to call for an exponent.
    const std::vector<double> seconds = {0,
                                         -1,
                                         0.5,
                                         1e-7,
                                         123.456,
                                         1.0 / 3,
                                         1583597594,
                                         1583597594.123456,
                                         -62135596800.0,
                                         1.5e300,
                                         4102444800.999};
    const std::vector<std::int64_t> sizes = {0, -1, 4096, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()};
    // There are 27 fixed texts and 3000 random ones. As 7 shares no factor with 3027, stepping by
    // 7 uses each text exactly once as a source path, besides its one use as a display name. The
    // remainders by 3 and 4 vary which optional fields are set: at k = 12 the run ID, size and
    // date are all missing, and at k = 13 all are present.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        ManifestRecord r(k % 2 ? Kind::item : Kind::conversation);
        r.displayName = texts[k];
        r.sourcePath = texts[(k * 7) % texts.size()];
        if (k % 3 != 0) {
            r.runID = "R" + std::to_string(k);
        }
        if (k % 4 != 0) {
            r.fileSize = sizes[k % sizes.size()];
            // Adds between 0.000 and 0.999 seconds to vary the digits. On 1.5e300 the addition is
            // lost in rounding.
            r.mediaDate = at(seconds[k % seconds.size()] + double(random() % 1000) / 1000.0);
        }
        // Stops at the first mismatch, so one formatting error does not print thousands of
        // failures.
        ASSERT_EQ(r.jsonLine(), reference(r)) << "text " << k;
    }
}

TEST(ManifestRecordTest, EveryFieldRoundTripsExactly) {
    ManifestRecord r(Kind::item);
    r.runID = "R";
    // One third has no exact decimal form, so it survives only if enough digits are written to
    // restore the same timestamp.
    r.startedAt = at(1.0 / 3.0);
    r.finishedAt = at(1734567890.123456);
    r.runStatus = "completed_with_errors";
    r.newlyImported = 1;
    r.duplicatesSkipped = 2;
    r.errorCount = 3;
    r.conversationID = "g@g.us";
    r.conversationKind = "group";
    r.jid = "g@g.us";
    r.phoneNumber = "+1";
    r.displayName = "Family ✈";
    r.folderName = "Family";
    r.sourceID = "d::Media/a.jpg";
    r.sourcePath = "Media/a.jpg";
    r.contentHash = std::string(64, 'a');
    r.archiveRelPath = "Groups/Family/2024/a.jpg";
    r.fileName = "a.jpg";
    r.fileExtension = "jpg";
    r.mediaType = "photo";
    r.fileSize = 9007199254740993; // beyond a double's exact integers
    r.mediaDate = at(-1.5);
    r.importDate = at(1e9 + 0.000001);
    r.contactName = "Ann";
    r.groupName = "Family";
    r.status = "imported";
    r.mappingSource = "message";
    r.sourceApp = "business";
    r.reason = "Copy failed: \"x\"";
    r.time = at(1734567891.5);
    // Decoding returns an optional, so a line that fails to decode compares unequal to the record
    // and fails here as well.
    EXPECT_EQ(ManifestRecord::fromJSONLine(r.jsonLine()), r);
    // The same fields under another kind must also survive: decoding does not drop fields
    // according to the record's type.
    r.type = Kind::issue;
    EXPECT_EQ(ManifestRecord::fromJSONLine(r.jsonLine()), r);
}

TEST(ManifestRecordTest, DecodingSkipsBrokenLinesAndIgnoresUnknownKeys) {
    struct Case {
        const char* line;
        bool decodes;
    };
    // One field of the wrong type rejects the whole line instead of just that field. An unknown
    // key is ignored and null is accepted. An integer field takes 5.0, which is a whole number,
    // but not 5.5 or "5".
    const Case cases[] = {
        {R"({"type":"run"})", true},
        {R"({"type":"link","future":{"x":1}})", true},
        {R"({"type":"item","fileSize":5.0})", true},
        {R"({"type":"item","jid":null})", true},
        {R"({"type":"issue","runID":"R","sourcePath":"a.jpg","reason":"gone","time":5})", true},
        // A kind of a later build is skipped, as builds before the issue records skip those.
        {R"({"type":"folder"})", false},
        {R"({"type":"issue","time":"yesterday"})", false},
        {R"({"runID":"R"})", false},
        {R"({"type":"item","fileSize":"5"})", false},
        {R"({"type":"item","mediaDate":"2024-01-01"})", false},
        {R"({"type":"item","fileSize":5.5})", false},
        {R"({"type":"item","fileName":7})", false},
        {R"(["type","run"])", false},
        {R"({"type":"item","fileName":"a.j)", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManifestRecord::fromJSONLine(c.line).has_value(), c.decodes) << c.line;
    }
    // The table only shows that a line decodes. This checks the values: null leaves the field
    // unset, and 5.0 becomes the integer 5.
    EXPECT_EQ(ManifestRecord::fromJSONLine(R"({"type":"item","jid":null,"fileSize":5.0})"), [] {
        ManifestRecord r(Kind::item);
        r.fileSize = 5;
        return r;
    }());
}

TEST(ManifestLogTest, ConversationRecordCarriesTheChatButNotItsCount) {
    const auto r = ManifestLog::conversation({.id = "+1",
                                              .kind = ConversationKind::person,
                                              .jid = "1@s.whatsapp.net",
                                              .displayName = "Ann",
                                              .folderName = "Ann (+1)",
                                              .itemCount = 9});
    // The raw strings need the "j" delimiter because the folder name ends in a parenthesis
    // followed by a quote, which would close a plain raw string early.
    EXPECT_EQ(r.jsonLine(), R"j({"conversationID":"+1","conversationKind":"person","displayName":"Ann",)j"
                            R"j("folderName":"Ann (+1)","jid":"1@s.whatsapp.net","type":"conversation"})j");
}

TEST(ManifestLogTest, AppendsLinesAndFlushesEveryHundredRecords) {
    test::TempDir tmp;
    ManifestLog log(tmp.path(), "RUN-1");
    EXPECT_EQ(log.url(), manifestFile(tmp, "RUN-1"));
    EXPECT_TRUE(fs::is_regular_file(log.url()));
    for (int i = 1; i <= 99; ++i) {
        log.append(link("a/" + std::to_string(i)));
    }
    EXPECT_EQ(log.unsynced(), 99);
    log.append(link("a/100"));
    // The hundredth append triggers the flush itself and the count starts again from zero, so the
    // next flush comes at record 200.
    EXPECT_EQ(log.unsynced(), 0);
    for (int i = 101; i <= 199; ++i) {
        log.append(link("a/" + std::to_string(i)));
    }
    EXPECT_EQ(log.unsynced(), 99);
    log.append(link("a/200"));
    EXPECT_EQ(log.unsynced(), 0);
    // A group's records are flushed once, at its end, when a flush is due.
    for (int i = 1; i <= 150; ++i) {
        log.appendUnflushed(link("g/" + std::to_string(i)));
    }
    // Appending unflushed passes 100 without a flush; the count just keeps growing until the
    // caller asks.
    EXPECT_EQ(log.unsynced(), 150);
    log.flushIfDue();
    EXPECT_EQ(log.unsynced(), 0);
    log.appendUnflushed(link("g/151"));
    log.flushIfDue();
    // Asking with a single record pending does nothing, so calling this after a small group costs
    // no flush.
    EXPECT_EQ(log.unsynced(), 1);
    log.append(link("a/201"));
    log.close();
    log.close(); // a second close does nothing
    EXPECT_THROW(log.append(link("late")), ManifestLogError);

    const std::string text = test::readFile(log.url());
    // 200 single records, 151 from the group and one more make 352. The append refused after
    // closing must add no line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 352);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              R"({"archiveRelPath":"a/1","conversationID":"+1","sourceID":"d::a/1","type":"link"})"
              "\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ManifestLogTest, ReopeningARunAppendsAfterItsLines) {
    test::TempDir tmp;
    {
        // This log is never closed explicitly; its record must still be in the file once the
        // destructor has run.
        ManifestLog log(tmp.path(), "R");
        log.append(openingRun("R", 1));
    }
    {
        ManifestLog log(tmp.path(), "R");
        log.append(link("x"));
        log.close();
    }
    const auto all = ManifestLog::readAll(tmp.path());
    // Each file yields one list, so a single list shows that the second log continued the same
    // file.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (std::vector<ManifestRecord>{openingRun("R", 1), link("x")}));
}

TEST(ManifestLogTest, LineCutByACrashIsDroppedAndLaterRecordsSurvive) {
    test::TempDir tmp;
    {
        ManifestLog log(tmp.path(), "R");
        log.append(openingRun("R", 1));
        log.append(link("kept"));
    }
    const auto file = manifestFile(tmp, "R");
    const std::string whole = test::readFile(file);
    // Rewrites the file with a fragment that has no closing brace and no newline, as a crash in
    // the middle of a write would leave it.
    test::writeFile(file, whole + R"({"type":"link","archiveRelPath":"cut-h)");
    EXPECT_EQ(ManifestLog::readAll(tmp.path())[0],
              (std::vector<ManifestRecord>{openingRun("R", 1), link("kept")}));

    {
        // Opening the log again must keep the fragment apart from new output. Were "after" joined
        // to it, both would form one undecodable line and the new record would be lost.
        ManifestLog log(tmp.path(), "R");
        log.append(link("after"));
        log.append(link("after-2"));
    }
    EXPECT_EQ(
        ManifestLog::readAll(tmp.path())[0],
        (std::vector<ManifestRecord>{openingRun("R", 1), link("kept"), link("after"), link("after-2")}));
}

// In a child process, opens run "R" with its run record, lets the file grow only 12 bytes further while
// `cut` writes (as on a disk that fills), then lifts the limit and calls `after`. True when the cut write
// failed as a write failure and `after` answered true.
static bool writeCutShortThen(const test::TempDir& tmp, const std::function<void(ManifestLog&)>& cut,
                              const std::function<bool(ManifestLog&)>& after) {
    // The file size limit applies to a whole process, so it is set in a child and cannot affect
    // the other tests.
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored first because its default action would kill the child at the limit.
        // Ignored, it lets the write return an error that the log can report.
        ManifestLog log(tmp.path(), "R");
        log.append(openingRun("R", 1));
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered. The hard limit keeps its value, since an unprivileged
        // process could not raise it again afterwards. Twelve bytes end inside the first record,
        // after {"archiveRel in the case of a link.
        const rlimit full{.rlim_cur = rlim_t(fs::file_size(log.url()) + 12), .rlim_max = limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        bool failed = false;
        try {
            cut(log);
        } catch (const ManifestLogError& e) {
            failed = e.kind() == ManifestLogError::Kind::writeFailed;
        }
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool answered = after(log);
        // Closed by hand because _exit runs no destructors. That also keeps the child from
        // deleting the temporary folder, which the parent still has to read.
        log.close();
        ::_exit(failed && answered ? 0 : 3);
    }
    int status = 0;
    // A child that was killed by a signal counts as a failure, just like one that exits with 3.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ManifestLogTest, AWriteTheDiskCutShortNeverSpoilsTheNextRecord) {
    // The write stops part-way into the second record; the next append starts on a line of its own.
    test::TempDir tmp;
    ASSERT_TRUE(writeCutShortThen(
        tmp, [](ManifestLog& log) { log.append(link("cut")); },
        [](ManifestLog& log) {
            log.append(link("after"));
            return true;
        }));
    const std::string text = test::readFile(manifestFile(tmp, "R"));
    // The three line ends belong to the run record, the cut fragment and the record after it. With
    // only two, "after" would be stuck to the fragment.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(ManifestLog::readAll(tmp.path())[0],
              (std::vector<ManifestRecord>{openingRun("R", 1), link("after")}));
}

TEST(ManifestLogTest, ABlockOfLinesCountsEachRecordAndOneCutShortNeverSpoilsTheNext) {
    // A writer's group of records goes out in one write; the disk may stop it part-way.
    test::TempDir tmp;
    // Ends every record with its own newline, the last one included, so that whatever follows a
    // block starts on a fresh line.
    const auto block = [](std::initializer_list<const char*> paths) {
        std::string lines;
        for (const char* path : paths) {
            lines += link(path).jsonLine() + "\n";
        }
        return lines;
    };
    ASSERT_TRUE(writeCutShortThen(
        tmp,
        [&](ManifestLog& log) {
            log.appendLinesUnflushed(block({"cut-1", "cut-2"}), 2);
        },
        [&](ManifestLog& log) {
            log.appendLinesUnflushed(block({"after-1", "after-2", "after-3"}), 3);
            // One run record and three from the second block make 4. The two records of the failed
            // block must not be counted.
            const bool counted = log.unsynced() == 4; // the run record too
            // An empty block of zero records must be accepted and leave no trace in the records
            // read back below.
            log.appendLinesUnflushed("", 0);
            log.flush();
            return counted && log.unsynced() == 0;
        }));
    EXPECT_EQ(
        ManifestLog::readAll(tmp.path())[0],
        (std::vector<ManifestRecord>{openingRun("R", 1), link("after-1"), link("after-2"), link("after-3")}));
}

TEST(ManifestLogTest, ReadAllOrdersFilesByRunStartAndSkipsOtherFiles) {
    test::TempDir tmp;
    // The manifest folder does not exist yet. That means no records, not an error.
    EXPECT_TRUE(ManifestLog::readAll(tmp.path()).empty());

    const fs::path folder = tmp / ".archive-manifest";
    test::writeFile(folder / "notes.txt", "{\"type\":\"run\"}\n");
    test::writeFile(folder / "UPPER.JSONL", "{\"type\":\"run\"}\n");
    // Both files hold a valid run line, so only their names can be the reason they are skipped:
    // the extension must be .jsonl in lower case.
    EXPECT_TRUE(ManifestLog::readAll(tmp.path()).empty());

    // The doubled newline leaves an empty line between the records, which reading passes over.
    test::writeFile(folder / "late.jsonl",
                    openingRun("late", 200).jsonLine() + "\n\n" + link("l").jsonLine() + "\n");
    // The run record need not come first in its file, and the last line has no newline but is
    // complete, so it must still be read.
    test::writeFile(folder / "early.jsonl", link("before-run").jsonLine() + "\n" +
                                                openingRun("early", 100).jsonLine() + "\n" +
                                                openingRun("ignored", 1).jsonLine());
    test::writeFile(folder / "norun.jsonl", link("n").jsonLine() + "\n");
    test::writeFile(folder / "empty.jsonl", "");
    // A run record without a start time gives the file no place in the order, the same as having
    // no run record at all.
    test::writeFile(folder / "nostart.jsonl", "{\"type\":\"run\",\"runID\":\"x\"}\n");

    const auto all = ManifestLog::readAll(tmp.path());
    // An empty file still contributes an empty list, so all five .jsonl files are counted.
    ASSERT_EQ(all.size(), 5u);
    // The three files without a usable start come first, in listing order; then by start time.
    std::multiset<std::size_t> epochSizes{all[0].size(), all[1].size(), all[2].size()};
    // Compared as a multiset because a directory listing has no guaranteed order, so any of the
    // three may come first. Their sizes are 1, 0 and 1.
    EXPECT_EQ(epochSizes, (std::multiset<std::size_t>{0, 1, 1}));
    EXPECT_EQ(all[3], (std::vector<ManifestRecord>{link("before-run"), openingRun("early", 100),
                                                   openingRun("ignored", 1)}));
    EXPECT_EQ(all[4], (std::vector<ManifestRecord>{openingRun("late", 200), link("l")}));
}

TEST(ManifestLogTest, RunIDMustBeAPlainFileName) {
    test::TempDir tmp;
    for (const char* bad : {"", "..", "../escape", "a/b"}) {
        EXPECT_THROW(ManifestLog(tmp.path(), bad), std::invalid_argument) << bad;
    }
    // From inside the manifest folder, "../escape" would lead to this path one level up, so
    // nothing may have been created there.
    EXPECT_FALSE(fs::exists(tmp / "escape.jsonl"));
}

TEST(ManifestLogTest, UnreadableManifestFailsTheWholeRead) {
    test::TempDir tmp;
    // A directory with a matching name is taken for a manifest but cannot be read as a file.
    // Unlike a broken line, which is skipped, this must stop the read, or a whole run's records
    // would go missing unnoticed.
    fs::create_directories(tmp / ".archive-manifest" / "folder.jsonl");
    EXPECT_THROW(ManifestLog::readAll(tmp.path()), ManifestLogError);
}

TEST(ManifestLogTest, AManifestFolderThatCannotBeListedIsAnError) {
    test::TempDir tmp;
    // In the folder's place stands a file, which cannot be listed.
    test::writeFile(tmp / ".archive-manifest", "not a folder");
    // A missing folder reads as empty, but one that is present and cannot be listed must throw, so
    // that an unreadable archive is not taken for a new one.
    EXPECT_THROW(ManifestLog::readAll(tmp.path()), ManifestLogError);
}
