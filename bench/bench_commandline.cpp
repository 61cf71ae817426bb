// Whole processes against their peers, interleaved, compared by their medians.
//
// Start: `quillwort --tables nwind.mdb` against mdbtools' own `mdb-tables nwind.mdb`,
// the peer that does the same job through the same library. Both run as processes, interleaved,
// compared by their medians. Target: at most 2.
//
// The second figure is the floor under the first: `quillwort --help` (the program's start alone:
// loading QtCore and its libraries, no file read) against the same mdb-tables run. --tables adds to
// it the reader child, which the command line forks without loading a program: the catalog read and
// the frames, not a second start.

#include "BenchSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

double run(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

void compareWithMdbTables(benchmark::State& state, const QStringList& ourArgs) {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    const QString file =
        QDir(env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env).filePath(QStringLiteral("nwind.mdb"));
    const QString quillwort =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillwort"));
    const QString mdbTables = QStandardPaths::findExecutable(QStringLiteral("mdb-tables"));
    if (!QFileInfo::exists(file) || !QFileInfo(quillwort).isExecutable() || mdbTables.isEmpty()) {
        state.SkipWithError("nwind.mdb, quillwort or mdb-tables missing");
        return;
    }
    std::vector<double> ours, theirs;
    QStringList args = ourArgs;
    if (!args.isEmpty() && args.last().isEmpty())
        args.last() = file;
    // Which side runs first alternates, so that neither gains from the other warming the caches.
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst)
            ours.push_back(run(quillwort, args));
        theirs.push_back(run(mdbTables, {file}));
        if (!oursFirst)
            ours.push_back(run(quillwort, args));
        oursFirst = !oursFirst;
    }
    const double m = qwbench::median(ours), r = qwbench::median(theirs);
    state.counters["measured_ms"] = m * 1000;
    state.counters["reference_ms"] = r * 1000;
    state.counters["ratio"] = r > 0 ? m / r : 0;
}

void BM_TablesAgainstMdbTables(benchmark::State& state) {
    compareWithMdbTables(state, {QStringLiteral("--tables"), QString()});
}

void BM_HelpAgainstMdbTables(benchmark::State& state) {
    compareWithMdbTables(state, {QStringLiteral("--help")});
}

QString fixture(const char* name) {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    return QDir(env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env).filePath(QString::fromUtf8(name));
}

// Runs both commands in alternation (which goes first alternates too) and reports the ratio of the
// medians of their wall-clock times.
void compareProcesses(benchmark::State& state, const QString& ours, const QStringList& ourArgs,
                      const QString& peer, const QStringList& peerArgs) {
    std::vector<double> measured, reference;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst)
            measured.push_back(run(ours, ourArgs));
        reference.push_back(run(peer, peerArgs));
        if (!oursFirst)
            measured.push_back(run(ours, ourArgs));
        oursFirst = !oursFirst;
    }
    const double m = qwbench::median(measured), r = qwbench::median(reference);
    state.counters["measured_ms"] = m * 1000;
    state.counters["reference_ms"] = r * 1000;
    state.counters["ratio"] = r > 0 ? m / r : 0;
}

QString quillwortProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillwort"));
}

// The CSV of claims2018's `segmentos` (four Double columns, 20,419 rows) against `mdb-export`, which
// reads the same rows through the same library and writes the same CSV: the peer for this job.
// Target: at most 1.2.
void BM_SegmentosCsvAgainstMdbExport(benchmark::State& state) {
    const QString file = fixture("claims2018.mdb");
    const QString mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (!QFileInfo::exists(file) || !QFileInfo(quillwortProgram()).isExecutable() || mdbExport.isEmpty()) {
        state.SkipWithError("claims2018.mdb, quillwort or mdb-export missing");
        return;
    }
    compareProcesses(state, quillwortProgram(),
                     {QStringLiteral("--sql"), QStringLiteral("SELECT * FROM [segmentos]"), file}, mdbExport,
                     {file, QStringLiteral("segmentos")});
}

// The sqlite3 shell over an SQLite file holding mdb-export's copies of nwind's Order Details, Orders and
// Products (mdb-schema's and mdb-export's SQLite output), made once: the same rows in SQLite's own
// storage, run by SQLite's own program. Null when a tool is missing.
const QString* sqliteCopy() {
    static QTemporaryDir dir;
    static QString path;
    static bool tried = false;
    if (tried)
        return path.isEmpty() ? nullptr : &path;
    tried = true;
    const QString schema = QStandardPaths::findExecutable(QStringLiteral("mdb-schema"));
    const QString mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString file = fixture("nwind.mdb");
    if (schema.isEmpty() || mdbExport.isEmpty() || shell.isEmpty() || !QFileInfo::exists(file) ||
        !dir.isValid())
        return nullptr;
    QByteArray script = "BEGIN;\n";
    for (const char* table : {"Order Details", "Orders", "Products"}) {
        QProcess p;
        p.start(schema, {QStringLiteral("-T"), QString::fromUtf8(table), file, QStringLiteral("sqlite")});
        p.waitForFinished(-1);
        script += p.readAllStandardOutput();
        p.start(mdbExport, {QStringLiteral("-I"), QStringLiteral("sqlite"), file, QString::fromUtf8(table)});
        p.waitForFinished(-1);
        script += p.readAllStandardOutput();
    }
    script += "COMMIT;\n";
    const QString db = dir.filePath(QStringLiteral("nwind.sqlite"));
    QProcess load;
    load.start(shell, {db});
    load.write(script);
    load.closeWriteChannel();
    load.waitForFinished(-1);
    if (load.exitCode() != 0)
        return nullptr;
    path = db;
    return &path;
}

void compareWithSqliteShell(benchmark::State& state, const QString& sql) {
    const QString file = fixture("nwind.mdb");
    const QString* copy = sqliteCopy();
    if (!copy || !QFileInfo(quillwortProgram()).isExecutable()) {
        state.SkipWithError("nwind.mdb, quillwort, mdbtools or sqlite3 missing");
        return;
    }
    compareProcesses(state, quillwortProgram(), {QStringLiteral("--sql"), sql, file},
                     QStandardPaths::findExecutable(QStringLiteral("sqlite3")), {*copy, sql});
}

// A self-join of Order Details (4.6 million pairs) counted, whole process, against the sqlite3 shell over
// the same rows. Target: at most 1.3.
void BM_SelfJoinCountAgainstSqliteShell(benchmark::State& state) {
    compareWithSqliteShell(state,
                           QStringLiteral("SELECT Count(*) FROM [Order Details] AS a, [Order Details] AS b "
                                          "WHERE a.Quantity + b.Quantity > 50"));
}

// A GROUP BY over Orders, Order Details and Products by ProductName (text grouped in the General sort order
// here, in binary order by the shell), whole process, against the sqlite3 shell. Target: at most 2.
void BM_GroupByProductAgainstSqliteShell(benchmark::State& state) {
    compareWithSqliteShell(
        state,
        QStringLiteral("SELECT Products.ProductName, Count(*) AS N, Sum([Order Details].Quantity) AS Q "
                       "FROM (Orders INNER JOIN [Order Details] ON Orders.OrderID = [Order "
                       "Details].OrderID) INNER JOIN Products ON Products.ProductID = [Order "
                       "Details].ProductID GROUP BY Products.ProductName"));
}

BENCHMARK(BM_SegmentosCsvAgainstMdbExport)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelfJoinCountAgainstSqliteShell)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupByProductAgainstSqliteShell)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TablesAgainstMdbTables)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HelpAgainstMdbTables)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return qwbench::runBenchmarks<QCoreApplication>(argc, argv);
}
