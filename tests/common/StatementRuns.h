#pragma once

// Counts how often the engine starts running a SELECT whose SQL contains a marker, through
// SQLite's trace hook (one event each time a statement begins, i.e. per execution, not per row).

#include <QByteArray>
#include <cstring>
#include <sqlite3.h>

namespace qwtest {

class StatementRuns {
public:
    // With `outlivesDb`, the hook is left in place: the database is closed before this goes away.
    StatementRuns(sqlite3* db, QByteArray marker, bool outlivesDb = false)
        : db_(db), marker_(std::move(marker)), outlivesDb_(outlivesDb) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementRuns::onTrace, this);
    }
    ~StatementRuns() {
        if (!outlivesDb_)
            sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    }
    StatementRuns(const StatementRuns&) = delete;
    StatementRuns& operator=(const StatementRuns&) = delete;

    int Count() const { return count_; }

private:
    static int onTrace(unsigned, void* self, void* stmt, void*) {
        auto* runs = static_cast<StatementRuns*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && std::strncmp(sql, "SELECT", 6) == 0 && std::strstr(sql, runs->marker_.constData()))
            ++runs->count_;
        return 0;
    }

    sqlite3* db_;
    QByteArray marker_;
    bool outlivesDb_;
    int count_ = 0;
};

} // namespace qwtest
