// The labels screen on the generated library (20,000 books, 1,500 students, each given a photo;
// VV_BENCH_LOANS old loans, 150,000 by default), drawn in a real window on Qt's offscreen
// platform: loading every book's label and every student's card on the label worker until the
// screen is drawn with its count and first sheet, and printing them (the whole document rendered
// on the worker and handed over). Beside each its true floor in plain SQL on a second connection:
// for the load, the count and the first sheet's rows in the sheet's order; for the print, every
// row the document needs (the cards' photos with them) in one statement, given to the same
// renderer, as no cheaper code makes the same document. Counters: ms for ours and the floor,
// ratio = ours / floor, and the printed document's size in MB.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DesktopModelLibrary.hpp"
#include "Vevuvez/Screens/Labels/LabelsView.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using Clock = std::chrono::steady_clock;

// The smallest whole JPEG: enough for the card page to embed it as a data address.
const Bytes tinyJPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                        0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};

struct Fixture {
    bench::DesktopModelLibrary made{"labels"};
    AppModel& model = *made.model;
    std::shared_ptr<LibraryStore> bare;
    std::unique_ptr<SQLiteDatabase> plain;
    std::unique_ptr<ui::testing::TestWindow> window;
    size_t printedBytes = 0;
    bool printed = false;

    Fixture() {
        // The worker opens the library the way the program does: the path and key from the
        // environment.
        ::setenv("VEVUVEZ_DB", made.library.path.c_str(), 1);
        ::setenv("VEVUVEZ_DB_KEY", LibraryKey{made.library.key}.recoveryText().c_str(), 1);
        bare = std::make_shared<LibraryStore>(made.library.path.string(), made.library.key);
        std::vector<PhotoFile> photos;
        for (const Student& s : bare->cardStudents("")) photos.push_back({s.admissionNumber + ".jpg", tinyJPEG});
        bare->importStudentPhotos(photos);
        plain = std::make_unique<SQLiteDatabase>(made.library.path.string(), made.library.key);
        window = std::make_unique<ui::testing::TestWindow>([this] { return ui::AnyView(LabelsView(model, {})); },
                                                           ui::Size{1200, 900});
        model.labelPrint = [this](std::function<std::string()> makePage, double, double, const std::string&,
                                  std::function<void(bool)> sent) {
            // Made here, as the print window's worker makes it.
            printedBytes = makePage().size();
            printed = true;
            sent(true);
        };
    }
    template <class Done>
    void pump(Done done) {
        for (int i = 0; i < 200000 && !done(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

const char* bookOrder = " FROM books ORDER BY dewey, title";
const char* cardOrder = " FROM students WHERE left_at IS NULL ORDER BY year_group, form, last_name, first_name";

// The count and the first sheet's rows, as the screen shows them.
size_t plainFirstSheet(SQLiteDatabase& db, LabelKind kind, int64_t perPage) {
    const bool books = kind == LabelKind::books;
    size_t seen = size_t(
        db.query(books ? "SELECT COUNT(*) AS n FROM books" : "SELECT COUNT(*) AS n FROM students WHERE left_at IS NULL")
            .at(0)
            .int_("n"));
    db.forEachRow(std::string(books ? "SELECT barcode, title, authors, dewey"
                                    : "SELECT first_name, last_name, "
                                      "admission_number, year_group") +
                      (books ? bookOrder : cardOrder) + " LIMIT ?",
                  {SQLiteValue(perPage)}, [&](const SQLiteDatabase::RowView&) { ++seen; });
    return seen;
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state, double ours, double floor, size_t bytes = 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours / n * 1000;
    state.counters["floor_ms"] = floor / n * 1000;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
    if (bytes) state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
}

void loadAndPrint(benchmark::State& state, LabelKind kind) {
    Fixture& f = fixture();
    f.model.labelKind = kind;
    double loadOurs = 0, loadFloor = 0, printOurs = 0, printFloor = 0;
    const bool printing = state.range(0) == 1;
    for (auto _ : state) {
        auto a = Clock::now();
        const int64_t ticket = f.model.labelTicket + 1;
        f.model.labelCount = -1;
        f.model.reloadLabels();
        f.pump([&] { return f.model.labelTicket == ticket && f.model.labelCount.peek() >= 0; });
        f.window->update();
        auto b = Clock::now();
        benchmark::DoNotOptimize(plainFirstSheet(
            *f.plain, kind,
            kind == LabelKind::books ? f.model.currentBookSheet().perPage() : f.model.currentCardSheet().perPage()));
        auto c = Clock::now();
        loadOurs += std::chrono::duration<double>(b - a).count();
        loadFloor += std::chrono::duration<double>(c - b).count();
        if (!printing) continue;

        f.printed = false;
        auto d = Clock::now();
        f.model.printLabelsOrCards();
        f.pump([&] { return f.printed; });
        auto e = Clock::now();
        if (kind == LabelKind::books) {
            std::vector<BookLabel> labels;
            f.plain->forEachRow(std::string("SELECT barcode, title, authors, dewey") + bookOrder, {},
                                [&](const SQLiteDatabase::RowView& row) {
                                    labels.emplace_back(row.text(0), row.text(1), row.text(2), row.text(3));
                                });
            benchmark::DoNotOptimize(
                LabelRenderer::labelsHTML(labels, f.model.currentBookSheet(), "", 0, false, false));
        } else {
            std::vector<StudentCard> cards;
            f.plain->forEachRow(
                std::string("SELECT TRIM(first_name || ' ' || last_name), year_group, form, admission_number, photo") +
                    cardOrder,
                {}, [&](const SQLiteDatabase::RowView& row) {
                    std::string group = row.text(1), form = row.text(2);
                    if (!form.empty()) group += (group.empty() ? "" : " \u00b7 ") + form;
                    std::optional<Bytes> photo;
                    if (!row.isNull(4)) {
                        std::string_view bytes = row.textView(4);
                        photo = Bytes(bytes.begin(), bytes.end());
                    }
                    cards.emplace_back(row.text(0), group, row.text(3), std::move(photo));
                });
            benchmark::DoNotOptimize(LabelRenderer::cardsHTML(cards, f.model.currentCardSheet(), "", std::nullopt, 0,
                                                              "#6b3fa0", true, true, false));
        }
        auto g = Clock::now();
        printOurs += std::chrono::duration<double>(e - d).count();
        printFloor += std::chrono::duration<double>(g - e).count();
    }
    if (printing)
        report(state, printOurs, printFloor, f.printedBytes);
    else
        report(state, loadOurs, loadFloor);
    state.counters["listed"] = static_cast<double>(f.model.labelCount.peek());
}

void bookLabels(benchmark::State& state) { loadAndPrint(state, LabelKind::books); }
void studentCards(benchmark::State& state) { loadAndPrint(state, LabelKind::cards); }

// Argument 0: loading the list; 1: printing it.
BENCHMARK(bookLabels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(studentCards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
