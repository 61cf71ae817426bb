// Any text through the translator: it either gives an error or SQL that SQLite accepts or
// refuses with an error of its own, and the SQL runs to the end on small tables.
#include "dataaccess/JetSql.h"

#include <cstddef>
#include <cstdint>
#include <sqlite3.h>

namespace {

int steps = 0;

sqlite3* openDb() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    JetSql::RegisterFunctions(db);
    sqlite3_exec(db,
                 "CREATE TABLE t (a INTEGER, b TEXT COLLATE JETTEXT, c REAL, d TEXT);"
                 "INSERT INTO t VALUES (1,'x',1.5,'1996-07-04 00:00:00'),(2,NULL,NULL,NULL);"
                 "CREATE TABLE u (a INTEGER, b TEXT COLLATE JETTEXT);INSERT INTO u VALUES (1,'X');",
                 nullptr, nullptr, nullptr);
    // Bounded work per input: a cross join of generated rows must not look like a hang.
    sqlite3_progress_handler(
        db, 1000, [](void* n) { return ++*static_cast<int*>(n) > 2000 ? 1 : 0; }, &steps);
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sqlite3* db = openDb();
    // Fields for * and DISTINCTROW, pivot values for crosstabs, domains for DLookup and the like.
    static JetSql::Catalog catalog(db);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    JetSql::Translation t;
    steps = 0;
    try {
        t = JetSql::Translate(text, &catalog);
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            __builtin_trap();
        return 0;
    }
    const QByteArray sql = t.sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK && st) {
        steps = 0;
        for (int rows = 0; rows < 1000 && sqlite3_step(st) == SQLITE_ROW; ++rows) {
        }
    }
    sqlite3_finalize(st);
    return 0;
}
