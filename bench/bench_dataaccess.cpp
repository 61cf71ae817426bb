// Copying every table of nwind.mdb into SQLite through the isolated reader, against a raw in-process
// libmdb scan of the same tables (bind every column, fetch every row), measured in the same run.

#include "dataaccess/AccessEngine.h"
#include "dataaccess/TADOConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <benchmark/benchmark.h>
// glib first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

QString nwindPath() {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    return QDir(env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env).filePath(QStringLiteral("nwind.mdb"));
}

void BM_IsolatedReaderIntoSqlite(benchmark::State& state) {
    const QString file = nwindPath();
    if (!QFileInfo::exists(file)) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    long rows = 0;
    for (auto _ : state) {
        TADOConnection connection;
        connection.SetConnectionString(QStringLiteral("Data Source=") + file);
        connection.Open();
        AccessEngine& engine = connection.Engine();
        for (const QString& table : engine.TableNames()) {
            engine.LoadTable(table);
            rows += engine.FindTable(table)->expectedRows;
        }
    }
    state.counters["rows"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void BM_RawLibmdbScan(benchmark::State& state) {
    const QByteArray file = nwindPath().toLocal8Bit();
    if (!QFileInfo::exists(nwindPath())) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    long rows = 0;
    for (auto _ : state) {
        MdbHandle* mdb = mdb_open(file.constData(), MDB_NOFLAGS);
        mdb_read_catalog(mdb, MDB_ANY);
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
                continue;
            MdbTableDef* table = mdb_read_table(entry);
            mdb_read_columns(table);
            mdb_rewind_table(table);
            std::vector<std::vector<char>> bound(table->num_cols, std::vector<char>(MDB_BIND_SIZE));
            std::vector<int> lens(table->num_cols);
            for (unsigned c = 0; c < table->num_cols; ++c)
                mdb_bind_column(table, static_cast<int>(c + 1), bound[c].data(), &lens[c]);
            while (mdb_fetch_row(table))
                ++rows;
            mdb_free_tabledef(table);
        }
        mdb_close(mdb);
    }
    state.counters["rows"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_RawLibmdbScan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_IsolatedReaderIntoSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The child process works outside this thread, so both are timed by the clock, not by CPU time.
// Keeps the real time per iteration of each benchmark, to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto raw = reporter.seconds.find("BM_RawLibmdbScan/min_time:2.000/real_time");
    const auto isolated = reporter.seconds.find("BM_IsolatedReaderIntoSqlite/min_time:2.000/real_time");
    if (raw != reporter.seconds.end() && isolated != reporter.seconds.end() && raw->second > 0)
        std::printf("isolated load / raw libmdb scan: %.2f (target at most 1.5, aim 1.2)\n",
                    isolated->second / raw->second);
    benchmark::Shutdown();
    return 0;
}
