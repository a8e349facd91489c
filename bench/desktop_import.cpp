// The desktop import page's check on the generated library (bench/LibraryGenerator): a roster CSV
// of 1,500 pupils and a workbook of 5,000 books saved by LibreOffice (soffice on PATH), each
// checked through the model (a worker, progress posted to the user-interface thread, the preview
// posted back) beside its floor: the importer's preview of the same rows called bare on a reader
// of the same file. Counters: ours_us, floor_us and ratio = ours / floor. Runs on Qt's offscreen
// platform; --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "DesktopModelLibrary.hpp"
#include "PairedTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "shared-readers/TabularFile.hpp"

namespace {

using namespace vevuvez;

struct Fixture {
    vevuvez::bench::DesktopModelLibrary made{"desktop-import"};
    desktop::AppModel& model = *made.model;
    std::filesystem::path pupils = made.folder / "pupils.csv";
    std::filesystem::path books = made.folder / "books.xlsx";

    Fixture() {
        {
            std::ofstream csv(pupils);
            csv << "Student ID,First name,Last name,Year group,Form\n";
            for (int i = 0; i < 1500; ++i)
                csv << "R" << 10000 + i << ",Pupil" << i << ",Family" << i % 300 << ",Year " << 7 + i % 5 << ","
                    << 7 + i % 5 << char('A' + i % 4) << "\n";
        }
        {
            std::ofstream csv(made.folder / "books.csv");
            csv << "Barcode,ISBN,Title,Author,Pages\n";
            for (int i = 0; i < 5000; ++i)
                csv << "IMP" << 100000 + i << ",,Imported title " << i << ",Author " << i % 997 << "," << 100 + i % 400
                    << "\n";
        }
        const std::string command = "soffice --headless -env:UserInstallation=file://" +
                                    (made.folder / "profile").string() + " --convert-to xlsx --outdir '" +
                                    made.folder.string() + "' '" + (made.folder / "books.csv").string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("soffice could not make the workbook");
        model.settings = model.store->settings();
    }
    void pump() {
        for (int i = 0; i < 1'000'000 && model.importState.peek().isWorking; ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    void read(const std::filesystem::path& file, ImportTarget target) {
        model.setImportTarget(target);
        model.readImportFile(file);
        pump();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void check(benchmark::State& state, bool roster) {
    Fixture& f = fixture();
    f.read(roster ? f.pupils : f.books, roster ? ImportTarget::students : ImportTarget::books);
    const Importer::Rows rows = f.model.importState.peek().currentRows();
    const ImportOptions options = f.model.importState.peek().options(false);
    const std::shared_ptr<LibraryStore> reader = f.model.store->openReader();
    state.counters["rows"] = double(rows.size());
    vevuvez::bench::paired(
        state,
        [&] {
            f.model.checkImport();
            f.pump();
        },
        [&] { benchmark::DoNotOptimize(Importer::preview(rows, options, *reader, nullptr)); });
}

void checkRosterCSV(benchmark::State& state) { check(state, true); }
void checkBookWorkbook(benchmark::State& state) { check(state, false); }

}  // namespace

BENCHMARK(checkRosterCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(checkBookWorkbook)->Unit(benchmark::kMillisecond);
