// Painting the markup tree view against Qt's own tree painting the same lines as plain text; and the
// check list's text read back for ten times the items.
//
// Both trees hold 1,000 builder sentences, are tall enough to show every line, and are painted whole
// into an image in the same round, one after the other; the reported ratio is the median over the
// rounds. The reference is QTreeWidget with the sentences' plain text: the same rows, the same
// scrolling machinery and the same fonts, without the markup layout that is the cost being judged.
#include "BenchSupport.h"
#include "markup/MarkupText.h"
#include "widgets/TatCheckListEdit.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QImage>
#include <QTreeWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

QString sentence(int i) {
    return QStringLiteral("<A HREF=\"FLD%1\" CLASS=\"MENU\" PROPS=\"a|b\">Customers.City</A> is "
                          "<A HREF=\"OPR%1\" CLASS=\"MENU\">equal to</A> <A HREF=\"VAL%1\" "
                          "CLASS=\"EDIT\">'London %1'</A> "
                          "and <B>any</B> of these apply")
        .arg(i);
}

constexpr int kNodes = 1000;

double paintNs(QWidget* viewport, QImage& into) {
    const auto t0 = std::chrono::steady_clock::now();
    viewport->render(&into);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PaintSentenceTreeVsPlainTree(benchmark::State& state) {
    TatParamTreeView markup;
    QTreeWidget plain;
    plain.setHeaderHidden(true);
    plain.setUniformRowHeights(true);
    TTreeNode* section = markup.AddChild(nullptr, QStringLiteral("Filter conditions..."));
    auto* plainSection = new QTreeWidgetItem(&plain, QStringList{QStringLiteral("Filter conditions...")});
    for (int i = 0; i < kNodes - 1; ++i) {
        const QString s = sentence(i);
        markup.AddChild(section, s);
        new QTreeWidgetItem(plainSection, QStringList{StripMarkup(s)});
    }
    markup.FullExpand();
    plain.expandAll();
    const int row = plain.sizeHintForRow(0);
    markup.SetItemHeight(row);
    const QSize size(900, row * kNodes + 8);
    markup.resize(size);
    plain.resize(size);
    markup.show();
    plain.show();
    QImage a(markup.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage b(plain.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    paintNs(markup.viewport(), a); // first layout and measuring out of the timing
    paintNs(plain.viewport(), b);

    std::vector<double> ratios, markupNs, plainNs;
    for (auto _ : state) {
        const double m = paintNs(markup.viewport(), a);
        const double p = paintNs(plain.viewport(), b);
        markupNs.push_back(m);
        plainNs.push_back(p);
        ratios.push_back(m / p);
    }
    state.counters["markup_ms"] = qwbench::median(markupNs) / 1e6;
    state.counters["plain_ms"] = qwbench::median(plainNs) / 1e6;
    state.counters["ratio"] = qwbench::median(ratios);
}
BENCHMARK(BM_PaintSentenceTreeVsPlainTree)->Iterations(11)->Unit(benchmark::kMillisecond);

// Reading a check list's text back into its checks: 1,500 items against 150, every second item named
// in the text, some items holding the delimiter. Linear work gives 10.
double parseNs(int count) {
    QStringList items, named;
    for (int i = 0; i < count; ++i) {
        items << (i % 10 == 0 ? QStringLiteral("Field %1, part").arg(i) : QStringLiteral("Field%1").arg(i));
        if (i % 2 == 0)
            named << items.last();
    }
    const QString text = QLatin1Char('[') + named.join(QLatin1Char(',')) + QLatin1Char(']');
    const auto t0 = std::chrono::steady_clock::now();
    const QList<bool> checks = CheckListFromText(items, text, u'[', u']', u',');
    benchmark::DoNotOptimize(checks.size());
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CheckListParse1500Vs150(benchmark::State& state) {
    std::vector<double> ratios, big, small;
    for (auto _ : state) {
        const double b = parseNs(1500);
        const double s = parseNs(150);
        big.push_back(b);
        small.push_back(s);
        ratios.push_back(b / s);
    }
    state.counters["parse1500_ms"] = qwbench::median(big) / 1e6;
    state.counters["parse150_ms"] = qwbench::median(small) / 1e6;
    state.counters["ratio"] = qwbench::median(ratios);
}
BENCHMARK(BM_CheckListParse1500Vs150)->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return qwbench::runBenchmarks<QApplication>(argc, argv);
}
