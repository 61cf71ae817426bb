// Running a saved query stacked three deep against the same SQL written out by hand as nested derived
// tables, over nwind.mdb, interleaved in one run. Both go through the same query object and read every
// row, so the ratio is the cost of resolving saved queries (finding them, wrapping their translations as
// a WITH clause) on top of the same SQLite work; it should stay at most 1.2. The reference is the
// hand-written statement because that is what a user would otherwise type to get the same rows.

#include "BenchSupport.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString nwindPath() {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    return QDir(env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env).filePath(QStringLiteral("nwind.mdb"));
}

SavedQuery saved(const char* name, const char* sql) {
    SavedQuery q;
    q.name = QString::fromUtf8(name);
    q.sql = QString::fromUtf8(sql);
    return q;
}

const char* const kStacked = "SELECT CustomerID, Sum(Total) AS Spent FROM BigOrders GROUP BY CustomerID";
const char* const kByHand =
    "SELECT CustomerID, Sum(Total) AS Spent FROM (SELECT O.CustomerID, T.Total FROM Orders AS O INNER JOIN "
    "(SELECT OrderID, Sum(Amount) AS Total FROM (SELECT OrderID, ProductID, UnitPrice*Quantity*(1-Discount) "
    "AS Amount FROM [Order Details]) AS Lines GROUP BY OrderID) AS T ON O.OrderID = T.OrderID WHERE T.Total "
    "> "
    "1000) AS BigOrders GROUP BY CustomerID";

struct Nwind {
    std::unique_ptr<TADOConnection> connection;
    Nwind() {
        connection = std::make_unique<TADOConnection>();
        connection->SetConnectionString(QStringLiteral("Data Source=") + nwindPath());
        connection->Open();
        connection->Engine().SetSavedQueries(
            {saved(
                 "Lines",
                 "SELECT OrderID, ProductID, UnitPrice*Quantity*(1-Discount) AS Amount FROM [Order Details]"),
             saved("OrderTotals", "SELECT OrderID, Sum(Amount) AS Total FROM Lines GROUP BY OrderID"),
             saved("BigOrders",
                   "SELECT O.CustomerID, T.Total FROM Orders AS O INNER JOIN OrderTotals AS T ON "
                   "O.OrderID = T.OrderID WHERE T.Total > 1000")},
            false);
    }
    long run(const char* sql) {
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQLText(QString::fromUtf8(sql));
        query.Open();
        long rows = 0;
        for (; !query.Eof(); query.Next())
            ++rows;
        return rows;
    }
};

void BM_StackedSavedQuery(benchmark::State& state) {
    if (!QFileInfo::exists(nwindPath())) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    Nwind db;
    db.run(kByHand); // tables loaded before timing
    for (auto _ : state)
        benchmark::DoNotOptimize(db.run(kStacked));
}
BENCHMARK(BM_StackedSavedQuery)->Unit(benchmark::kMillisecond);

void BM_SameSqlByHand(benchmark::State& state) {
    if (!QFileInfo::exists(nwindPath())) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    Nwind db;
    db.run(kByHand);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.run(kByHand));
}
BENCHMARK(BM_SameSqlByHand)->Unit(benchmark::kMillisecond);

// Both, alternating in one loop; the ratio of the medians is reported as "ratio".
void BM_Ratio(benchmark::State& state) {
    if (!QFileInfo::exists(nwindPath())) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    Nwind db;
    if (db.run(kStacked) != db.run(kByHand)) {
        state.SkipWithError("the two statements give different rows");
        return;
    }
    std::vector<double> stacked, byHand;
    for (auto _ : state) {
        for (int i = 0; i < 15; ++i) {
            auto t0 = Clock::now();
            db.run(kStacked);
            auto t1 = Clock::now();
            db.run(kByHand);
            auto t2 = Clock::now();
            stacked.push_back(std::chrono::duration<double>(t1 - t0).count());
            byHand.push_back(std::chrono::duration<double>(t2 - t1).count());
        }
    }
    state.counters["stacked_ms"] = qwbench::median(stacked) * 1000;
    state.counters["by_hand_ms"] = qwbench::median(byHand) * 1000;
    state.counters["ratio"] = qwbench::median(stacked) / qwbench::median(byHand);
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
