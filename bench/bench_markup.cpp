// Laying out and hit-testing a typical query-tree sentence on the test surface, as the tree view does
// on every mouse move (a measuring call, then a checking call), against StripMarkup of the same text.
#include "BenchSupport.h"
#include "markup/MarkupText.h"
#include "markup/RenderMarkup.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TestDrawSurface.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

const QString kSentence = QStringLiteral(
    "<IMG src=\"idx:8\">Show <A HREF=\"FLD1\" CLASS=\"MENU\">all</A> rows of <A HREF=\"TNAM\" CLASS=\"EDIT\">"
    "Customers</A> where <A HREF=\"FNAM\" CLASS=\"LIST\">City</A> <A HREF=\"OPER\" CLASS=\"MENU\">is equal "
    "to</A> "
    "<A HREF=\"VAL\" CLASS=\"EDIT\">London</A>");

struct Setup {
    TTestDrawSurface surface;
    TImageList images{16, 16};
    MarkupRenderRequest rq;
    Setup() {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::gray);
        for (int i = 0; i < 11; ++i)
            images.Add(img);
        rq.Surface = &surface;
        rq.Text = kSentence;
        rq.Bounds = {40, 0, 640, 18};
        rq.Images = &images;
        rq.AnchorColor = clRed;
        rq.ShadowOffset = 2;
    }
    bool measureAndHit(int x, int y) {
        MarkupRenderResult measured;
        rq.MeasureOnly = true;
        rq.CheckOnly = true;
        rq.PointX = rq.PointY = -1;
        RenderMarkup(rq, measured);
        MarkupRenderResult hit;
        rq.MeasureOnly = false;
        rq.PointX = x;
        rq.PointY = y;
        return RenderMarkup(rq, hit);
    }
};

void BM_MeasureAndHitTest(benchmark::State& state) {
    Setup s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.measureAndHit(300, 9));
}
BENCHMARK(BM_MeasureAndHitTest);

void BM_StripMarkup(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StripMarkup(kSentence));
}
BENCHMARK(BM_StripMarkup);

// Both in the same loop, so that the ratio holds on a noisy machine.
void BM_MeasureAndHitTestVsStrip(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    Setup s;
    double renderNs = 0, stripNs = 0;
    constexpr int kRounds = 200;
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (int i = 0; i < kRounds; ++i)
            benchmark::DoNotOptimize(s.measureAndHit(300, 9));
        const auto t1 = clock::now();
        for (int i = 0; i < kRounds; ++i)
            benchmark::DoNotOptimize(StripMarkup(kSentence));
        const auto t2 = clock::now();
        renderNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        stripNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double calls = double(state.iterations()) * kRounds;
    state.counters["render_ns"] = renderNs / calls;
    state.counters["strip_ns"] = stripNs / calls;
    state.counters["ratio"] = renderNs / stripNs;
}
BENCHMARK(BM_MeasureAndHitTestVsStrip);

// Entity decoding must stay linear: the same sentence with 8,000 entities against 1,000, measured
// interleaved; a linear decoder gives about 8. The reference is the engine itself on the smaller
// text, since no peer decodes this dialect; the median of the rounds is reported.
QString entityText(int entities) {
    QString t;
    t.reserve(entities * 8);
    for (int i = 0; i < entities; ++i)
        t += QLatin1String(i % 2 ? "a&amp; " : "&quot;b ");
    return t;
}

double measureNs(TTestDrawSurface& surface, const QString& text) {
    using clock = std::chrono::steady_clock;
    MarkupRenderRequest rq;
    rq.Surface = &surface;
    rq.Text = text;
    rq.Bounds = {0, 0, 800, 1 << 20};
    rq.MeasureOnly = true;
    MarkupRenderResult r;
    const auto t0 = clock::now();
    RenderMarkup(rq, r);
    benchmark::DoNotOptimize(r.Height);
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count();
}

void BM_EntityDecoding8000vs1000(benchmark::State& state) {
    TTestDrawSurface surface;
    const QString small = entityText(1000);
    const QString large = entityText(8000);
    std::vector<double> ratios, smallNs, largeNs;
    for (auto _ : state) {
        const double a = measureNs(surface, small);
        const double b = measureNs(surface, large);
        smallNs.push_back(a);
        largeNs.push_back(b);
        ratios.push_back(b / a);
    }
    state.counters["ns_1000"] = qwbench::median(smallNs);
    state.counters["ns_8000"] = qwbench::median(largeNs);
    state.counters["ratio"] = qwbench::median(ratios);
}
BENCHMARK(BM_EntityDecoding8000vs1000)->Iterations(21);

} // namespace

BENCHMARK_MAIN();
