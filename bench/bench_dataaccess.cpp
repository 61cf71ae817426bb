// Data-access benchmarks, each a ratio against a reference measured in the same run, the two sides
// interleaved (one of each per repetition) and compared by their medians:
//
// - Table load: the rows of every table of nwind.mdb loaded for SQLite through the isolated reader,
//   asked for all at once as a statement over several tables asks for them (the reader goes from one
//   to the next without waiting), against a raw in-process libmdb scan that reads the same columns the
//   same way the reader does
//   (fixed-size numbers from the row's bytes, the others bound as text, OLE bodies read whole), on
//   the reader's own heap (MdbReaderHeap.h). The scan is the floor: no loader can read the file
//   faster through libmdb. Opening the file (the
//   catalog) is outside the timing on both sides. Target: at most 1.5. Also reported: the CPU time of
//   the loading thread and of the reader child during the load (from its scheduler statistics), which
//   tell which side bounds the time.
// - Memory: bytes per row the loaded tables keep against an ordinary SQLite table of the same rows, on
//   the fixture with the most rows.
// - CSV of dates: the same rows written as CSV with three date columns against three integer
//   columns, the tables already loaded. Target: at most 2.
// - GROUP BY over a join through the engine (tables loaded, rows written as CSV) against the same SQL
//   in the sqlite3 shell over a database file holding the same rows, the shell's start (the same
//   shell running a trivial statement) taken off. Target: at most 1.2.

#include "BenchSupport.h"
#include "app/TCommandLine.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/MdbReaderHeap.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
// glib first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

QString fixture(const char* name) {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    return QDir(env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env).filePath(QString::fromUtf8(name));
}

QString connectionString(const QString& file) {
    return QStringLiteral("Data Source=") + file;
}

double secondsOf(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Runs both sides once per iteration, alternating which goes first, and reports the medians.
void compare(benchmark::State& state, const std::function<void()>& measured,
             const std::function<void()>& reference) {
    std::vector<double> ours, theirs;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ours.push_back(secondsOf(measured));
            theirs.push_back(secondsOf(reference));
        } else {
            theirs.push_back(secondsOf(reference));
            ours.push_back(secondsOf(measured));
        }
        oursFirst = !oursFirst;
    }
    const double m = qwbench::median(ours), r = qwbench::median(theirs);
    state.counters["measured_ms"] = m * 1000;
    state.counters["reference_ms"] = r * 1000;
    state.counters["ratio"] = r > 0 ? m / r : 0;
}

// An open file with its table definitions read, as the reader has them once the catalog is sent.
struct RawFile {
    MdbHandle* mdb = nullptr;
    std::vector<MdbTableDef*> tables;
    explicit RawFile(const QByteArray& file) {
        mdb = mdb_open(file.constData(), MDB_NOFLAGS);
        if (!mdb)
            return;
        mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
        mdb_set_boolean_fmt_numbers(mdb);
        mdb_read_catalog(mdb, MDB_TABLE);
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
                continue;
            MdbTableDef* table = mdb_read_table(entry);
            if (table && mdb_read_columns(table))
                tables.push_back(table);
        }
    }
    ~RawFile() {
        for (MdbTableDef* table : tables)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }
};

// The reader's way of reading the rows of every user table (see main_mdbreader.cpp), without the
// stream.
std::uint64_t rawScan(RawFile& file, const QByteArray& only = QByteArray()) {
    std::uint64_t sum = 0;
    MdbHandle* mdb = file.mdb;
    for (MdbTableDef* table : file.tables) {
        if (!only.isEmpty() && only != table->name)
            continue;
        const unsigned ncols = table->columns->len;
        std::vector<MdbColumn*> cols(ncols);
        std::vector<std::unique_ptr<char[]>> bound(ncols);
        std::vector<int> lens(ncols, 0);
        mdb_set_bind_size(mdb, MDB_BIND_SIZE);
        for (unsigned c = 0; c < ncols; ++c) {
            cols[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            bound[c].reset(new char[MDB_BIND_SIZE + 1]);
            bound[c][0] = '\0';
            switch (cols[c]->col_type) {
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_COMPLEX:
            case MDB_MONEY:
            case MDB_FLOAT:
            case MDB_DOUBLE:
            case MDB_DATETIME:
                mdb_bind_column(table, static_cast<int>(c + 1), nullptr, &lens[c]);
                break;
            default:
                mdb_bind_column(table, static_cast<int>(c + 1), bound[c].get(), &lens[c]);
            }
        }
        mdb_rewind_table(table);
        while (mdb_fetch_row(table)) {
            for (unsigned c = 0; c < ncols; ++c) {
                MdbColumn* col = cols[c];
                switch (col->col_type) {
                case MDB_BYTE:
                case MDB_INT:
                case MDB_LONGINT:
                case MDB_COMPLEX:
                case MDB_MONEY:
                case MDB_FLOAT:
                case MDB_DOUBLE:
                case MDB_DATETIME:
                    if (col->cur_value_len > 0 && col->cur_value_start >= 0)
                        sum += mdb->pg_buf[col->cur_value_start];
                    break;
                case MDB_OLE: {
                    size_t size = 0;
                    void* data = lens[c] > 0 ? mdb_ole_read_full(mdb, col, &size) : nullptr;
                    sum += size;
                    std::free(data);
                    break;
                }
                case MDB_BINARY:
                    sum += static_cast<std::uint64_t>(std::max(0, col->cur_value_len));
                    break;
                default:
                    if (lens[c] > 0)
                        sum += std::strlen(bound[c].get());
                }
            }
        }
    }
    return sum;
}

// CPU time of this thread, in seconds.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time of this process's children so far (the reader), in seconds, from their scheduler
// statistics.
double childrenCpuSeconds() {
    QFile list(QStringLiteral("/proc/self/task/%1/children").arg(gettid()));
    if (!list.open(QIODevice::ReadOnly))
        return 0;
    double total = 0;
    for (const QByteArray& pid : list.readAll().split(' ')) {
        if (pid.trimmed().isEmpty())
            continue;
        QFile stat(QStringLiteral("/proc/%1/schedstat").arg(QString::fromLatin1(pid.trimmed())));
        if (stat.open(QIODevice::ReadOnly))
            total += static_cast<double>(stat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    return total;
}

// ONLY, when given, names the one table loaded on both sides.
void tableLoadAgainstRawScan(benchmark::State& state, const QString& only) {
    const QString file = fixture("nwind.mdb");
    if (!QFileInfo::exists(file)) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    const QByteArray path = file.toLocal8Bit();
    // Opening (the catalog) is outside the timing on both sides: this is the loading of the rows.
    std::vector<double> ours, theirs, oursCpu, readerCpu;
    for (auto _ : state) {
        TADOConnection connection;
        connection.SetConnectionString(connectionString(file));
        connection.Open();
        AccessEngine& engine = connection.Engine();
        const QStringList tables = only.isEmpty() ? engine.TableNames() : QStringList{only};
        RawFile raw(path);
        const bool oursFirst = ours.size() % 2 == 0;
        const auto measured = [&] {
            const double cpu = threadCpuSeconds(), reader = childrenCpuSeconds();
            ours.push_back(secondsOf([&] { engine.LoadTables(tables); }));
            oursCpu.push_back(threadCpuSeconds() - cpu);
            readerCpu.push_back(childrenCpuSeconds() - reader);
        };
        const auto reference = [&] {
            theirs.push_back(secondsOf([&] { benchmark::DoNotOptimize(rawScan(raw, only.toUtf8())); }));
        };
        if (oursFirst) {
            measured();
            reference();
        } else {
            reference();
            measured();
        }
    }
    const double m = qwbench::median(ours), r = qwbench::median(theirs);
    state.counters["measured_ms"] = m * 1000;
    state.counters["reference_ms"] = r * 1000;
    state.counters["ratio"] = r > 0 ? m / r : 0;
    // Where the time goes: CPU of the loading thread and of the reader child.
    state.counters["measured_cpu_ms"] = qwbench::median(oursCpu) * 1000;
    state.counters["reader_cpu_ms"] = qwbench::median(readerCpu) * 1000;
}

void writeCsv(TADOConnection& connection, const QString& sql) {
    QFile null(QStringLiteral("/dev/null"));
    null.open(QIODevice::WriteOnly);
    QTextStream out(&null);
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    query.ExecSQL();
    query.Open();
    TCommandLine::WriteCsv(query, out);
}

void BM_CsvDatesAgainstIntegers(benchmark::State& state) {
    const QString file = fixture("nwind.mdb");
    if (!QFileInfo::exists(file)) {
        state.SkipWithError("nwind.mdb missing");
        return;
    }
    TADOConnection connection;
    connection.SetConnectionString(connectionString(file));
    connection.Open();
    // 830 x 3 x 8 = 19920 rows.
    const QString from = QStringLiteral(" FROM Orders o, Shippers s, Categories c");
    writeCsv(connection, QStringLiteral("SELECT 1") + from); // loads the tables
    compare(
        state,
        [&] {
            writeCsv(connection, QStringLiteral("SELECT o.OrderDate, o.RequiredDate, o.ShippedDate") + from);
        },
        [&] { writeCsv(connection, QStringLiteral("SELECT o.OrderID, o.EmployeeID, o.ShipVia") + from); });
}

// Copies TABLE's rows from the engine into the database file DB, with plain column types.
void copyTable(sqlite3* from, sqlite3* to, const char* table) {
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(from, (std::string("SELECT * FROM \"") + table + "\"").c_str(), -1, &read, nullptr);
    const int n = sqlite3_column_count(read);
    std::string create = std::string("CREATE TABLE \"") + table + "\" (",
                insert = std::string("INSERT INTO \"") + table + "\" VALUES (";
    for (int c = 0; c < n; ++c) {
        create += std::string(c ? ", \"" : "\"") + sqlite3_column_name(read, c) + "\"";
        insert += c ? ",?" : "?";
    }
    sqlite3_exec(to, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(to, (insert + ")").c_str(), -1, &write, nullptr);
    sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c)
            sqlite3_bind_value(write, c + 1, sqlite3_column_value(read, c));
        sqlite3_step(write);
        sqlite3_reset(write);
    }
    sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(write);
    sqlite3_finalize(read);
}

void BM_GroupByJoinAgainstSqliteShell(benchmark::State& state) {
    const QString file = fixture("nwind.mdb");
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (!QFileInfo::exists(file) || shell.isEmpty()) {
        state.SkipWithError("nwind.mdb or the sqlite3 shell missing");
        return;
    }
    const QString sql = QStringLiteral(
        "SELECT a.ProductID, Count(*) AS N, Sum(b.Quantity) AS Q FROM [Order Details] a INNER JOIN "
        "[Order Details] b ON a.ProductID = b.ProductID GROUP BY a.ProductID");
    TADOConnection connection;
    connection.SetConnectionString(connectionString(file));
    connection.Open();
    writeCsv(connection, QStringLiteral("SELECT Count(*) FROM [Order Details]"));
    QTemporaryDir dir;
    const QString dbFile = dir.filePath(QStringLiteral("rows.db"));
    sqlite3* db = nullptr;
    sqlite3_open(dbFile.toUtf8().constData(), &db);
    copyTable(connection.Engine().Db(), db, "Order Details");
    sqlite3_close(db);
    const auto runShell = [&](const QString& statement) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(shell, {QStringLiteral("-csv"), dbFile, statement});
        p.waitForFinished(-1);
    };
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        ours.push_back(secondsOf([&] { writeCsv(connection, sql); }));
        const double whole = secondsOf([&] { runShell(sql); });
        const double start = secondsOf([&] { runShell(QStringLiteral("SELECT 1")); });
        theirs.push_back(whole - start);
    }
    const double m = qwbench::median(ours), r = qwbench::median(theirs);
    state.counters["measured_ms"] = m * 1000;
    state.counters["reference_ms"] = r * 1000;
    state.counters["ratio"] = r > 0 ? m / r : 0;
}

void BM_TableLoadAgainstRawScan(benchmark::State& state) {
    tableLoadAgainstRawScan(state, QString());
}

// The largest table alone: the cost per row, with less of the cost per table (one request to the
// reader, one SQLite table) in the figure.
void BM_LargestTableLoadAgainstRawScan(benchmark::State& state) {
    tableLoadAgainstRawScan(state, QStringLiteral("Order Details"));
}

// Memory, not time: bytes per row the loaded tables hold, against what SQLite's own copy of the same
// rows (an ordinary table of each) takes, on the fixture with the most rows.
void BM_LoadedBytesPerRowAgainstSqliteTables(benchmark::State& state) {
    const QString file = fixture("claims2018.mdb");
    if (!QFileInfo::exists(file)) {
        state.SkipWithError("claims2018.mdb missing");
        return;
    }
    for (auto _ : state) {
        TADOConnection connection;
        connection.SetConnectionString(connectionString(file));
        connection.Open();
        AccessEngine& engine = connection.Engine();
        qint64 rows = 0;
        for (const QString& table : engine.TableNames()) {
            engine.LoadTable(table);
            rows += engine.FindTable(table)->expectedRows;
        }
        const double kept = static_cast<double>(engine.LoadedBytes());
        const sqlite3_int64 before = sqlite3_memory_used();
        int n = 0;
        for (const QString& table : engine.TableNames()) {
            const QByteArray sql = QStringLiteral("CREATE TABLE \"qw_copy_%1\" AS SELECT * FROM \"%2\"")
                                       .arg(++n)
                                       .arg(engine.FindTable(table)->sqlName)
                                       .toUtf8();
            sqlite3_exec(engine.Db(), sql.constData(), nullptr, nullptr, nullptr);
        }
        const double copied = static_cast<double>(sqlite3_memory_used() - before);
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["kept_bytes_per_row"] = rows > 0 ? kept / static_cast<double>(rows) : 0;
        state.counters["sqlite_bytes_per_row"] = rows > 0 ? copied / static_cast<double>(rows) : 0;
        state.counters["ratio"] = copied > 0 ? kept / copied : 0;
    }
}

BENCHMARK(BM_LoadedBytesPerRowAgainstSqliteTables)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestTableLoadAgainstRawScan)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableLoadAgainstRawScan)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvDatesAgainstIntegers)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupByJoinAgainstSqliteShell)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // As the reader program does: libmdb's buffers for converted values come from blocks kept for them.
    mdbreader::KeepBlocksOf(MDB_BIND_SIZE);
    return qwbench::runBenchmarks<QCoreApplication>(argc, argv);
}
