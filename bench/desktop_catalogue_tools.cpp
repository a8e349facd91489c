// The desktop's catalogue tools on a generated library of 20,000 books and 1,500 students
// (bench/LibraryGenerator; VV_BENCH_LOANS old loans, 150,000 by default), drawn in a real window
// on Qt's offscreen platform: one keystroke in the bulk edit panel's value with every book of the
// catalogue in the change (the publisher), until the panel shows its new preview; and opening the
// duplicates panel for books and for students, until it is drawn. Beside each its true floor in
// plain SQL on a second connection and plain C++: for the keystroke, every book's title and
// publisher read, those that would change counted and the first samples kept; for the duplicates,
// the books' (or students') names read, grouped by a folded key, and each group's members' loans
// counted through the indexes (the folding is ASCII, as the generated names are; `groups` and
// `floor_groups` show that they agree). Counters: p50/p99 of the input to the drawn window in ms,
// the model's part alone, the floor's p50, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DesktopModelLibrary.hpp"
#include "DrawnTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Catalogue/BulkEditPanel.hpp"
#include "Vevuvez/Screens/Catalogue/DuplicatesPanel.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

using bench::drawnBesideFloor;
using bench::millisecondsSince;

struct Fixture {
    bench::DesktopModelLibrary made{"catalogue-tools"};
    desktop::AppModel& model = *made.model;
    SQLiteDatabase plain{made.library.path.string(), made.library.key};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The preview's count and first samples for a new publisher.
size_t plainBulkPreview(SQLiteDatabase& db, const std::unordered_set<int64_t>& ids, const std::string& value) {
    size_t changing = 0;
    std::vector<std::pair<std::string, std::string>> samples;
    db.forEachRow("SELECT id, title, publisher FROM books", {}, [&](const SQLiteDatabase::RowView& row) {
        if (!ids.contains(row.int_(0)) || row.textView(2) == value) return;
        if (++changing <= 6) samples.emplace_back(row.text(1), row.text(2));
    });
    return changing + samples.size();
}

void bulkValueKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    auto& m = f.model;
    m.bookSearch = std::string();
    m.openBulkEdit(BulkTarget::books);
    const BulkField publisher = m.bulkEdit.peek()->fields.at(5);
    m.chooseBulkField(publisher);
    const std::vector<int64_t> listed = m.bulkEdit.peek()->ids;
    const std::unordered_set<int64_t> ids(listed.begin(), listed.end());
    state.counters["books"] = double(ids.size());
    ui::testing::TestWindow window([&] { return desktop::BulkEditPanel(m); }, {900, 700});
    window.update();
    const char* typed[] = {"W", "Wa", "Wal"};
    std::vector<double> timed, model, floor;
    size_t next = 0;
    for (auto _ : state) {
        const std::string value = typed[next++ % 3];
        auto start = Clock::now();
        if (!window.replaceText("bulk.value", value)) throw std::runtime_error("no value field");
        model.push_back(millisecondsSince(start));
        window.update();
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        benchmark::DoNotOptimize(plainBulkPreview(f.plain, ids, value));
        floor.push_back(millisecondsSince(start));
    }
    drawnBesideFloor(state, timed, model, floor);
}

// What the panel shows on opening over every book: the ids in the list's order, the books' own
// fields, and the first detail's (reading level's) preview for a blank value, the changes counted and
// six kept with their titles.
size_t plainBulkOpening(SQLiteDatabase& db) {
    std::vector<int64_t> ids;
    size_t changing = 0;
    std::vector<std::pair<std::string, std::string>> samples;
    db.forEachRow("SELECT id, title, reading_level FROM books ORDER BY title COLLATE NOCASE, id", {},
                  [&](const SQLiteDatabase::RowView& row) {
                      ids.push_back(row.int_(0));
                      if (row.textView(2).empty()) return;
                      if (++changing <= 6) samples.emplace_back(row.text(1), row.text(2));
                  });
    size_t fields = db.query("SELECT * FROM custom_fields WHERE entity = 'book' ORDER BY position, id").size();
    return ids.size() + changing + samples.size() + fields;
}

void openBulkEdit(benchmark::State& state) {
    Fixture& f = fixture();
    auto& m = f.model;
    m.bookSearch = std::string();
    m.bulkEdit = std::nullopt;
    ui::testing::TestWindow window([&] { return desktop::BulkEditPanel(m); }, {900, 700});
    window.update();
    std::vector<double> timed, model, floor;
    size_t books = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        m.openBulkEdit(BulkTarget::books);  // what the Books screen's "Change All…" does
        model.push_back(millisecondsSince(start));
        window.update();
        timed.push_back(millisecondsSince(start));
        books = m.bulkEdit.peek() ? m.bulkEdit.peek()->ids.size() : 0;

        start = Clock::now();
        benchmark::DoNotOptimize(plainBulkOpening(f.plain));
        floor.push_back(millisecondsSince(start));
        m.bulkEdit = std::nullopt;  // closed again, untimed
        window.update();
    }
    drawnBesideFloor(state, timed, model, floor);
    state.counters["books"] = double(books);
}

// Lower-case letters and digits only: the duplicates' key for ASCII names.
std::string folded(std::string_view text) {
    std::string key;
    for (unsigned char c : text)
        if (std::isalnum(c)) key += char(std::tolower(c));
    return key;
}

// The groups of more than one, their members' loans and loans out counted through the indexes.
size_t plainDuplicates(SQLiteDatabase& db, BulkTarget target) {
    const bool books = target == BulkTarget::books;
    struct Group {
        std::vector<int64_t> ids;
        std::unordered_set<std::string> titles;
    };
    std::unordered_map<std::string, Group> groups;
    db.forEachRow(books ? "SELECT id, title, authors, title_key FROM books"
                        : "SELECT id, first_name, last_name, '' FROM students",
                  {}, [&](const SQLiteDatabase::RowView& row) {
                      std::string one = folded(row.textView(1)), two = folded(row.textView(2));
                      if (books ? one.empty() : one.empty() && two.empty()) return;
                      Group& group = groups[one + '\x1f' + two];
                      group.ids.push_back(row.int_(0));
                      if (books) group.titles.insert(row.text(3));
                  });
    std::string members;
    size_t found = 0;
    for (const auto& [key, group] : groups) {
        if (group.ids.size() < 2 || (books && group.titles.size() < 2)) continue;
        ++found;
        for (int64_t id : group.ids) members += (members.empty() ? "" : ",") + std::to_string(id);
    }
    if (members.empty()) return found;
    if (books) {
        db.query("SELECT book_id, COUNT(*), SUM(returned_at IS NULL) FROM loans WHERE book_id IN (" + members +
                 ") GROUP BY book_id");
    } else {
        // The pupils' loans counted in their index alone, the few open ones apart.
        db.query("SELECT student_id, COUNT(*) FROM loans WHERE student_id IN (" + members + ") GROUP BY student_id");
        db.query(
            "SELECT student_id FROM loans INDEXED BY perf_open_loans WHERE returned_at IS NULL AND student_id IN (" +
            members + ")");
    }
    return found;
}

void openDuplicates(benchmark::State& state, BulkTarget target) {
    Fixture& f = fixture();
    auto& m = f.model;
    m.duplicates = std::nullopt;
    ui::testing::TestWindow window([&] { return desktop::DuplicatesPanel(m); }, {900, 700});
    window.update();
    std::vector<double> timed, model, floor;
    size_t floorGroups = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        m.findDuplicates(target);  // what the Books screen's menu command does
        model.push_back(millisecondsSince(start));
        window.update();
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        floorGroups = plainDuplicates(f.plain, target);
        floor.push_back(millisecondsSince(start));
        m.duplicates = std::nullopt;  // closed again, untimed
        window.update();
    }
    drawnBesideFloor(state, timed, model, floor);
    state.counters["groups"] = m.store ? double(m.store->findDuplicates(target).size()) : 0;
    state.counters["floor_groups"] = double(floorGroups);
}

void openBookDuplicates(benchmark::State& state) { openDuplicates(state, BulkTarget::books); }
void openStudentDuplicates(benchmark::State& state) { openDuplicates(state, BulkTarget::students); }

}  // namespace

BENCHMARK(openBulkEdit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(bulkValueKeystroke)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(openBookDuplicates)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(openStudentDuplicates)->Unit(benchmark::kMillisecond)->Iterations(10);
