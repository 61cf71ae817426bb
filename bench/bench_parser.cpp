#include "BenchSupport.h"
#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <malloc.h>
#include <vector>

// Compiled engine against the plain interpretation of the rule text, measured in the same run.
// Labels carry the engine; compare the rows pairwise (the machines are noisy).

namespace {

// `fields` select items and `conditions` ANDed comparisons, every fifth one an OR group.
QString wideStatement(int fields, int conditions) {
    QString s = QStringLiteral("SELECT ");
    for (int i = 0; i < fields; ++i) {
        if (i)
            s += QStringLiteral(", ");
        switch (i % 4) {
        case 0:
            s += QStringLiteral("o.Field%1").arg(i);
            break;
        case 1:
            s += QStringLiteral("SUM(o.Amount%1) AS Total%1").arg(i);
            break;
        case 2:
            s += QStringLiteral("[Spaced Name %1]").arg(i);
            break;
        default:
            s += QStringLiteral("c.Price%1 * 2 AS Twice%1").arg(i);
            break;
        }
    }
    s += QStringLiteral("\r\nFROM Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID\r\nWHERE ");
    for (int i = 0; i < conditions; ++i) {
        if (i)
            s += QStringLiteral(" AND ");
        if (i % 5 == 4)
            s += QStringLiteral("(o.Field%1 = %1 OR c.Name%1 LIKE 'x%1%')").arg(i);
        else if (i % 5 == 3)
            s += QStringLiteral("o.Field%1 = c.Field%1").arg(i);
        else
            s += QStringLiteral("o.Field%1 >= %1").arg(i);
    }
    return s;
}

// Arithmetic comparisons nested `depth` parentheses deep.
QString nestedStatement(int form, int depth) {
    const QString open(depth, u'('), close(depth, u')');
    if (form == 0) // "((((a+1)=2)))"
        return QStringLiteral("SELECT a FROM t WHERE ") + open + QStringLiteral("(a+1)=2") + close;
    // "((((a+1))))=2"
    return QStringLiteral("SELECT a FROM t WHERE ") + open + QStringLiteral("a+1") + close +
           QStringLiteral("=2");
}

void parseOrFail(TatSqlParser& p, benchmark::State& state) {
    p.Parse();
    if (!p.Valid())
        state.SkipWithError(p.ErrorMessage().toStdString().c_str());
}

void BM_WideSelect(benchmark::State& state) {
    const bool interpreted = state.range(0) != 0;
    const int scale = static_cast<int>(state.range(1));
    TatSqlParser p;
    p.Parser()->Interpreted = interpreted;
    p.SetSQL(wideStatement(200 * scale, 300 * scale));
    for (auto _ : state)
        parseOrFail(p, state);
    state.SetLabel(QStringLiteral("%1, %2 fields, %3 conditions")
                       .arg(interpreted ? "interpreted" : "compiled")
                       .arg(200 * scale)
                       .arg(300 * scale)
                       .toStdString());
}
BENCHMARK(BM_WideSelect)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond);

void BM_NestedParentheses(benchmark::State& state) {
    const bool interpreted = state.range(0) != 0;
    const int form = static_cast<int>(state.range(1));
    const int depth = static_cast<int>(state.range(2));
    TatSqlParser p;
    p.Parser()->Interpreted = interpreted;
    p.SetSQL(nestedStatement(form, depth));
    for (auto _ : state)
        parseOrFail(p, state);
    state.SetLabel(
        QStringLiteral("%1, %2")
            .arg(interpreted ? "interpreted" : "compiled", form ? "((((a+1))))=2" : "((((a+1)=2)))")
            .toStdString());
}
BENCHMARK(BM_NestedParentheses)
    ->ArgsProduct({{0, 1}, {0, 1}, {10, 15, 20, 40, 80}})
    ->Unit(benchmark::kMicrosecond);

void importOrFail(TatSqlParser& p, const QString& sql, TatMetaSQL& q, benchmark::State& state) {
    try {
        p.Import(sql, q);
    } catch (const Exception& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
    benchmark::DoNotOptimize(q.SQLFields().Count());
}

// Parsing plus conversion into the model; the model is reused, as an editor dialog does.
void BM_ImportWideSelect(benchmark::State& state) {
    const bool interpreted = state.range(0) != 0;
    const int scale = static_cast<int>(state.range(1));
    TatSqlParser p;
    p.Parser()->Interpreted = interpreted;
    const QString sql = wideStatement(200 * scale, 300 * scale);
    TatMetaSQL q;
    for (auto _ : state)
        importOrFail(p, sql, q, state);
    state.SetLabel(QStringLiteral("%1, %2 fields, %3 conditions, %4 fields imported")
                       .arg(interpreted ? "interpreted" : "compiled")
                       .arg(200 * scale)
                       .arg(300 * scale)
                       .arg(q.SQLFields().Count())
                       .toStdString());
}
BENCHMARK(BM_ImportWideSelect)->ArgsProduct({{0}, {1, 2}})->Unit(benchmark::kMillisecond);
// The plain interpretation takes seconds here: a few rounds are enough for the ratio.
BENCHMARK(BM_ImportWideSelect)->ArgsProduct({{1}, {1, 2}})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ImportNestedParentheses(benchmark::State& state) {
    const bool interpreted = state.range(0) != 0;
    const int depth = static_cast<int>(state.range(1));
    TatSqlParser p;
    p.Parser()->Interpreted = interpreted;
    const QString sql = nestedStatement(0, depth);
    TatMetaSQL q;
    for (auto _ : state)
        importOrFail(p, sql, q, state);
    state.SetLabel(QStringLiteral("%1, depth %2")
                       .arg(interpreted ? "interpreted" : "compiled")
                       .arg(depth)
                       .toStdString());
}
BENCHMARK(BM_ImportNestedParentheses)->ArgsProduct({{0}, {10, 15, 20}})->Unit(benchmark::kMicrosecond);
// Backtracking without memory grows steeply with the depth: cap the rounds.
BENCHMARK(BM_ImportNestedParentheses)
    ->ArgsProduct({{1}, {10, 15, 20}})
    ->Iterations(2)
    ->Unit(benchmark::kMicrosecond);

// ---- growth: a statement against one of a fraction of its size, timed alternately in one run -----------

// `n` comparisons joined by AND.
QString andStatement(int n) {
    QString s = QStringLiteral("SELECT a FROM t WHERE ");
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QStringLiteral(" AND ");
        s += QStringLiteral("f%1 = %1").arg(i);
    }
    return s;
}

// An IN list of `n` values.
QString inListStatement(int n) {
    QString s = QStringLiteral("SELECT a FROM t WHERE a IN (");
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QStringLiteral(", ");
        s += QString::number(i);
    }
    return s + u')';
}

// A chain of `n` inner joins, each on the table before it.
QString joinStatement(int n) {
    QString s = QStringLiteral("SELECT t0.a FROM t0");
    for (int i = 1; i <= n; ++i)
        s += QStringLiteral(" INNER JOIN t%1 ON t%2.id = t%1.ref").arg(i).arg(i - 1);
    return s;
}

// CPU time of the whole process (the parse runs on a thread of its own): on a machine shared with
// other work, wall time measures the neighbours as much as the import.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsToImport(const QString& sql) {
    TatSqlParser p;
    TatMetaSQL q;
    const double start = processSeconds();
    p.Import(sql, q);
    const double end = processSeconds();
    benchmark::DoNotOptimize(q.Conditions().Count());
    return end - start;
}

// Importing a statement `factor` times the size of the reference statement, which is the same shape
// at the smaller size: import that grows linearly gives a ratio of `factor`. The two are imported
// alternately within every round and the ratio is that of the medians.
void growth(benchmark::State& state, QString (*make)(int), int small, int large) {
    const QString smallSql = make(small), largeSql = make(large);
    std::vector<double> smallTimes, largeTimes;
    for (auto _ : state) {
        try {
            smallTimes.push_back(secondsToImport(smallSql));
            largeTimes.push_back(secondsToImport(largeSql));
        } catch (const Exception& e) {
            state.SkipWithError(e.Message().toStdString().c_str());
            return;
        }
    }
    const double a = qwbench::median(smallTimes), b = qwbench::median(largeTimes);
    state.counters["small_ms"] = a * 1e3;
    state.counters["large_ms"] = b * 1e3;
    state.counters["ratio"] = b / a;
    state.SetLabel(QStringLiteral("%1 against %2").arg(large).arg(small).toStdString());
}

void BM_GrowthAnds(benchmark::State& state) {
    growth(state, andStatement, 40000, 80000);
}
BENCHMARK(BM_GrowthAnds)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GrowthInList(benchmark::State& state) {
    growth(state, inListStatement, 120000, 240000);
}
BENCHMARK(BM_GrowthInList)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GrowthJoins(benchmark::State& state) {
    growth(state, joinStatement, 200, 1000);
}
BENCHMARK(BM_GrowthJoins)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- memory: the peak resident size an import adds, against the statement's size --------------------

long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The statement is built first; then freed heap goes back to the system and the kernel's high-water
// mark is reset (clear_refs 5), so that the mark read after the import is the import's own peak.
void peakMemory(benchmark::State& state, QString (*make)(int), int n) {
    const QString sql = make(n);
    const double bytes = static_cast<double>(sql.size()); // one byte a character as a file holds it
    double worst = 0;
    for (auto _ : state) {
        malloc_trim(0);
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1) {
            state.SkipWithError("cannot reset the peak resident size");
            return;
        }
        refs.close();
        const long before = statusKiB("VmRSS:");
        try {
            TatSqlParser p;
            TatMetaSQL q;
            p.Import(sql, q);
            benchmark::DoNotOptimize(q.Conditions().Count());
        } catch (const Exception& e) {
            state.SkipWithError(e.Message().toStdString().c_str());
            return;
        }
        const long peak = statusKiB("VmHWM:");
        worst = std::max(worst, (peak - before) * 1024.0);
    }
    state.counters["statement_MB"] = bytes / 1e6;
    state.counters["peak_MB"] = worst / 1e6;
    state.counters["peak_per_byte"] = worst / bytes;
}

// Statements of about 1.5 MB.
void BM_PeakMemoryAnds(benchmark::State& state) {
    peakMemory(state, andStatement, 80000);
}
BENCHMARK(BM_PeakMemoryAnds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryInList(benchmark::State& state) {
    peakMemory(state, inListStatement, 190000);
}
BENCHMARK(BM_PeakMemoryInList)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return qwbench::runBenchmarks<QCoreApplication>(argc, argv);
}
