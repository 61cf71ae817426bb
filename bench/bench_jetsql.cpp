// Translating a wide generated Access SELECT against SQLite's own preparation of the result, in
// the same run: the ratio translate/prepare should stay at most 1, and the time should grow
// linearly with the text (ratio 100 KB / 50 KB about 2).
#include "dataaccess/JetSql.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sqlite3.h>

namespace {

// Two hundred columns, matching the table that wideDb creates; col wraps every index into this
// range.
constexpr int kTableColumns = 200;

// Any index maps to an existing column by c % kTableColumns, e.g. col(203) names column 3, so
// references to i + 1, i + 2 and i + 3 near the end stay valid.
QString col(int c) {
    return QStringLiteral("[Quarterly Regional Revenue Column %1]").arg(c % kTableColumns);
}

// About 50 KB for scale 1: `columns` select items and `conditions` WHERE conditions.
QString wideSelect(int columns, int conditions) {
    QString sql = QStringLiteral("SELECT DISTINCT TOP 100 ");
    for (int i = 0; i < columns; ++i) {
        if (i)
            sql += QStringLiteral(", ");
        // Select items cycle through four shapes by i % 4, e.g. i = 5 gives the IIf item over
        // columns 5 and 6.
        switch (i % 4) {
        case 0:
            sql += QStringLiteral("[Regional Sales Figures].%1 AS [Quarterly Alias %2]").arg(col(i)).arg(i);
            break;
        case 1:
            // QString::arg fills every occurrence of the lowest remaining marker, so both %1
            // receive col(i), then %2 gets i and %3 gets col(i + 1).
            sql += QStringLiteral("IIf(%1 > %2, %1 & \" units\", Nz(%3, 0)) AS [Units Alias %2]")
                       .arg(col(i))
                       .arg(i)
                       .arg(col(i + 1));
            break;
        case 2:
            sql += QStringLiteral("(%1 + %2) * 1.5 / (%3 - -1) AS [Ratio Alias %2]")
                       .arg(col(i))
                       .arg(i)
                       .arg(col(i + 2));
            break;
        default:
            sql += QStringLiteral("Year(%1) & '-' & Left(UCase(%2), 3) AS [C%3]")
                       .arg(col(i))
                       .arg(col(i + 3))
                       .arg(i);
        }
    }
    sql += QStringLiteral(" FROM [Regional Sales Figures] WHERE ");
    for (int i = 0; i < conditions; ++i) {
        if (i)
            sql += i % 3 ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        switch (i % 5) {
        case 0:
            sql += QStringLiteral("%1 Like 'Ch%%%2'").arg(col(i)).arg(i);
            break;
        case 1:
            sql += QStringLiteral("(%1 Between #7/4/1996# And #12/31/1997 13:00#)").arg(col(i));
            break;
        case 2:
            sql += QStringLiteral("%1 In ('a', 'b', \"c%2\")").arg(col(i)).arg(i);
            break;
        case 3:
            sql += QStringLiteral("Not %1 Is Null").arg(col(i));
            break;
        default:
            sql += QStringLiteral("[Regional Sales Figures]!%1 <> %2.5").arg(col(i)).arg(i);
        }
    }
    // The two-argument arg fills %1 and %2 in one pass.
    sql += QStringLiteral(" ORDER BY %1 DESC, %2").arg(col(1), col(2));
    return sql;
}

sqlite3* wideDb() {
    sqlite3* db = nullptr;
    // The database lives in memory, so each call starts from an empty schema.
    sqlite3_open(":memory:", &db);
    // Functions are registered before the CREATE, whose columns name the JETTEXT collation.
    JetSql::RegisterFunctions(db);
    QString create = QStringLiteral("CREATE TABLE [Regional Sales Figures] (");
    for (int c = 0; c < kTableColumns; ++c)
        create += QStringLiteral("%1[Quarterly Regional Revenue Column %2] TEXT COLLATE JETTEXT")
                      .arg(c ? QStringLiteral(", ") : QString())
                      .arg(c);
    create += QLatin1Char(')');
    sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr);
    return db;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Translation alone, at 50 KB and 100 KB.
void BM_Translate(benchmark::State& state) {
    const int scale = int(state.range(0));
    // Scale 1 gives 200 items and 300 conditions (about 50 KB); scale 2 doubles both (about 100
    // KB).
    const QString sql = wideSelect(200 * scale, 300 * scale);
    for (auto _ : state)
        benchmark::DoNotOptimize(JetSql::Translate(sql));
    // size() counts UTF-16 units, so the reported throughput is characters, not encoded bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * sql.size());
    state.counters["KB"] = double(sql.size()) / 1024.0;
}
BENCHMARK(BM_Translate)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// SQLite's preparation of the translated text, the reference.
void BM_SqlitePrepare(benchmark::State& state) {
    const int scale = int(state.range(0));
    sqlite3* db = wideDb();
    // Translation runs once, before the loop, so only SQLite's preparation is timed.
    const QByteArray sql = JetSql::Translate(wideSelect(200 * scale, 300 * scale)).sql.toUtf8();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        // A failed prepare reports the error, but the loop still runs to its end.
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
        // Each statement is finalized in the same round, so statements do not accumulate over
        // iterations.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SqlitePrepare)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Both measured in alternation, so noise hits them alike; reports translate/prepare for 50 KB and
// translate(100 KB)/translate(50 KB).
void BM_Ratios(benchmark::State& state) {
    sqlite3* db = wideDb();
    const QString sql50 = wideSelect(200, 300), sql100 = wideSelect(400, 600);
    // Prepared text is made once; every round prepares the same translation of the 50 KB input.
    const QByteArray translated = JetSql::Translate(sql50).sql.toUtf8();
    Clock::duration translate50{}, translate100{}, prepare50{};
    for (auto _ : state) {
        // Four timestamps split each round into translate 50 KB, prepare, and translate 100 KB, in
        // that order.
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(JetSql::Translate(sql50));
        auto t1 = Clock::now();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, translated.constData(), int(translated.size()), &st, nullptr);
        sqlite3_finalize(st);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(JetSql::Translate(sql100));
        auto t3 = Clock::now();
        translate50 += t1 - t0;
        prepare50 += t2 - t1;
        translate100 += t3 - t2;
    }
    // Both ratios use sums over the same iterations, so the iteration count cancels out.
    state.counters["translate_over_prepare"] = seconds(translate50) / seconds(prepare50);
    state.counters["translate_100KB_over_50KB"] = seconds(translate100) / seconds(translate50);
    sqlite3_close(db);
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
