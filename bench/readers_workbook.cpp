// Reading a large xlsx workbook. bench/readers_workbook.sh makes the workbook with xlsxwriter,
// runs this with VV_BENCH_XLSX naming it, and compares openpyxl's read-only mode on the same file.

#include "shared-readers/Workbook.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

void readXlsx(benchmark::State& state) {
    const char* path = std::getenv("VV_BENCH_XLSX");
    if (!path || !std::filesystem::exists(path)) {
        state.SkipWithError("set VV_BENCH_XLSX to a workbook (bench/readers_workbook.sh makes one)");
        return;
    }
    std::size_t cells = 0;
    for (auto _ : state) {
        const auto sheets = readers::Spreadsheet::read(path);
        cells = 0;
        for (const auto& sheet : sheets) {
            cells += sheet.rows.size() * (sheet.rows.empty() ? 0 : sheet.rows[0].size());
        }
        benchmark::DoNotOptimize(sheets);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(readXlsx)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
