// The Books screen's two costly moments on a generated library of 20,000 books and 150,000 loans
// (bench/LibraryGenerator): one keystroke in the search (with and without a reading-level
// filter), and opening a book that has 25 copies. Each beside its floor: the same store reads
// made bare on the same store. Counters: ours_us, floor_us and ratio = ours / floor.

#include <benchmark/benchmark.h>

#include <chrono>

#include "DesktopModelLibrary.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

vevuvez::bench::DesktopModelLibrary& fixture() {
    static vevuvez::bench::DesktopModelLibrary library("books-screen");
    return library;
}

void report(benchmark::State& state, double ours, double floor) {
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["floor_us"] = floor / n * 1e6;
    state.counters["ratio"] = ours / floor;
}

void keystroke(benchmark::State& state, bool levelFilter) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const std::vector<std::string> levels = store.readingLevels();
    const std::string level = levelFilter && !levels.empty() ? levels.front() : "";
    m.bookLevelFilter = level;
    const char* typed[] = {"t", "th", "the"};
    double ours = 0, floor = 0;
    int i = 0;
    for (auto _ : state) {
        const std::string text = typed[i++ % 3];
        auto a = Clock::now();
        m.bookSearch = text;
        m.bookPage = 40;
        m.reloadBooks();
        auto b = Clock::now();
        if (!level.empty()) {
            benchmark::DoNotOptimize(store.booksFiltered(level, std::nullopt, text));
            benchmark::DoNotOptimize(store.searchBooks(text, std::nullopt));
        } else {
            benchmark::DoNotOptimize(store.searchBooks(text, 40));
        }
        benchmark::DoNotOptimize(store.copyCounts());
        benchmark::DoNotOptimize(store.ratingTallies());
        benchmark::DoNotOptimize(store.readingLevels());
        auto c = Clock::now();
        ours += std::chrono::duration<double>(b - a).count();
        floor += std::chrono::duration<double>(c - b).count();
    }
    report(state, ours, floor);
}

void searchKeystroke(benchmark::State& state) { keystroke(state, false); }
void searchKeystrokeWithLevel(benchmark::State& state) { keystroke(state, true); }

void openBookWith25Copies(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    static const Book book = [&] {
        Book b;
        b.barcode = "BENCH-25";
        b.title = "Twenty-five copies";
        Book saved = store.saveBook(b);
        store.addCopies(saved.id, 24, m.now());
        return saved;
    }();
    double ours = 0, floor = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        m.selectBook(book);
        auto b = Clock::now();
        benchmark::DoNotOptimize(store.book(book.id));
        benchmark::DoNotOptimize(store.activeLoan(book.id));
        benchmark::DoNotOptimize(store.reservations(book.id));
        benchmark::DoNotOptimize(store.loanHistory(std::nullopt, book.id, desktop::AppModel::recordLoansShown));
        for (const Book& copy : store.copies(book.id)) benchmark::DoNotOptimize(store.availability(copy.id));
        benchmark::DoNotOptimize(store.ratingTally(book.id));
        auto c = Clock::now();
        ours += std::chrono::duration<double>(b - a).count();
        floor += std::chrono::duration<double>(c - b).count();
    }
    report(state, ours, floor);
}

}  // namespace

BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeystrokeWithLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(openBookWith25Copies)->Unit(benchmark::kMillisecond);
