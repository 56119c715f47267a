/*
 * Exercises the SQLite wrapper from opening a file to closing it: the choice between opening in
 * place and reading a private snapshot, bindings and reused statements, transaction and savepoint
 * guards, error texts, and copying the log into the database from elsewhere. The tests use real
 * files in a temporary folder, because much of the behaviour lies in the "-wal" and "-shm" files
 * beside the database. Closing the last connection normally copies the log back and removes it, so
 * the blocks around connections decide what is on disk for the next step.
 */
#include "core/sqlite/SQLiteDatabase.h"

#include "core/sqlite/Savepoint.h"
#include "core/sqlite/Transaction.h"
#include "support/ChildProcesses.h"
#include "support/TempDir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

// The table name is pasted into the statement unquoted, so callers pass plain names. The start
// value -1 tells "no row was delivered" apart from an empty table, which gives 0.
std::int64_t countRows(SQLiteDatabase& db, const std::string& table) {
    std::int64_t n = -1;
    db.query("SELECT count(*) FROM " + table + ";", [&](const SQLiteRow& r) { n = *r.int64(0); });
    return n;
}

// A database whose rows live only in its "-wal": the writer never checkpoints, and the two
// files are copied while it still holds them, so the copy has no "-shm".
fs::path makeWalOnlyCopy(const fs::path& dir) {
    const fs::path live = dir / "live.sqlite";
    // The writer must stay open until both files are copied: its closing would copy the log into
    // the database and delete it. It closes when the function returns, which no longer touches the
    // copy.
    SQLiteDatabase writer(live.string(), false);
    // Automatic checkpoints are off, so even the table definition stays in the log, and a reader
    // of the copy that ignores the log finds no table t.
    writer.execute("PRAGMA wal_autocheckpoint=0;");
    writer.execute("CREATE TABLE t(x INTEGER);");
    writer.run("INSERT INTO t(x) VALUES (?), (?), (?);", {1, 2, 3});
    const fs::path copyDir = dir / "copy";
    fs::create_directories(copyDir);
    fs::copy_file(live, copyDir / "Manifest.db");
    fs::copy_file(live.string() + "-wal", (copyDir / "Manifest.db").string() + "-wal");
    return copyDir / "Manifest.db";
}

} // namespace

TEST(SQLiteDatabaseTest, ReadWriteOpenCreatesWalDatabase) {
    test::TempDir tmp;
    // The flag is false for a connection that may write and create the file, and true for a
    // read-only one.
    SQLiteDatabase db((tmp / "new.sqlite").string(), false);
    std::string mode;
    db.query("PRAGMA journal_mode;", [&](const SQLiteRow& r) { mode = *r.string(0); });
    EXPECT_EQ(mode, "wal");
    EXPECT_EQ(db.userVersion(), 0);
    db.setUserVersion(5);
    EXPECT_EQ(db.userVersion(), 5);

    try {
        // SQLite creates a missing database file but not missing folders, so this open fails. The
        // error's subject is the plain path here.
        SQLiteDatabase bad((tmp / "no/such/dir/x.sqlite").string(), false);
        FAIL();
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.kind(), SQLiteError::Kind::openFailed);
        EXPECT_EQ(e.subject(), (tmp / "no/such/dir/x.sqlite").string());
    }
}

TEST(SQLiteDatabaseTest, ImmutableOpenHandlesSpacesAndNumberSigns) {
    test::TempDir tmp;
    // In a URI a bare "#" starts the fragment and would cut the file name short, so the name must
    // be escaped on its way to the immutable open.
    const fs::path file = tmp / "my dir #1" / "Manifest #2.db";
    fs::create_directories(file.parent_path());
    {
        SQLiteDatabase w(file.string(), false);
        w.execute("CREATE TABLE t(x); INSERT INTO t VALUES (7);");
        // An immutable connection ignores the log, so the row has to be in the main file before
        // the writer goes away.
        w.execute("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    SQLiteDatabase ro(file.string(), true);
    // With no log left to read there is no reason for a private copy.
    EXPECT_FALSE(ro.snapshotDir());
    EXPECT_EQ(countRows(ro, "t"), 1);
    EXPECT_THROW(ro.execute("INSERT INTO t VALUES (8);"), SQLiteError);
}

TEST(SQLiteDatabaseTest, ReadOnlyOpenOfMissingFileNamesTheURI) {
    test::TempDir tmp;
    try {
        SQLiteDatabase ro((tmp / "absent db.sqlite").string(), true);
        FAIL();
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.kind(), SQLiteError::Kind::openFailed);
        // The space shows up as %20 and the subject is the whole URI. The temporary folder's path
        // goes into the expected text unescaped, so the comparison relies on that path having no
        // characters that need escaping.
        EXPECT_EQ(e.subject(), "file://" + tmp.path().string() + "/absent%20db.sqlite?immutable=1");
        // rfind with position 0 is a test for the start of the text.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to open SQLite database at file://", 0), 0u);
    }
}

TEST(SQLiteDatabaseTest, WalWithoutShmIsReadThroughPrivateSnapshot) {
    test::TempDir tmp;
    const fs::path db = makeWalOnlyCopy(tmp.path());
    // These two checks guard the setup: with a "-shm" present or an empty log the open below would
    // take another route and the test would prove nothing.
    ASSERT_FALSE(fs::exists(db.string() + "-shm"));
    ASSERT_GT(fs::file_size(db.string() + "-wal"), 0u);

    SQLiteDatabase ro(db.string(), true);
    ASSERT_TRUE(ro.snapshotDir());
    const fs::path snap = *ro.snapshotDir();
    EXPECT_TRUE(snap.filename().string().starts_with("sqlite-snapshot-"));
    EXPECT_TRUE(fs::exists(snap / "Manifest.db"));
    // The three rows exist in the log alone, so seeing them proves that the snapshot took the log
    // along.
    EXPECT_EQ(countRows(ro, "t"), 3);
    // The connection goes on reporting the path it was given, not that of the snapshot.
    EXPECT_EQ(ro.path(), db.string());
    // The backup's own files are left as they were.
    EXPECT_FALSE(fs::exists(db.string() + "-shm"));
    ro.close();
    // The snapshot folder belongs to the connection and goes with its close; the second close then
    // has nothing to do and must not throw.
    EXPECT_FALSE(fs::exists(snap));
    ro.close();
}

TEST(SQLiteDatabaseTest, WalWithShmIsOpenedInPlace) {
    test::TempDir tmp;
    const fs::path file = tmp / "index.sqlite";
    // This connection stays open to the end, which keeps both the log and its "-shm" on disk.
    SQLiteDatabase writer(file.string(), false);
    writer.execute("PRAGMA wal_autocheckpoint=0;");
    writer.execute("CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    ASSERT_TRUE(fs::exists(file.string() + "-shm"));

    SQLiteDatabase ro(file.string(), true);
    EXPECT_FALSE(ro.snapshotDir());
    // The row has not been checkpointed, so a count of 1 means that the log is read in place.
    EXPECT_EQ(countRows(ro, "t"), 1);

    // This reader is opened before the second insert, so the count of 2 shows that it follows a
    // writer still at work.
    SQLiteDatabase live(file.string(), SQLiteDatabase::OpenMode::readOnlyLive);
    writer.execute("INSERT INTO t VALUES (2);");
    EXPECT_EQ(countRows(live, "t"), 2);
}

TEST(SQLiteDatabaseTest, NotADatabase) {
    test::TempDir tmp;
    test::writeFile(tmp / "junk.db", std::string(4096, 'x'));
    try {
        SQLiteDatabase ro((tmp / "junk.db").string(), true);
        FAIL();
    } catch (const SQLiteError& e) {
        // SQLite does not look at the header until it first reads the file, but the read-only
        // route still reports the fault as a failed open, with the plain path as subject.
        EXPECT_EQ(e.kind(), SQLiteError::Kind::openFailed);
        EXPECT_EQ(e.subject(), (tmp / "junk.db").string());
    }
    try {
        SQLiteDatabase rw((tmp / "junk.db").string(), false);
        FAIL();
    } catch (const SQLiteError& e) {
        // On the writable route the fault shows in the first statement that touches the file, the
        // switch to WAL, so the kind is a failed step and the subject is that statement.
        EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
        EXPECT_EQ(e.subject(), "PRAGMA journal_mode=WAL;");
    }
}

TEST(SQLiteDatabaseTest, BindingRowsAndTexts) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    db.execute("CREATE TABLE v(i INTEGER, d REAL, t TEXT, b BLOB, n);");
    // 1 << 40 is 1,099,511,627,776, beyond 32 bits, so a narrowing anywhere between binding and
    // reading would show.
    db.run("INSERT INTO v VALUES (?, ?, ?, ?, ?);",
           {std::int64_t{1} << 40, 1.5, "h\xC3\xA9", Blob{1, 2, 3}, nullptr});
    // The empty text and the empty blob are stored as values, while the empty optional is stored
    // as NULL.
    db.run("INSERT INTO v VALUES (?, ?, ?, ?, ?);", {0, 0.0, "", Blob{}, std::optional<std::string>{}});
    std::vector<std::string> seen;
    db.query("SELECT i, d, t, b, n FROM v ORDER BY rowid;", {}, [&](const SQLiteRow& r) {
        // An empty blob reads back as no blob although the column is not NULL, which gives "none"
        // beside "set" in the second row. Code that must tell the two apart has to ask isNull.
        seen.push_back(std::to_string(*r.int64(0)) + "|" + std::to_string(*r.doubleValue(1)) + "|" +
                       *r.string(2) + "|" + (r.blob(3) ? std::to_string(r.blob(3)->size()) : "none") + "|" +
                       (r.isNull(3) ? "null" : "set") + "|" + (r.isNull(4) ? "null" : "set"));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1099511627776|1.500000|h\xC3\xA9|3|set|null",
                                              "0|0.000000||none|set|null"}));
    EXPECT_EQ(db.lastInsertRowID(), 2);

    try {
        // Three values meet two placeholders, so binding the third fails. Indexes count from 1, as
        // in SQLite, and the kind is prepareFailed because no step was taken.
        db.run("INSERT INTO v(i, d) VALUES (?, ?);", {1, 2, 3});
        FAIL();
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.kind(), SQLiteError::Kind::prepareFailed);
        EXPECT_EQ(e.message(), "Bind failed at index 3");
        // The statement is for developers (subject), not for the message people read.
        EXPECT_EQ(std::string(e.what()), "Could not write to the database: Bind failed at index 3");
        EXPECT_EQ(e.subject(), "INSERT INTO v(i, d) VALUES (?, ?);");
    }
    // A row-returning statement through run succeeds and yields nothing.
    EXPECT_NO_THROW(db.run("SELECT * FROM v;"));
    EXPECT_THROW(db.run("SELEC nonsense"), SQLiteError);
    try {
        db.execute("INSERT INTO missing VALUES (1);");
        FAIL();
    } catch (const SQLiteError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not write to the database a.sqlite: no such table: missing");
    }
    const std::vector<std::pair<std::string, std::string>> activities{
        {"  select * from nowhere;", "Could not read the database a.sqlite: no such table: nowhere"},
        {"CREATE TABLE v(x);",
         "Could not change the tables of the database a.sqlite: table v already exists"},
        {"COMMIT;", "Could not save the changes to the database a.sqlite: cannot commit - no transaction is "
                    "active"},
        {"PRAGMA nonsense(", "Could not use the database a.sqlite: incomplete input"},
    };
    for (const auto& [sql, text] : activities) {
        try {
            db.execute(sql);
            // ADD_FAILURE records the miss and goes on to the next statement, where FAIL would
            // leave the test.
            ADD_FAILURE() << sql;
        } catch (const SQLiteError& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

TEST(SQLiteDatabaseTest, TransactionsCommitAndRollBack) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    db.execute("CREATE TABLE t(x);");
    // The value returned by the body passes through transaction once the commit is done.
    const int result = db.transaction([&] {
        db.run("INSERT INTO t VALUES (1);");
        return 42;
    });
    EXPECT_EQ(result, 42);
    // The body's exception arrives with its own type after the rollback, so row 2 is gone and the
    // count stays 1.
    EXPECT_THROW(db.transaction([&] {
        db.run("INSERT INTO t VALUES (2);");
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(countRows(db, "t"), 1);

    bool innerRan = false;
    // A transaction inside another is refused before its body runs, and the resulting error ends
    // the outer one as well. Savepoints are the way to nest.
    EXPECT_THROW(db.transaction([&] { db.transaction([&] { innerRan = true; }); }), SQLiteError);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(countRows(db, "t"), 1);
}

TEST(SQLiteDatabaseTest, TransactionGuardRollsBackUnlessCommitted) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    // SQLite ignores this setting inside a transaction, so it is made before the first guard opens
    // one.
    db.execute("PRAGMA foreign_keys=ON;");
    // The deferred reference is checked at commit instead of at the insert, which gives a commit
    // that can be made to fail at will.
    db.execute("CREATE TABLE t(x); CREATE TABLE p(id PRIMARY KEY);"
               "CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);");
    {
        Transaction dropped(db);
        db.run("INSERT INTO t VALUES (1);");
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(countRows(db, "t"), 0);

    // A transaction held across calls: the moved-to guard is the one that commits.
    std::optional<Transaction> held;
    held.emplace(db);
    db.run("INSERT INTO t VALUES (2);");
    // After the move the old guard must own nothing: destroying it through reset leaves the
    // transaction open, as the next check shows.
    Transaction moved = std::move(*held);
    held.reset();
    EXPECT_TRUE(db.inTransaction());
    moved.commit();
    EXPECT_FALSE(moved.isOpen());
    EXPECT_EQ(countRows(db, "t"), 1);

    // A commit that fails leaves the guard open; it still rolls back.
    {
        Transaction failing(db);
        db.run("INSERT INTO t VALUES (3);");
        // Table p is empty, so 7 refers to nothing. The insert is accepted and the fault waits for
        // the commit.
        db.run("INSERT INTO c VALUES (7);");
        // SQLite keeps the transaction open when a deferred check fails, so the guard must stay
        // open too, or its destructor would leave the connection inside a transaction.
        EXPECT_THROW(failing.commit(), SQLiteError);
        EXPECT_TRUE(failing.isOpen());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(countRows(db, "t"), 1);
    EXPECT_EQ(countRows(db, "c"), 0);
}

TEST(SQLiteDatabaseTest, SavepointUndoesItsOwnChangesUnlessReleased) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    db.execute("CREATE TABLE t(x);");
    {
        Transaction outer(db);
        db.run("INSERT INTO t VALUES (1);");
        {
            // This one is never released, so row 2 is undone at the end of its block while row 1,
            // written before it, stays.
            Savepoint undone(db, "entry");
            db.run("INSERT INTO t VALUES (2);");
        }
        {
            // The name is used again, which works because the earlier savepoint has already been
            // closed.
            Savepoint kept(db, "entry");
            db.run("INSERT INTO t VALUES (3);");
            kept.release();
        }
        // Neither undoing nor releasing a savepoint ended the outer transaction, which still has
        // to commit rows 1 and 3.
        EXPECT_TRUE(db.inTransaction());
        outer.commit();
    }
    std::vector<std::int64_t> values;
    db.query("SELECT x FROM t ORDER BY x;", [&](const SQLiteRow& r) { values.push_back(*r.int64(0)); });
    EXPECT_EQ(values, (std::vector<std::int64_t>{1, 3}));

    // Outside a transaction a savepoint is atomic on its own.
    {
        // A savepoint outside a transaction starts one, so undoing it must also end it, or the
        // connection would stay in a transaction after the block.
        Savepoint alone(db, "alone");
        db.run("INSERT INTO t VALUES (4);");
        EXPECT_TRUE(db.inTransaction());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(countRows(db, "t"), 2);

    // A savepoint name can't be bound like a value and goes into the statement as text, so a name
    // that is not a plain word, or is empty, is refused up front.
    EXPECT_THROW(Savepoint(db, "x; DROP TABLE t"), std::invalid_argument);
    EXPECT_THROW(Savepoint(db, ""), std::invalid_argument);
    EXPECT_EQ(countRows(db, "t"), 2);
}

TEST(SQLiteDatabaseTest, SchemaQueries) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    db.execute("CREATE TABLE media(id INTEGER, name TEXT); CREATE VIEW mv AS SELECT * FROM media;");
    EXPECT_EQ(db.tableColumns("media"), (std::set<std::string>{"id", "name"}));
    EXPECT_TRUE(db.tableColumns("nothing").empty());
    // The whole text is taken as one table name that matches nothing. The next check shows that
    // media still exists.
    EXPECT_TRUE(db.tableColumns("media); DROP TABLE media; --").empty());
    EXPECT_TRUE(db.tableExists("media"));
    // The name is compared case-sensitively, unlike table names in SQLite statements, and a view
    // does not count as a table.
    EXPECT_FALSE(db.tableExists("MEDIA"));
    EXPECT_FALSE(db.tableExists("mv"));
}

TEST(SQLiteDatabaseTest, ClosedDatabaseReadsEmptyAndRefusesWrites) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    db.execute("CREATE TABLE t(x);");
    db.close();
    // Reads on a closed connection give zero, empty or false instead of an error, so a caller
    // can't tell a closed database from an empty one by these results.
    EXPECT_EQ(db.userVersion(), 0);
    EXPECT_TRUE(db.tableColumns("t").empty());
    EXPECT_FALSE(db.tableExists("t"));
    EXPECT_EQ(db.lastInsertRowID(), 0);
    bool called = false;
    db.query("SELECT 1;", [&](const SQLiteRow&) { called = true; });
    EXPECT_FALSE(called);
    // The write calls differ from the reads here: execute, run and transaction each throw, so a
    // lost write can't pass unnoticed.
    for (auto write : std::vector<std::function<void()>>{[&] { db.execute("INSERT INTO t VALUES (1);"); },
                                                         [&] { db.run("INSERT INTO t VALUES (1);"); },
                                                         [&] { db.transaction([] {}); }}) {
        try {
            write();
            FAIL();
        } catch (const SQLiteError& e) {
            EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
            EXPECT_EQ(e.message(), "database is closed");
        }
    }
}

// Programs open a connection per use: one process's open can meet another's last close, which
// checkpoints and removes the log under an exclusive lock. The open must wait for it, not fail.
TEST(SQLiteDatabaseTest, ConnectionsOpenedAndClosedAtOnceByManyProcessesWaitForEachOther) {
    test::TempDir tmp;
    const std::string file = (tmp / "index.sqlite").string();
    {
        SQLiteDatabase db(file, false);
        db.execute("CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    }
    // Each of the 4 processes makes 30 rounds of two opens, 240 in all. The count of failed rounds
    // comes back as the exit status, and at most 30 fits its eight bits.
    for (const int status : test::runTogether(4, [&] {
             int failures = 0;
             for (int round = 0; round < 30; ++round) {
                 try {
                     SQLiteDatabase rw(file, false);
                     countRows(rw, "t");
                     // The second connection opens while the first is still held, and both close
                     // at the end of the round, which gives the other processes a possible last
                     // close to run into.
                     SQLiteDatabase live(file, SQLiteDatabase::OpenMode::readOnlyLive);
                     countRows(live, "t");
                 } catch (const SQLiteError&) {
                     ++failures;
                 }
             }
             return failures;
         })) {
        // The exit status has a meaning only for a process that ended by itself, so a crash is
        // sorted out first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that failed with a lock held elsewhere";
    }
}

TEST(SQLiteDatabaseTest, ReusedStatementsBehaveLikeFreshOnes) {
    test::TempDir tmp;
    SQLiteDatabase db((tmp / "a.sqlite").string(), false);
    // The unique column lets the second insert below fail in its step, after preparing and binding
    // have succeeded.
    db.execute("CREATE TABLE t(x INTEGER UNIQUE, y);");
    const std::string insert = "INSERT INTO t(x, y) VALUES (?, ?);";
    db.run(insert, {1, "one"});
    // A failed step leaves the statement usable for the next call.
    EXPECT_THROW(db.run(insert, {1, "again"}), SQLiteError);
    // Values of an earlier use never carry over: a missing binding is NULL.
    db.run(insert, {2});
    std::vector<std::string> seen;
    const std::string select = "SELECT x, y FROM t WHERE x >= ? ORDER BY x;";
    // The inner query needs a statement of its own: binding the outer one again would reset it in
    // the middle of its rows. From x = 1 the inner query counts 2 rows, from x = 2 it counts 1.
    db.query(select, {0}, [&](const SQLiteRow& outer) {
        // The same text used again while its statement is still stepping.
        std::int64_t inner = 0;
        db.query(select, {*outer.int64(0)}, [&](const SQLiteRow&) { ++inner; });
        seen.push_back(std::to_string(*outer.int64(0)) + ":" + outer.string(1).value_or("null") + ":" +
                       std::to_string(inner));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1:one:2", "2:null:1"}));

    // A schema change between two uses of one text is picked up.
    const std::string all = "SELECT * FROM t WHERE x = ?;";
    std::vector<bool> hasThird;
    // The table has two columns here, so index 2 lies past the end and reads as no value.
    db.query(all, {1}, [&](const SQLiteRow& r) { hasThird.push_back(r.string(2).has_value()); });
    db.execute("ALTER TABLE t ADD COLUMN z DEFAULT 'zed';");
    // The kept statement was prepared for two columns and must now deliver three; the old row
    // shows the new column's default.
    db.query(all, {1}, [&](const SQLiteRow& r) { hasThird.push_back(r.string(2) == "zed"); });
    EXPECT_EQ(hasThird, (std::vector<bool>{false, true}));
    // A table can be dropped while statements on it are kept prepared.
    EXPECT_NO_THROW(db.execute("DROP TABLE t;"));
    db.close();
}

namespace {

// The error code form is used because the log may be absent when it is measured; that counts as
// size 0 instead of throwing.
std::uintmax_t sizeOrZero(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Rows of about 1 KB each, in transactions of ten: about three log pages a commit.
void writeRows(SQLiteDatabase& db, int transactions, const std::function<void()>& afterEach = {}) {
    // Numbers start at 0 on every call, so 100 transactions write x from 0 to 999, and a second
    // call repeats them. The table has no unique column, so repeats are accepted.
    for (int t = 0; t < transactions; ++t) {
        db.transaction([&] {
            for (int k = 0; k < 10; ++k) {
                db.run("INSERT INTO t(x, pad) VALUES (?, zeroblob(1000));", {t * 10 + k});
            }
        });
        // The callback runs after the commit, when the transaction's pages are already in the log.
        // An empty function would throw if called, hence the test.
        if (afterEach) {
            afterEach();
        }
    }
}

} // namespace

TEST(SQLiteDatabaseTest, ALogCopiedBackAsideIsCopiedWhileTheWriterGoesOnAndStillStartsOver) {
    test::TempDir tmp;
    const fs::path file = tmp / "aside.sqlite";
    const fs::path log = file.string() + "-wal";
    {
        // Copies aside only: the database file fills while the writer holds its connection and writes.
        SQLiteDatabase db(file.string(), false);
        db.execute("CREATE TABLE t(x INTEGER, pad BLOB);");
        // The second argument is a limit far beyond what 100 commits can log, so the writer's own
        // copying stays out of play and a growing database file must come from the copying aside.
        db.checkpointAside(20, 1 << 30);
        writeRows(db, 100);
        bool copied = false;
        // Copying aside runs at its own pace, so the test looks up to 500 times, 20 ms apart,
        // about ten seconds at most, and stops as soon as the size is reached.
        for (int wait = 0; wait < 500 && !copied; ++wait) {
            // The 100 transactions hold 1000 rows of 1000 bytes, so the file can't reach a million
            // bytes before most of the pages have been copied.
            copied = sizeOrZero(file) >= 1000 * 1000;
            if (!copied) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        EXPECT_TRUE(copied) << sizeOrZero(file);
        // The writer is still connected, so the log stays on disk even after its pages are copied.
        EXPECT_GT(sizeOrZero(log), 0u);
    }
    // Closing copied the rest and removed the log.
    EXPECT_FALSE(fs::exists(log));
    {
        // With the writer's own copy at the limit, the log starts over instead of growing with every
        // commit: 2,000 commits of about three pages each would make it 6,000 pages long. (Its own
        // copy is skipped while the one aside runs, so it may pass the limit a little.)
        SQLiteDatabase db(file.string(), false);
        db.checkpointAside(20, 100);
        std::uintmax_t largest = 0;
        // The log is measured after every commit, because its size at the end would not show how
        // far it had grown in between.
        writeRows(db, 2000, [&] { largest = std::max(largest, sizeOrZero(log)); });
        // A log frame is a 4096-byte page with a 24-byte header, so the bound is about 1000 pages:
        // well above the limit of 100, and well below the 6,000 of a log that never starts over.
        EXPECT_LT(largest, 1000u * (4096 + 24));
        // The first block left 1000 rows and this one adds 2000 times 10.
        EXPECT_EQ(countRows(db, "t"), 21000);
        // Once copying aside ends, this connection has the database to itself again.
        db.checkpointHere();
        std::string mode;
        // Leaving WAL mode needs exclusive access, so "delete" comes back only if no other
        // connection to the file is open any more.
        db.query("PRAGMA journal_mode=DELETE;", [&](const SQLiteRow& r) { mode = *r.string(0); });
        EXPECT_EQ(mode, "delete");
    }
    EXPECT_FALSE(fs::exists(log));
    // A fresh read-only open finds every row in the main file, now that there is no log to help.
    SQLiteDatabase reopened(file.string(), true);
    EXPECT_EQ(countRows(reopened, "t"), 21000);
}
