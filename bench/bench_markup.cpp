// Laying out and hit-testing a typical query-tree sentence on the test surface, as the tree view does
// on every mouse move (a measuring call, then a checking call), against StripMarkup of the same text.
#include "markup/MarkupText.h"
#include "markup/RenderMarkup.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TestDrawSurface.h"

#include <benchmark/benchmark.h>
#include <chrono>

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

} // namespace

BENCHMARK_MAIN();
