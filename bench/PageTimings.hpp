#pragma once

// What the page benchmarks share: the generated library served by the real standalone server from
// a temporary folder, and the page's timings beside their floor as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LibraryGenerator.hpp"
#include "Percentiles.hpp"
#include "WebServerProcess.hpp"

namespace vevuvez::bench {

// The generated library (VV_BENCH_LOANS loans, 150,000 by default) in a folder of its own,
// `prepare` run on it before the server starts; all removed with the object.
struct ServedLibrary {
    std::filesystem::path folder;
    GeneratedLibrary library;
    std::unique_ptr<WebServerProcess> server;

    ServedLibrary(const std::string& name, const std::function<void(GeneratedLibrary&)>& prepare = {}) {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = generateLibrary(folder / "Library.sqlite", shape);
        if (prepare) prepare(library);
        server = std::make_unique<WebServerProcess>(folder, library);
    }
    ~ServedLibrary() {
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    int port() const { return std::stoi(server->url.substr(server->url.rfind(':') + 1)); }
};

// page and floor p50/p99 in ms, their ratio at the median, the page's size and the failures.
inline void pageBesideFloor(benchmark::State& state, const std::vector<double>& page, const std::vector<double>& floor,
                            size_t bytes, int64_t failures) {
    state.counters["page_p50_ms"] = percentile(page, 0.5);
    state.counters["page_p99_ms"] = percentile(page, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(page, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    countFailures(state, failures);
}

}  // namespace vevuvez::bench
