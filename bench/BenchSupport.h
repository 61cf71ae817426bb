#pragma once

// What the benchmark programs share: the median of repeated measurements and their main function.

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <type_traits>
#include <vector>

namespace qwbench {

// The middle value (the upper middle one of an even count); 0 when there is none.
inline double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Runs the benchmarks the command line selects inside a Qt application of type App; windows of a
// GUI application are painted off screen unless a platform is named.
template <class App> int runBenchmarks(int argc, char** argv) {
    if constexpr (std::is_base_of_v<QGuiApplication, App>) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qwbench
