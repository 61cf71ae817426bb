// Any text through the real preparation path, AccessEngine::Prepare, over nwind.mdb's tables (loaded
// once): it is refused with a message, or prepared and run to the end (bounded work per input). Never
// a crash, a leak or a hang; never a write.
//
// An input with \x01 separators is a statement followed by saved queries named q0, q1, ...: the
// statement reads them like tables through the saved-query resolver (stacked, cyclic, with parameters),
// over two small tables of its own.
#include "dataaccess/AccessEngine.h"
#include "dataaccess/JetSql.h"
#include "dataaccess/JetSqlFunctions.h"
#include "dataaccess/SavedQueryResolver.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <QList>
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sqlite3.h>

namespace {

int steps = 0;
std::set<int> reached; // Access functions in statements that ran

AccessEngine& engine() {
    static AccessEngine* e = [] {
        const char* file = std::getenv("QW_FUZZ_DATABASE");
        auto* created = new AccessEngine(QString::fromUtf8(file ? file : QW_FUZZ_DATABASE), 30000);
        for (const QString& table : created->TableNames())
            created->LoadTable(table);
        // Bounded work per input: a cross join of the big tables must not look like a hang.
        sqlite3_progress_handler(
            created->Db(), 1000, [](void* n) { return ++*static_cast<int*>(n) > 5000 ? 1 : 0; }, &steps);
        return created;
    }();
    return *e;
}

void noteFunctions(const QString& text) {
    static const QRegularExpression call(QStringLiteral("([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\("));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const JetSql::FunctionInfo* f = JetSql::FindFunction(it.next().capturedView(1));
        if (f)
            reached.insert(JetSql::FunctionIndex(f));
    }
}

void report() {
    const int total = JetSql::FunctionCount();
    std::fprintf(stderr, "Access functions run by the inputs: %zu of %d\n", reached.size(), total);
    for (int i = 0; i < total; ++i)
        if (!reached.count(i))
            std::fprintf(stderr, "  not run: %s\n", JetSql::FunctionAt(i).name);
}

sqlite3* savedQueryDb() {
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

// The statement over saved queries: any failure must be an Exception with a message.
static void withSavedQueries(sqlite3* db, const QStringList& parts) {
    QList<SavedQuery> queries;
    for (qsizetype i = 1; i < parts.size() && i <= 8; ++i) {
        SavedQuery q;
        q.name = QStringLiteral("q%1").arg(i - 1);
        q.sql = parts[i];
        queries << q;
    }
    const bool ansi92 = parts.size() % 2 == 0;
    SavedQueryResolver resolver(
        db, SavedQueryResolver::Source{[](const QString& n) {
                                           return n.compare(QLatin1String("t"), Qt::CaseInsensitive) == 0 ||
                                                  n.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0;
                                       },
                                       [](const QStringList&) {},
                                       [&](const QString& n) -> const SavedQuery* {
                                           for (const SavedQuery& q : queries)
                                               if (q.name.compare(n, Qt::CaseInsensitive) == 0)
                                                   return &q;
                                           return nullptr;
                                       },
                                       [ansi92] { return ansi92; }});
    try {
        const JetSql::Translation t = JetSql::Translate(parts[0]);
        QStringList uses;
        const QByteArray sql = (resolver.WithClause(t.tables, uses) + t.sql).toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK && st) {
            QStringList names = t.parameters;
            QList<QPair<QString, QString>> declared = t.declared;
            resolver.AddParameters(uses, names, declared);
            SavedQueryResolver::BindParameters(st, names, declared,
                                               [](const QString&, const QString&) { return QVariant(1); });
            steps = 0;
            for (int rows = 0; rows < 1000 && sqlite3_step(st) == SQLITE_ROW; ++rows) {
            }
        }
        sqlite3_finalize(st);
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine();
    if (std::getenv("QW_FUZZ_REPORT"))
        std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (text.contains(QChar(1))) {
        static sqlite3* db = savedQueryDb();
        withSavedQueries(db, text.split(QChar(1)));
        return 0;
    }
    try {
        std::unique_ptr<SqlCursor> cursor = engine().Prepare(text);
        steps = 0;
        for (int rows = 0; rows < 1000 && cursor->Step(); ++rows) {
        }
        noteFunctions(text);
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            __builtin_trap();
    }
    return 0;
}
