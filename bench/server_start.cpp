// The standalone server's start on a generated library (VV_BENCH_LOANS loans, 150,000 by default;
// 1000000 for a library whose backup is about 110 MB) with its backup due, as on the first start
// of a school day: from the spawn until the server answers GET /api/v1/info. The floor is the
// same start with backups turned off, so that nothing is due, timed in the same run. Counters:
// start_ms, floor_ms, ratio, and backup_mb (the size of the backup the start made).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
namespace fs = std::filesystem;

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-server-start-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Backups on and one due (none made yet), or off; no backup left from an earlier start.
    void prepare(bool backupDue) {
        std::error_code ignored;
        fs::remove_all(folder / "Backups", ignored);
        LibraryStore store(library.path.string(), library.key);
        LibrarySettings settings = store.settings();
        settings.backupsEnabled = backupDue;
        settings.backupFolder = (folder / "Backups").string();
        store.saveSettings(settings);
        SQLiteDatabase db(library.path.string(), library.key);
        db.execute("DELETE FROM settings WHERE key = 'lastBackupAt'");
    }

    double backupMB() const {
        double bytes = 0;
        std::error_code error;
        for (fs::directory_iterator it(folder / "Backups", error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error) && it->path().extension() == ".sqlite")
                bytes += double(it->file_size(error));
        }
        return bytes / 1e6;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void BM_ServerStartWithItsBackupDue(benchmark::State& state) {
    auto& f = fixture();
    double started = 0, floor = 0, backup = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        f.prepare(true);
        {
            bench::WebServerProcess server(f.folder, f.library);
            started += server.answeredAfterSeconds;
            // The backup goes on after the answer; the server's stop waits for it.
        }
        backup = f.backupMB();
        state.PauseTiming();
        f.prepare(false);
        {
            bench::WebServerProcess server(f.folder, f.library);
            floor += server.answeredAfterSeconds;
        }
        state.ResumeTiming();
        ++runs;
    }
    state.counters["start_ms"] = started / double(runs) * 1e3;
    state.counters["floor_ms"] = floor / double(runs) * 1e3;
    state.counters["ratio"] = started / floor;
    state.counters["backup_mb"] = backup;
}
BENCHMARK(BM_ServerStartWithItsBackupDue)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
