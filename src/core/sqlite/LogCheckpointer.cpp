#include "core/sqlite/LogCheckpointer.h"

#include <sqlite3.h>
#include <system_error>

namespace dunmere {

LogCheckpointer::LogCheckpointer(sqlite3* writer, std::string path, int pages, int limit)
    : m_writer(writer), m_path(std::move(path)), m_pages(pages), m_limit(limit) {
    sqlite3_wal_hook(m_writer, &LogCheckpointer::committed, this);
}

LogCheckpointer::~LogCheckpointer() {
    sqlite3_wal_autocheckpoint(m_writer, m_limit);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int LogCheckpointer::committed(void* self, sqlite3* db, const char* name, int pages) {
    // Called after each commit, with the write lock given up.
    auto& checkpointer = *static_cast<LogCheckpointer*>(self);
    if (pages < checkpointer.m_requestedAt) {
        // The log started over.
        checkpointer.m_requestedAt = 0;
    }
    if (pages >= checkpointer.m_limit) {
        checkpointer.copyHere(db, name);
        checkpointer.m_requestedAt = 0;
    } else if (pages - checkpointer.m_requestedAt >= checkpointer.m_pages) {
        checkpointer.m_requestedAt = pages;
        checkpointer.request();
    }
    return SQLITE_OK;
}

void LogCheckpointer::copyHere(sqlite3* db, const char* name) {
    // What SQLite's own automatic checkpoint does; a failure is left for the next commit.
    if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_BUSY) {
        return;
    }
    // The copy aside holds the checkpoint lock. It is let finish (it has done most of the work), and
    // none is started after it, so that this copy runs now and the log starts over.
    {
        std::unique_lock lock(m_mutex);
        m_requested = false;
        m_idle.wait(lock, [&] { return !m_running; });
    }
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void LogCheckpointer::request() {
    {
        const std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Without a thread the writer's own checkpoint at the limit does the work.
            return;
        }
    }
    m_wake.notify_one();
}

void LogCheckpointer::run() {
    sqlite3* own = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(own);
        return;
    }
    // A connection finds its database in log mode, and opens the log, only once it has read from it.
    sqlite3_exec(own, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_requested || m_stopping; });
        if (m_stopping) {
            break;
        }
        m_requested = false;
        m_running = true;
        lock.unlock();
        // Copies what the writer has committed; it goes on writing meanwhile. A failure is left for
        // the next request, or for the writer's own checkpoint.
        sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        m_running = false;
        m_idle.notify_all();
    }
    lock.unlock();
    sqlite3_close(own);
}

} // namespace dunmere
