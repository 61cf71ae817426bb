// Editor document benchmarks. Every figure is a ratio against a reference measured in the same run.
#include "editor/TAdvCustomMemo.h"
#include "editor/TAdvSQLMemoStyler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QByteArray sqlFile(int lines) {
    static const char* const text[] = {
        "SELECT o.OrderID, o.CustomerID, c.CompanyName, o.OrderDate",
        "  FROM Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID",
        "  WHERE o.Freight > 12.5 AND c.Country = \"Germany\" ' recent orders only",
        "  { totals are checked by the nightly job",
        "    and reported by mail } ORDER BY o.OrderDate DESC;",
        "UPDATE Products SET UnitPrice = UnitPrice * 1.05 WHERE CategoryID IN (1, 2, 7);",
        "",
    };
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        out += text[i % 7];
        out += "\r\n";
    }
    return out;
}

const QByteArray& bigFile() {
    static const QByteArray bytes = sqlFile(100000);
    return bytes;
}

void load(TAdvCustomMemo& memo, const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    memo.Lines().LoadFromStream(buffer);
}

// Loading, against decoding the same bytes and splitting them into a plain string list; then the
// line-start state of the last line: cold, and again after an edit at line 50,000.
void BM_LineStartState(benchmark::State& state) {
    TAdvSQLMemoStyler styler;
    double loadTime = 0, splitTime = 0, cold = 0, warm = 0;
    for (auto _ : state) {
        auto s = Clock::now();
        const QStringList plain = QString::fromUtf8(bigFile()).split(QStringLiteral("\r\n"));
        benchmark::DoNotOptimize(plain.size());
        splitTime += secondsSince(s);
        TAdvCustomMemo memo;
        memo.SetSyntaxStyles(&styler);
        auto t = Clock::now();
        load(memo, bigFile());
        loadTime += secondsSince(t);
        const int last = memo.Lines().Count() - 1;
        t = Clock::now();
        benchmark::DoNotOptimize(memo.LineStartState(last));
        cold += secondsSince(t);
        memo.CaretTo(10, 50000);
        int key = 'X';
        memo.KeyDown(key, 0);
        QChar c('x');
        memo.KeyPress(c);
        t = Clock::now();
        benchmark::DoNotOptimize(memo.LineStartState(last));
        warm += secondsSince(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadTime / n * 1e3;
    state.counters["load_over_split"] = loadTime / splitTime;
    state.counters["cold_ms"] = cold / n * 1e3;
    state.counters["warm_ms"] = warm / n * 1e3;
    state.counters["warm_over_cold_pct"] = warm / cold * 100.0;
}

// Typing 1,000 characters at line 50,000 of the big file against typing them into a 10-line file;
// after every key the visible rows are coloured, as painting does.
void BM_Typing(benchmark::State& state) {
    const bool wrap = state.range(0) != 0;
    TAdvSQLMemoStyler styler;
    const QString typed = QString("select name from t where x = 1 ").repeated(40).left(1000);
    auto typeInto = [&](const QByteArray& bytes, int line) {
        TAdvCustomMemo memo;
        memo.SetSyntaxStyles(&styler);
        if (wrap)
            memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
        // As many rows as the small file has, so that both paint as much.
        memo.SetGeometry({10, 120});
        load(memo, bytes);
        memo.CaretTo(0, line);
        std::vector<TStyledRun> runs;
        auto paint = [&] {
            const TMemoSyntax syntax = memo.Syntax();
            TParseState parse = memo.TopLineState();
            const int end = std::min(memo.Lines().Count(), memo.TopLine() + memo.Geometry().VisibleRows);
            for (int row = memo.TopLine(); row < end; ++row)
                syntax.TokenizeLine(memo.Lines().Get(row), parse, runs);
        };
        paint(); // the view shows the line before the typing starts
        const auto t = Clock::now();
        for (QChar ch : typed) {
            int key = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
            memo.KeyDown(key, 0);
            memo.KeyPress(ch);
            paint();
        }
        return secondsSince(t);
    };
    const QByteArray small = sqlFile(10);
    double big = 0, little = 0;
    for (auto _ : state) {
        big += typeInto(bigFile(), 50000);
        little += typeInto(small, 5);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["big_ms"] = big / n * 1e3;
    state.counters["small_ms"] = little / n * 1e3;
    state.counters["big_over_small"] = big / little;
}

// Tokenizing every line with the SQL styler against only counting the characters of every line.
void BM_Tokenize(benchmark::State& state) {
    TAdvSQLMemoStyler styler;
    TAdvCustomMemo memo;
    memo.SetSyntaxStyles(&styler);
    load(memo, bigFile());
    const TAdvMemoStrings& lines = memo.Lines();
    double tokenize = 0, scan = 0;
    std::vector<TStyledRun> runs;
    for (auto _ : state) {
        auto t = Clock::now();
        const TMemoSyntax syntax = memo.Syntax();
        TParseState parse;
        size_t total = 0;
        for (int i = 0; i < lines.Count(); ++i) {
            syntax.TokenizeLine(lines.Get(i), parse, runs);
            total += runs.size();
        }
        benchmark::DoNotOptimize(total);
        tokenize += secondsSince(t);

        t = Clock::now();
        qsizetype chars = 0;
        for (int i = 0; i < lines.Count(); ++i)
            for (QChar ch : lines.Get(i))
                chars += ch.unicode() != 0;
        benchmark::DoNotOptimize(chars);
        scan += secondsSince(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tokenize_ms"] = tokenize / n * 1e3;
    state.counters["scan_ms"] = scan / n * 1e3;
    state.counters["tokenize_over_scan"] = tokenize / scan;
}

} // namespace

BENCHMARK(BM_LineStartState)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Typing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
