// Editor document benchmarks. Every figure is a ratio against a reference measured in the same run.
#include "BenchSupport.h"
#include "editor/TAdvCustomMemo.h"
#include "editor/TAdvSQLMemoStyler.h"
#include "editor/TMemoClipboard.h"
#include "editor/view/TAdvMemo.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>

#ifdef QW_HAVE_QSCINTILLA
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this thread. The windows below do all their work, painting included, on this
// thread, and the machines these run on are shared: wall time would add whatever else runs, on
// either side of a ratio at random.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double threadSecondsSince(double start) {
    return threadSeconds() - start;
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

// A line of the big file with the same text as line 5 of the small one (the lines repeat every 7).
constexpr int kBigTypingLine = 49999;
static_assert(kBigTypingLine % 7 == 5);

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

// Typing 1,000 characters into a line in the middle of the big file against typing them into the
// same line of a 10-line file; after every key the visible rows are coloured, as painting does.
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
        // The same kind of line on both sides: the 80-character UPDATE line (line % 7 == 5).
        big += typeInto(bigFile(), kBigTypingLine);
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

// ---------------------------------------------------------------- the editor on screen

// One editor window, ours or the peer, driven the same way: text in, keys as key events, paints
// flushed as the event loop would flush them.
class Screen {
public:
    virtual ~Screen() = default;
    virtual QWidget* Widget() = 0;
    virtual void Load(const QByteArray& bytes) = 0;
    virtual void GoTo(int line) = 0;
    virtual void JumpToEnd() = 0;
    virtual void SetWrap(bool on) = 0;
    void Show() {
        Widget()->resize(800, 600);
        Widget()->show();
        Widget()->activateWindow();
        Widget()->setFocus();
        QApplication::processEvents();
    }
    // Paints what the last change left to paint.
    void Flush() { QApplication::processEvents(); }
    void PaintAll() { Widget()->repaint(); }
    void Type(QChar c) {
        int key = c.unicode();
        if (c.isLetter())
            key = Qt::Key_A + (c.toUpper().unicode() - 'A');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(FocusTarget(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(FocusTarget(), &release);
    }
    virtual QWidget* FocusTarget() { return Widget(); }
};

class OurScreen : public Screen {
public:
    OurScreen() {
        memo_.SetSyntaxStyles(&styler_);
        memo_.SetClipboard(&clipboard_);
        memo_.ShowRightMargin = true;
        Show();
    }
    QWidget* Widget() override { return &memo_; }
    void Load(const QByteArray& bytes) override {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        memo_.Lines().LoadFromStream(buffer);
    }
    void GoTo(int line) override {
        memo_.CaretTo(0, line);
        memo_.ResetSelection();
    }
    void JumpToEnd() override {
        int key = vk::End;
        memo_.KeyDown(key, ssCtrl);
    }
    void SetWrap(bool on) override {
        memo_.SetWordWrap(on ? TWordWrapStyle::wwClientWidth : TWordWrapStyle::wwNone);
    }
    TAdvMemo& Memo() { return memo_; }
    TMemoryClipboard& Clipboard() { return clipboard_; }

private:
    TAdvSQLMemoStyler styler_;
    TMemoryClipboard clipboard_;
    TAdvMemo memo_;
};

#ifdef QW_HAVE_QSCINTILLA
class PeerScreen : public Screen {
public:
    PeerScreen() {
        QFont font(QStringLiteral("Courier New"));
        font.setPixelSize(13);
        lexer_.setDefaultFont(font);
        // One face for every style, as this editor draws them (the lexer's own fonts for comments
        // and strings would cost the peer font switches that this editor does not make).
        lexer_.setFont(font, -1);
        editor_.setUtf8(true);
        editor_.setLexer(&lexer_);
        editor_.setMarginLineNumbers(0, true);
        editor_.setMarginWidth(0, 45);
        editor_.setEdgeMode(QsciScintilla::EdgeLine);
        editor_.setEdgeColumn(80);
        Show();
    }
    QWidget* Widget() override { return &editor_; }
    QWidget* FocusTarget() override { return editor_.viewport(); }
    // The peer is given its bytes as it keeps them (UTF-8), as this editor is given the file's bytes.
    void Load(const QByteArray& bytes) override {
        editor_.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, bytes.constData());
        editor_.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    void GoTo(int line) override { editor_.setCursorPosition(line, 0); }
    void JumpToEnd() override { editor_.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND); }
    void SetWrap(bool on) override {
        editor_.setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    }

private:
    QsciLexerSQL lexer_;
    QsciScintilla editor_;
};
#endif

std::unique_ptr<Screen> makeScreen(bool peer) {
#ifdef QW_HAVE_QSCINTILLA
    if (peer)
        return std::make_unique<PeerScreen>();
#endif
    (void)peer;
    return std::make_unique<OurScreen>();
}

// Loading the 100,000-line, 6 MB SQL file and painting it, then jumping to its end and painting,
// against QScintilla (a peer editor with its own SQL lexer) doing the same in the same run. The
// peer is the right reference: it is what a user would compare this editor with. Both sides are
// timed in this thread's CPU time (see threadSeconds).
void BM_ViewLoadAndJump(benchmark::State& state) {
#ifndef QW_HAVE_QSCINTILLA
    state.SkipWithError("QScintilla (libqscintilla2-qt6-dev) is not installed");
    return;
#endif
    double load[2] = {}, jump[2] = {};
    for (auto _ : state) {
        for (int peer = 0; peer < 2; ++peer) {
            auto screen = makeScreen(peer == 1);
            auto t = threadSeconds();
            screen->Load(bigFile());
            screen->PaintAll();
            load[peer] += threadSecondsSince(t);
            t = threadSeconds();
            screen->JumpToEnd();
            screen->Flush();
            screen->PaintAll();
            jump[peer] += threadSecondsSince(t);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = load[0] / n * 1e3;
    state.counters["peer_load_ms"] = load[1] / n * 1e3;
    state.counters["load_over_peer"] = load[0] / load[1];
    state.counters["jump_ms"] = jump[0] / n * 1e3;
    state.counters["peer_jump_ms"] = jump[1] / n * 1e3;
    state.counters["jump_over_peer"] = jump[0] / jump[1];
}

// 100 keys typed into a line in the middle of the big file, painting after each, against the same
// in the same line of a 10-line file; for this editor and for QScintilla, with word wrap off (arg 0)
// and on (arg 1). The peer ratios compare the two editors doing the same.
void BM_ViewTyping(benchmark::State& state) {
    const bool wrap = state.range(0) != 0;
    const QString typed = QString("select name from t where x = 1 ").repeated(4).left(100);
    auto session = [&](bool peer, const QByteArray& bytes, int line) {
        auto screen = makeScreen(peer);
        screen->SetWrap(wrap);
        screen->Load(bytes);
        screen->GoTo(line);
        screen->Flush();
        const auto t = threadSeconds();
        for (QChar c : typed) {
            screen->Type(c);
            screen->Flush();
        }
        return threadSecondsSince(t);
    };
    const QByteArray small = sqlFile(10);
    double big[2] = {}, little[2] = {};
    int peers = 1;
#ifdef QW_HAVE_QSCINTILLA
    peers = 2;
#endif
    for (auto _ : state) {
        for (int peer = 0; peer < peers; ++peer) {
            big[peer] += session(peer == 1, bigFile(), kBigTypingLine);
            little[peer] += session(peer == 1, small, 5);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["big_ms"] = big[0] / n * 1e3;
    state.counters["small_ms"] = little[0] / n * 1e3;
    state.counters["big_over_small"] = big[0] / little[0];
    if (peers == 2) {
        state.counters["peer_big_ms"] = big[1] / n * 1e3;
        state.counters["peer_small_ms"] = little[1] / n * 1e3;
        state.counters["peer_big_over_small"] = big[1] / little[1];
        state.counters["small_over_peer"] = little[0] / little[1];
        state.counters["big_over_peer"] = big[0] / big[1];
    }
}

// Pasting 80,000 lines against pasting 10,000 lines (Ctrl+V, then the paint): linear work gives 8.
void BM_ViewPaste(benchmark::State& state) {
    auto block = [](int lines) {
        QByteArray bytes = sqlFile(lines);
        return QString::fromUtf8(bytes);
    };
    const QString big = block(80000), small = block(10000);
    auto paste = [](const QString& text) {
        OurScreen screen;
        screen.Load(sqlFile(10));
        screen.GoTo(5);
        screen.Clipboard().SetText(text);
        const auto t = threadSeconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString());
        QApplication::sendEvent(&screen.Memo(), &press);
        screen.Flush();
        return threadSecondsSince(t);
    };
    double b = 0, s = 0;
    for (auto _ : state) {
        b += paste(big);
        s += paste(small);
    }
    state.counters["paste80k_ms"] = b / static_cast<double>(state.iterations()) * 1e3;
    state.counters["paste10k_ms"] = s / static_cast<double>(state.iterations()) * 1e3;
    state.counters["80k_over_10k"] = b / s;
}

// One line of 1 MB without word wrap (a long statement, as the builder's SQL pane may show) against
// one line of 100 characters: a repaint of the window and a typed character (with its paint), the
// caret at the line's end; per key over 100 keys, the first key of each line reported apart.
void BM_ViewLongLine(benchmark::State& state) {
    const QByteArray piece =
        "SELECT o.OrderID, 'it''s' AS n, [Order Date] FROM Orders o WHERE o.Freight > 12.5 "
        "AND d = #1/2/2024# ";
    auto line = [&](int bytes) {
        QByteArray out;
        while (out.size() < bytes)
            out += piece;
        out.truncate(bytes);
        return out;
    };
    const QByteArray longLine = line(1 << 20), shortLine = line(100);
    constexpr int kRepaints = 50, kKeys = 100;
    auto measure = [&](const QByteArray& bytes, double& paint, double& type, double& first) {
        OurScreen screen;
        screen.Load(bytes);
        screen.JumpToEnd();
        screen.Flush();
        screen.PaintAll();
        auto t = threadSeconds();
        for (int i = 0; i < kRepaints; ++i)
            screen.PaintAll();
        paint += threadSecondsSince(t);
        // The first key apart: it pays once for what the line's first edit sets up.
        t = threadSeconds();
        screen.Type(QLatin1Char('x'));
        screen.Flush();
        first += threadSecondsSince(t);
        t = threadSeconds();
        for (int i = 0; i < kKeys; ++i) {
            screen.Type(QLatin1Char('x'));
            screen.Flush();
        }
        type += threadSecondsSince(t);
    };
    double paint[2] = {}, type[2] = {}, firstKey[2] = {};
    for (auto _ : state) {
        measure(longLine, paint[0], type[0], firstKey[0]);
        measure(shortLine, paint[1], type[1], firstKey[1]);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["long_paint_us"] = paint[0] / n / kRepaints * 1e6;
    state.counters["short_paint_us"] = paint[1] / n / kRepaints * 1e6;
    state.counters["paint_long_over_short"] = paint[0] / paint[1];
    state.counters["long_key_us"] = type[0] / n / kKeys * 1e6;
    state.counters["short_key_us"] = type[1] / n / kKeys * 1e6;
    state.counters["key_long_over_short"] = type[0] / type[1];
    state.counters["long_first_key_us"] = firstKey[0] / n * 1e6;
    state.counters["short_first_key_us"] = firstKey[1] / n * 1e6;
}

} // namespace

BENCHMARK(BM_LineStartState)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Typing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->Iterations(3);
// Medians over repetitions: these run whole windows, whose times vary with the machine's load.
BENCHMARK(BM_ViewLoadAndJump)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ViewTyping)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ViewLongLine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ViewPaste)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly();

int main(int argc, char** argv) {
    return qwbench::runBenchmarks<QApplication>(argc, argv);
}
