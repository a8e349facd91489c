// The desktop import page drawn in a window on Qt's offscreen platform, on the generated library
// (bench/LibraryGenerator): a roster CSV of 1,500 pupils and a workbook of 5,000 books saved by
// LibreOffice (soffice on PATH), each read once, then "Check the Import" clicked, to the page drawn
// with the check's answer (the check on a worker, progress posted to the user-interface thread).
// Beside it, its true floor: plain SQL on a second connection reading once what the check compares
// with (every pupil's ID and name, or every copy's barcode, ISBN and title), then one C++ pass over
// the same rows deciding each row's action and look-alike warning. The two answers' counts are
// compared once, untimed (`same`). Counters: ours_us, floor_us and ratio = ours / floor;
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "DesktopModelLibrary.hpp"
#include "PairedTimings.hpp"
#include "Percentiles.hpp"
#include "Vevuvez/Import/ImportView.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"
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

// New records and look-alike warnings: what the check's answer shows.
struct Answer {
    int64_t created = 0, warned = 0;
    bool operator==(const Answer&) const = default;
};

std::string folded(const std::string& cell) { return text::caseFolded(text::trimmed(cell)); }

// The floor: the library's side read once in plain SQL, then every row decided in C++. The files'
// columns are known: ID, first name, last name, year, form; barcode, ISBN, title, author, pages.
Answer floorCheck(SQLiteDatabase& db, const Importer::Rows& rows, bool roster) {
    std::unordered_set<std::string> keys, looks, seen;
    Answer answer;
    if (roster) {
        for (const auto& row : db.query("SELECT admission_number, first_name, last_name FROM students")) {
            keys.insert(text::lowercased(row.string("admission_number")));
            looks.insert(folded(row.string("first_name")) + "\n" + folded(row.string("last_name")));
        }
    } else {
        for (const auto& row : db.query("SELECT barcode, title FROM books")) {
            keys.insert(text::lowercased(row.string("barcode")));
            looks.insert(folded(row.string("title")));
        }
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() < 5) continue;
        const std::string key = text::lowercased(text::trimmed(row[0]));
        if (!seen.insert(key).second || keys.contains(key)) continue;
        if (!roster && !text::wholeNumber(text::trimmed(row[4]))) continue;
        ++answer.created;
        if (looks.contains(roster ? folded(row[1]) + "\n" + folded(row[2]) : folded(row[2]))) ++answer.warned;
    }
    return answer;
}

Answer shown(const ImportPreview& preview) {
    Answer answer;
    for (const auto& record : preview.records)
        if (record.action == ImportAction::create) {
            ++answer.created;
            answer.warned += !record.message.empty();
        }
    return answer;
}

void check(benchmark::State& state, bool roster) {
    Fixture& f = fixture();
    f.read(roster ? f.pupils : f.books, roster ? ImportTarget::students : ImportTarget::books);
    const Importer::Rows rows = f.model.importState.peek().currentRows();
    SQLiteDatabase plain(f.made.library.path.string(), f.made.library.key);
    ui::testing::TestWindow window([&] { return ui::AnyView(desktop::ImportView(f.model)); }, {1000, 900});
    window.update();
    state.counters["rows"] = double(rows.size());
    int64_t failures = 0;
    vevuvez::bench::paired(
        state,
        [&] {
            if (!window.click("Check the Import")) ++failures;
            f.pump();
            window.update();
        },
        [&] { benchmark::DoNotOptimize(floorCheck(plain, rows, roster)); });
    const auto& preview = f.model.importState.peek().preview;
    state.counters["same"] = preview && shown(*preview) == floorCheck(plain, rows, roster);
    bench::countFailures(state, failures);
}

void checkRosterCSV(benchmark::State& state) { check(state, true); }
void checkBookWorkbook(benchmark::State& state) { check(state, false); }

}  // namespace

BENCHMARK(checkRosterCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(checkBookWorkbook)->Unit(benchmark::kMillisecond);
