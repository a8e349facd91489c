// The Students screen's two costly moments on a generated library of 1,500 students and 150,000
// loans (bench/LibraryGenerator): one keystroke in the student search, and opening the student
// with the longest loan history (reading journey, history and insight panel on). Each beside its
// floor: the same store reads made bare on the same store. Counters: ours_us, floor_us and ratio.

#include <benchmark/benchmark.h>

#include "DesktopModelLibrary.hpp"
#include "PairedTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;

vevuvez::bench::DesktopModelLibrary& fixture() {
    static vevuvez::bench::DesktopModelLibrary library("students-screen");
    return library;
}

void searchKeystroke(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const char* typed[] = {"a", "ah", "ahm"};
    int i = 0;
    std::string text;
    bench::paired(
        state,
        [&] {
            text = typed[i++ % 3];
            m.studentSearch = text;
            m.studentPage = 40;
            m.reloadStudents();
        },
        [&] { benchmark::DoNotOptimize(store.searchStudents(text, 40, false)); });
}

void openStudentWithLongHistory(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    static const Student reader = [&] {
        Student most;
        size_t longest = 0;
        for (const Student& s : store.searchStudents("", 300, false)) {
            const size_t loans = store.loanHistory(s.id, std::nullopt, 100000).size();
            if (loans > longest) {
                longest = loans;
                most = s;
            }
        }
        return most;
    }();
    m.section = desktop::Section::students;
    m.settings.modify([](LibrarySettings& s) { s.readingJourney = true; });
    m.showSuggestionInsight = true;
    m.showHistory = true;
    bench::paired(
        state, [&] { m.selectStudent(reader); },
        [&] {
            const Date now = m.now();
            benchmark::DoNotOptimize(store.currentLoans(reader.id));
            benchmark::DoNotOptimize(store.outstandingFines(reader.id));
            benchmark::DoNotOptimize(store.loanHistory(reader.id, std::nullopt, desktop::AppModel::recordLoansShown));
            benchmark::DoNotOptimize(store.studentPhoto(reader.id));
            benchmark::DoNotOptimize(store.summaryOptedOut(reader.id));
            benchmark::DoNotOptimize(store.readingJourney(reader.id, now));
            benchmark::DoNotOptimize(
                store.recordHistory(HistoryKind::student, reader.id, desktop::AppModel::historyShown));
            benchmark::DoNotOptimize(store.suggestionInsight(reader.id, desktop::AppModel::insightPicks, now));
        });
}

}  // namespace

BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(openStudentWithLongHistory)->Unit(benchmark::kMillisecond);
