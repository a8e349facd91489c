// The labels model on the generated library (20,000 books, 1,500 students, each given a photo):
// loading every book's label and every student's card on the label worker, and printing them
// (rendering the whole document on the worker and handing it over), each beside the floor of the
// same store calls and renderer made bare on one connection. Counters: ms for ours and the floor,
// ratio = ours / floor, and the printed document's size in MB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DesktopModelLibrary.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "platform/ui/Application.hpp"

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
        model.labelPrint = [this](const std::string& html, double, double, const std::string&,
                                  std::function<void(bool)> sent) {
            printedBytes = html.size();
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
        auto b = Clock::now();
        if (kind == LabelKind::books)
            benchmark::DoNotOptimize(f.bare->labelBooks(std::nullopt, "", Date::now()));
        else
            benchmark::DoNotOptimize(f.bare->cardStudents(""));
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
            for (const Book& book : f.model.labelBooksCache) labels.emplace_back(book);
            benchmark::DoNotOptimize(
                LabelRenderer::labelsHTML(labels, f.model.currentBookSheet(), "", 0, false, false));
        } else {
            std::vector<StudentCard> cards;
            for (const Student& s : f.model.cardStudentsCache) cards.emplace_back(s, f.bare->studentPhoto(s.id));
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
