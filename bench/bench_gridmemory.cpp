// The grid's memory over a result of 4.6 million rows (nwind's Order Details joined with itself,
// 2155 x 2155 rows of ten columns): the window's model, fed by the worker as in the window, is read
// from the top to the end a batch at a time, as a view scrolling down asks for rows, and then back
// to the top a page at a time; then the result is replaced by a small one. Reported: the process's
// peak resident size while scrolling (VmHWM, reset before the result opens) and its resident size
// after the replacement (VmRSS), in MB, with the resident size before the big result for reference.
// Targets: peak under 300 MB, and after the replacement back near where it started.
//
// This is a measurement, not a race: one iteration; run it alone
// (`bench_gridmemory --benchmark_filter=.`).

#include "BenchSupport.h"
#include "dataaccess/QueryWorker.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TDataSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// A field of /proc/self/status in MB.
double statusMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void waitForRows(TDataSource& rows) {
    while (rows.Fetching()) {
        QEventLoop loop;
        QObject::connect(&rows, &TDataSource::RowsArrived, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// As the window runs a statement: on the worker, the grid following once it is open.
void open(QueryWorker& worker, TADOQuery& query) {
    query.Close();
    query.DisableControls();
    worker.RunNow([&] { query.Open(); });
    // The data set's signals from the worker are delivered before the grid follows, as in the window.
    QCoreApplication::sendPostedEvents();
    query.EnableControls();
}

void BM_GridMemoryScrollingFourMillionRows(benchmark::State& state) {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    const QString file =
        QDir(env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env).filePath(QStringLiteral("nwind.mdb"));
    if (!QFileInfo::exists(file)) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    for (auto _ : state) {
        TADOConnection connection;
        connection.SetConnectionString(QStringLiteral("Data Source=") + file);
        QueryWorker worker;
        worker.SetConnection(&connection);
        worker.RunNow([&] { connection.Open(); });
        TADOQuery query;
        query.SetConnection(&connection);
        TDataSource rows;
        rows.SetWorker(&worker);
        rows.SetDataSet(&query);
        // The tables are loaded before the baseline, so that only the result is measured.
        query.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM [Order Details]"));
        open(worker, query);
        query.Close();
        const double before = statusMb("VmRSS:");
        resetPeak();

        query.SetSQLText(QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b"));
        open(worker, query);
        qint64 shown = 0;
        while (rows.canFetchMore({})) {
            rows.fetchMore({});
            waitForRows(rows);
            // The rows that came in are looked at, as the view paints them.
            for (int r = static_cast<int>(shown); r < rows.rowCount(); r += 32)
                benchmark::DoNotOptimize(rows.data(rows.index(r, 9)));
            shown = rows.rowCount();
        }
        for (int r = rows.rowCount() - 1; r >= 0; r -= rows.BatchSize()) {
            benchmark::DoNotOptimize(rows.data(rows.index(r, 0)));
            waitForRows(rows);
        }
        const double peak = statusMb("VmHWM:");
        const QString error = rows.LastError();

        query.SetSQLText(QStringLiteral("SELECT * FROM Shippers"));
        open(worker, query);
        rows.fetchMore({});
        waitForRows(rows);
        const double after = statusMb("VmRSS:");

        state.counters["rows"] = static_cast<double>(shown);
        std::fprintf(stderr, "rows %lld, peak %.1f MB, before %.1f MB, after replacing %.1f MB\n",
                     static_cast<long long>(shown), peak, before, after);
        state.counters["before_MB"] = before;
        state.counters["peak_MB"] = peak;
        state.counters["after_replace_MB"] = after;
        if (!error.isEmpty())
            state.SkipWithError(error.toUtf8().constData());
        rows.SetDataSet(nullptr);
        query.Close();
        worker.RunNow([&] { connection.Close(); });
    }
}

BENCHMARK(BM_GridMemoryScrollingFourMillionRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return qwbench::runBenchmarks<QCoreApplication>(argc, argv);
}
