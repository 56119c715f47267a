#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace dunmere {

// Copies a writing connection's write-ahead log back into the database on a thread of its own, with a
// connection of its own, so the writer does not stop for the copy and its syncs. Only a checkpoint run
// between two of the writer's transactions lets the log start over from its beginning, so the writer
// still runs one itself once the log reaches `limit` pages; most of the log has been copied by then and
// only the rest is left to it. Replaces the writer's automatic checkpoints while installed.
class LogCheckpointer {
public:
    // `pages`: how many pages written to the log since the last copy start the next one.
    LogCheckpointer(sqlite3* writer, std::string path, int pages, int limit);
    // Stops the thread; the writer's automatic checkpoints come back at `limit` pages.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

private:
    static int committed(void* self, sqlite3* db, const char* name, int pages);
    // The writer's own copy, on its thread between two transactions.
    void copyHere(sqlite3* db, const char* name);
    void request();
    void run();

    sqlite3* m_writer;
    std::string m_path;
    int m_pages;
    int m_limit;
    // Log pages at the last copy asked for; touched on the writer's thread only.
    int m_requestedAt = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_requested = false;
    bool m_running = false;
    bool m_stopping = false;
    // Started at the first copy asked for: most connections never write that much.
    std::thread m_thread;
};

} // namespace dunmere
