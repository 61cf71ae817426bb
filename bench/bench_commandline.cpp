// Whole-process start: `quillwort --tables nwind.mdb` against mdbtools' own `mdb-tables nwind.mdb`,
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

BENCHMARK(BM_TablesAgainstMdbTables)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HelpAgainstMdbTables)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return qwbench::runBenchmarks<QCoreApplication>(argc, argv);
}
