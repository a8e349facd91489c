// Reading a 50 MB MARC 21 file and a 100,000-row CSV. bench/readers_text.sh times yaz-marcdump
// on the same MARC file; VV_BENCH_MARC_FILE names a file to read in place of the generated one.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shared-readers/Files.hpp"
#include "shared-readers/MARCFile.hpp"
#include "shared-readers/TabularFile.hpp"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMARCBytes = 50u << 20;
constexpr int kCSVRows = 100'000;

struct Files {
    fs::path folder;
    fs::path marc;
    fs::path csv;

    Files() {
        std::string pattern = (fs::temp_directory_path() / "vv-bench-readers-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        if (const char* given = std::getenv("VV_BENCH_MARC_FILE")) {
            marc = given;
        } else {
            marc = folder / "records.mrc";
            writeMARC();
        }
        csv = folder / "books.csv";
        writeCSV();
    }
    ~Files() { fs::remove_all(folder); }

    // The records of a fixture, without what follows the last one (one ends in a DOS end-of-file
    // mark, which would end the reading of a concatenation there).
    static std::string recordsOf(const fs::path& file) {
        const std::string bytes = readers::files::contents(file);
        size_t end = 0;
        while (bytes.size() - end >= 24) {
            const size_t length = std::stoul(bytes.substr(end, 5));
            if (length < 24 || length > bytes.size() - end) break;
            end += length;
        }
        return bytes.substr(0, end);
    }

    // The fixtures' records one after another until the file holds 50 MB.
    void writeMARC() const {
        const fs::path fixtures = fs::path(VV_SOURCE_DIR) / "shared-readers/tests/fixtures/marc";
        const std::string records = recordsOf(fixtures / "microlif.mrc") + recordsOf(fixtures / "specials.mrc");
        std::ofstream out(marc, std::ios::binary);
        for (size_t written = 0; written < kMARCBytes; written += records.size()) out << records;
    }

    void writeCSV() const {
        std::ofstream out(csv, std::ios::binary);
        out << "Barcode,Title,Author,ISBN,Publisher,Published,Pages,Notes\r\n";
        for (int i = 0; i < kCSVRows; ++i) {
            out << "B" << 100000 + i << ",The lantern maker vol. " << i << ",\"Brook, Anna\",978014044"
                << 1000 + i % 9000 << ",Caf\xC3\xA9 Books," << 1950 + i % 70 << "," << 100 + i % 400
                << ",\"Signed; \"\"first\"\" edition\"\r\n";
        }
    }
};

const Files& files() {
    static const Files instance;
    return instance;
}

void BM_MARC21_50MB(benchmark::State& state) {
    const auto& f = files();
    size_t rows = 0;
    for (auto _ : state) {
        auto sheets = readers::MARCFile::read(f.marc);
        rows = sheets[0].rows.size();
        benchmark::DoNotOptimize(sheets);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.marc)));
    state.counters["records"] = double(rows - 1);
}
BENCHMARK(BM_MARC21_50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CSV_100000Rows(benchmark::State& state) {
    const auto& f = files();
    for (auto _ : state) {
        auto sheets = readers::TabularFile::read(f.csv);
        benchmark::DoNotOptimize(sheets);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.csv)));
}
BENCHMARK(BM_CSV_100000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
