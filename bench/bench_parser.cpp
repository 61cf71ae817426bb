#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
