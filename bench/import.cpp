// Previewing and applying an import of 20,000 new books from an xlsx workbook made by LibreOffice
// (soffice must be on PATH) into the generated library of 20,000 books (bench/LibraryGenerator).
// Each figure beside a floor doing the same work with bare statements on the same file: for the
// preview, one barcode look-up and one title look-up per row; for the apply, one VACUUM INTO
// (the safety backup) and 20,000 bare INSERTs in one transaction. Three repetitions; the
// aggregates give min and median. Counters: us, floor_us, ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Import/ImportApply.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "shared-readers/TabularFile.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The workbook has one row more than this, its heading row; the previewed and created counts are
// checked against this number.
constexpr int rowsInFile = 20'000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Made once and shared by both benchmarks, so generating the library, converting the workbook and
// reading it are in no measured time. The process ID in the folder's name keeps two runs apart.
struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    Importer::Rows rows;
    ImportOptions options;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-import-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        library = bench::generateLibrary(folder / "Library.sqlite");
        {
            std::ofstream csv(folder / "books.csv");
            csv << "Barcode,ISBN,Title,Author,Pages,Year published,Genre,Price\n";
            // Row i = 1000 gives barcode IMP101000, an empty ISBN, Author 3, 200 pages, year 1970,
            // Genre 4 and price 1.99. Barcodes and titles carry i itself, so no two rows share
            // one.
            for (int i = 0; i < rowsInFile; ++i)
                csv << "IMP" << 100000 + i << ",,Imported title " << i << ",Author " << i % 997 << "," << 100 + i % 400
                    << " pages," << 1950 + i % 70 << ",Genre " << i % 12 << "," << 1 + i % 20 << ".99\n";
        }
        // The profile inside the fixture's folder keeps the conversion apart from the user's own
        // soffice profile, and goes when the folder is deleted. The command's output is discarded,
        // so the exit status tells of a failure.
        std::string command = "soffice --headless -env:UserInstallation=file://" + (folder / "profile").string() +
                              " --convert-to xlsx --outdir '" + folder.string() + "' '" +
                              (folder / "books.csv").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("soffice could not make the workbook");
        rows = readers::TabularFile::read(folder / "books.xlsx").front().rows;
        options = {.target = ImportTarget::books, .hasHeaderRow = true, .existing = ExistingPolicy::skip};
        // The columns are matched from the heading row; the true here has to agree with
        // hasHeaderRow above.
        options.mapping = Importer::suggestedMapping(rows, true, ImportTarget::books, {});
    }
    ~Fixture() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A fresh copy of the generated library, its backups beside it.
    fs::path freshCopy(const std::string& name) {
        // An earlier copy of the same name is overwritten and its backups deleted, so each
        // repetition starts from the same books. Close any store on the old copy before calling
        // this.
        fs::path copy = folder / name;
        fs::remove_all(folder / (name + "-backups"));
        fs::copy_file(library.path, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// A ratio of 2 means the importer took twice the floor's time: 0.5 s against 0.25 s gives 500,000
// and 250,000 microseconds.
void report(benchmark::State& state, double seconds, double floorSeconds) {
    state.counters["us"] = seconds * 1e6;
    state.counters["floor_us"] = floorSeconds * 1e6;
    state.counters["ratio"] = seconds / floorSeconds;
}

// This runs on the fixture's own file, from which the apply benchmark takes its copies, so
// anything written here would carry over into them.
void ImportPreviewOf20000Books(benchmark::State& state) {
    Fixture& f = fixture();
    LibraryStore store(f.library.path.string(), f.library.key);
    SQLiteDatabase side(f.library.path.string(), f.library.key);
    for (auto _ : state) {
        auto start = Clock::now();
        auto preview = Importer::preview(f.rows, f.options, store, nullptr);
        double seconds = secondsSince(start);
        benchmark::DoNotOptimize(preview);
        if (preview.importableCount() != rowsInFile) state.SkipWithError("the preview did not take every row");

        start = Clock::now();
        int64_t found = 0;
        // Row 0 is the heading, so the look-ups start at 1. Cells are taken by the CSV's column
        // order, 0 for the barcode and 2 for the title, which makes 40,000 queries.
        for (size_t r = 1; r < f.rows.size(); ++r) {
            found += side.query("SELECT id FROM books WHERE barcode = ? COLLATE NOCASE", {f.rows[r][0]}).size();
            found += side.query("SELECT id FROM books WHERE title = ? COLLATE NOCASE LIMIT 1", {f.rows[r][2]}).size();
        }
        benchmark::DoNotOptimize(found);
        report(state, seconds, secondsSince(start));
    }
}

void ImportApplyOf20000Books(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        fs::path copy = f.freshCopy("apply.sqlite");
        auto store = std::make_unique<LibraryStore>(copy.string(), f.library.key);
        // The backups go to the folder that freshCopy clears for this name, so they don't pile up
        // between repetitions.
        store->updateSettings(
            [&](LibrarySettings& s) { s.backupFolder = (f.folder / "apply.sqlite-backups").string(); });
        // The preview is made against the very copy it will be applied to, before the clock
        // starts, so only the apply is measured.
        auto preview = Importer::preview(f.rows, f.options, *store, nullptr);
        state.ResumeTiming();

        auto start = Clock::now();
        auto result = Importer::apply(preview, *store, Date::fromDatabase(f.library.now));
        double seconds = secondsSince(start);
        if (result.created != rowsInFile) state.SkipWithError("the import did not create every book");

        state.PauseTiming();
        // Closes the importer's store, so that no connection to its copy is open while the floor
        // runs.
        store.reset();
        fs::path floorCopy = f.freshCopy("floor.sqlite");
        SQLiteDatabase db(floorCopy.string(), f.library.key);
        // VACUUM INTO refuses a target that already holds data, so the last repetition's backup
        // has to go first.
        fs::remove(f.folder / "floor-backup.sqlite");
        state.ResumeTiming();

        start = Clock::now();
        // This stands outside the transaction below because SQLite can't VACUUM within one.
        db.query("VACUUM INTO ?", {(f.folder / "floor-backup.sqlite").string()});
        db.transaction([&] {
            // The page count is computed from r instead of being parsed from text such as "200
            // pages", and the title key is a plain prefix and title, so the floor does almost
            // nothing but insert.
            for (size_t r = 1; r < f.rows.size(); ++r)
                db.query(
                    "INSERT INTO books(barcode, title, authors, page_count, added_at, title_key) VALUES(?, ?, ?, ?, ?, "
                    "?)",
                    {f.rows[r][0], f.rows[r][2], f.rows[r][3], int64_t(100 + r % 400), f.library.now,
                     "title:" + f.rows[r][2]});
        });
        report(state, seconds, secondsSince(start));
    }
}

// Receives one value per repetition for each figure; the list must not be empty, since the result
// of min_element is dereferenced.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(ImportPreviewOf20000Books)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
// Each repetition calls the function anew, with two fresh copies, while the generated library and
// the rows read from the workbook are reused.
BENCHMARK(ImportApplyOf20000Books)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
