// The desktop's memory over the real standalone server on a generated library (20,000 books,
// 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number): a model and its main window
// on the platform Qt is given (X11 from desktop_memory.sh), connected through the Connect form's call as the app does,
// then the Desk, Books, Students, On Loan and the Desk again opened and drawn, and a morning's searching: 300 searches
// in Books (three digits of one title's number after another) and 50 in Students (an ID but its last digit), each
// drawn; the watch and the desk's workers settled after each step. `visitsMemory`: On Loan (or Books) and the Desk
// visited in turn 200 times in the program's main window (see there). desktop_memory.sh runs it all on the X11
// platform, as the program runs. Counters, in MB of the process's resident memory (/proc/self/status): `before_mb` the
// window drawn before connecting, `peak_mb` the most it reached from there (VmHWM, reset first), `kept_mb` once it is
// all done, `held_mb` the same after the allocator gave back what was freed (what the program still holds);
// `texts_kept` the measured texts kept for drawing. Beside them the true floor, `floor_mb`: `before_mb` plus the bytes
// of the rows the screens show, read in plain SQL on a connection of the bench's own to the server's file (`shown_kB`:
// every value's bytes, a number's eight). `offline_copy:1` is the same with the offline copy kept (its file's size
// `copy_kB`). Each repetition is a new model in a process whose drawing caches start empty, as a program's do;
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <thread>

#include "DesktopModelLibrary.hpp"
#include "FirstScreensFloor.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Internal/Element.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;

constexpr const char* password = "bench memory password";

bench::ServedLibrary& served() {
    static bench::ServedLibrary made("desktop-memory", [](const bench::GeneratedLibrary& library) {
        LibraryStore setUp(library.path.string(), library.key);
        setUp.addStaff("office", "Office", password, StaffRole::admin);
        setUp.setOnboardingDone();
    });
    return made;
}

double statusMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

// VmHWM starts again from the resident memory now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The bytes of every value of the rows, a number's eight.
size_t bytesOf(SQLiteDatabase& db, const std::string& sql) {
    size_t bytes = 0;
    for (const SQLiteRow& row : db.query(sql))
        for (const auto& [name, value] : row.values) {
            if (const std::string* text = value.ifText())
                bytes += text->size();
            else if (const Bytes* blob = value.ifBlob())
                bytes += blob->size();
            else
                bytes += 8;
        }
    return bytes;
}

// What the Desk, Books, Students and On Loan show: the first screens' lists and the staff.
size_t shownBytes(SQLiteDatabase& db) {
    size_t bytes = bytesOf(db, "SELECT id, username, display_name, role FROM staff");
    for (const std::string& sql : bench::firstScreensStatements()) bytes += bytesOf(db, sql);
    return bytes;
}

void settle(desktop::AppModel& m, ui::testing::TestWindow& window) {
    auto busy = [&] { return m.isWatchingServer || m.deskIsWorking() || m.isTakingOfflineCopy; };
    for (int i = 0; i < 20000 && busy(); ++i) {
        ui::Application::shared().processEvents();
        if (busy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    window.update();
}

void connectedMemory(benchmark::State& state) {
    bench::ServedLibrary& f = served();
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    const Date now = Date::fromDatabase(f.library.now);
    struct Searching {
        desktop::Section section;
        std::string field;
        std::vector<std::string> typed;
    };
    std::vector<Searching> searching{{desktop::Section::books, "books.search", {}},
                                     {desktop::Section::students, "students.search", {}}};
    // The generated titles are a few words and a number: a number's first three digits find a
    // page of other titles each time.
    for (const auto& row : plain.query("SELECT DISTINCT substr(title, -4, 3) AS v FROM books WHERE title GLOB "
                                       "'*[0-9][0-9][0-9][0-9]' ORDER BY id LIMIT 300"))
        searching[0].typed.push_back(row.string("v"));
    // An ID but its last digit: ten pupils each time.
    for (const auto& row : plain.query("SELECT DISTINCT substr(admission_number, 1, length(admission_number) - 1) AS v "
                                       "FROM students ORDER BY id LIMIT 50"))
        searching[1].typed.push_back(row.string("v"));
    int64_t failures = 0;
    for (auto _ : state) {
        ui::detail::forgetMeasuredTexts();
        auto m = std::make_unique<desktop::AppModel>(desktop::AppModel::Environment{
            .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
            .dataFolder = f.folder,
            .now = [now] { return now; },
        });
        auto window = std::make_unique<ui::testing::TestWindow>([&m] { return ui::AnyView(desktop::RootView(*m)); },
                                                                ui::Size{1100, 720});
        window->update();
        malloc_trim(0);
        const double before = statusMB("VmRSS");
        resetPeak();

        if (std::optional<std::string> failed = bench::connectThroughForm(*m, f.server->url, "office", password)) {
            state.SkipWithError(failed->c_str());
            return;
        }
        const bool keepsCopy = state.range(0) != 0;
        if (keepsCopy) m->setOfflineKeepCopy(true);
        m->watchTick();
        settle(*m, *window);
        for (desktop::Section section : {desktop::Section::desk, desktop::Section::books, desktop::Section::students,
                                         desktop::Section::loans, desktop::Section::desk}) {
            m->go(section);
            settle(*m, *window);
        }
        for (const auto& [section, field, searches] : searching) {
            m->go(section);
            settle(*m, *window);
            for (const std::string& typed : searches) {
                window->replaceText(field, typed);
                settle(*m, *window);
            }
        }
        m->go(desktop::Section::desk);
        settle(*m, *window);
        if (m->books.peek().empty() || m->activeLoans.peek().empty() || keepsCopy != m->offlineDesk->hasCopy())
            ++failures;
        std::error_code noFile;
        const auto copyBytes = std::filesystem::file_size(f.folder / OfflineDesk::copyFileName, noFile);
        const double texts = double(ui::detail::textMeasurementsKept());
        const double peak = statusMB("VmHWM"), kept = statusMB("VmRSS");
        malloc_trim(0);
        const double held = statusMB("VmRSS");
        const size_t shown = shownBytes(plain);

        state.counters["before_mb"] = before;
        state.counters["peak_mb"] = peak;
        state.counters["kept_mb"] = kept;
        state.counters["held_mb"] = held;
        state.counters["texts_kept"] = texts;
        state.counters["copy_kB"] = noFile ? 0 : double(copyBytes) / 1000;
        state.counters["shown_kB"] = double(shown) / 1000;
        state.counters["floor_mb"] = before + double(shown) / (1024.0 * 1024.0);
        state.counters["kept_over_floor_mb"] = kept - (before + double(shown) / (1024.0 * 1024.0));

        state.PauseTiming();
        if (keepsCopy) m->setOfflineKeepCopy(false);  // its files go with it
        window.reset();
        m.reset();
        state.ResumeTiming();
    }
    state.counters["failures"] = double(failures);
}

// The program's main window as it opens at launch, with its menus, over the model of `app`.
ui::SceneSpec mainWindow(desktop::VevuvezApp& app) {
    for (ui::SceneSpec& scene : app.scenes())
        if (scene.id.empty()) return scene;
    throw std::logic_error("no main window");
}

// The Desk and another screen (On Loan, or Books with `away:1`) visited in turn 200 times in the
// program's main window, menus and all, each by a click on its sidebar row as the librarian makes
// it, drawn and settled: the resident memory after 20 visits and after 200, as the process has it
// (`rss_20_mb`, `rss_200_mb`, `grown_mb` between them) and after the allocator gave back what was
// freed (`held_20_mb`, `held_200_mb`, `held_grown_mb`). The floor is the memory after 20 visits
// (`floor_mb`): the screens show the same rows at every visit, so a visit that lets go of what it
// built keeps nothing past it; `per_visit_kB` is what each of the last 180 kept.
void visitsMemory(benchmark::State& state) {
    bench::ServedLibrary& f = served();
    const Date now = Date::fromDatabase(f.library.now);
    const desktop::Section away = state.range(0) ? desktop::Section::books : desktop::Section::loans;
    int64_t failures = 0;
    for (auto _ : state) {
        ui::detail::forgetMeasuredTexts();
        auto app = std::make_unique<desktop::VevuvezApp>(desktop::AppModel::Environment{
            .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
            .dataFolder = f.folder,
            .now = [now] { return now; },
        });
        desktop::AppModel& m = app->model();
        auto window = std::make_unique<ui::testing::TestWindow>(mainWindow(*app));
        window->update();
        if (std::optional<std::string> failed = bench::connectThroughForm(m, f.server->url, "office", password)) {
            state.SkipWithError(failed->c_str());
            return;
        }
        m.watchTick();
        settle(m, *window);
        // What making and connecting freed (the generated library, the sign-in) goes back first:
        // the memory as the process has it is then the visits' own.
        malloc_trim(0);
        double rss20 = 0, rss200 = 0, held20 = 0, held200 = 0;
        for (int visit = 1; visit <= 200; ++visit) {
            for (desktop::Section section : {away, desktop::Section::desk}) {
                if (!window->click("section." + desktop::rawText(section))) ++failures;
                settle(m, *window);
            }
            const bool shown =
                away == desktop::Section::loans ? !m.activeLoans.peek().empty() : !m.books.peek().empty();
            if (!shown || m.section.peek() != desktop::Section::desk) ++failures;
            if (visit == 20 || visit == 200) {
                (visit == 20 ? rss20 : rss200) = statusMB("VmRSS");
                malloc_trim(0);
                (visit == 20 ? held20 : held200) = statusMB("VmRSS");
            }
        }
        state.counters["rss_20_mb"] = rss20;
        state.counters["rss_200_mb"] = rss200;
        state.counters["grown_mb"] = rss200 - rss20;
        state.counters["held_20_mb"] = held20;
        state.counters["held_200_mb"] = held200;
        state.counters["held_grown_mb"] = held200 - held20;
        state.counters["per_visit_kB"] = (rss200 - rss20) * 1024 / 180;
        state.counters["texts_kept"] = double(ui::detail::textMeasurementsKept());
        state.counters["floor_mb"] = rss20;
        state.PauseTiming();
        window.reset();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["failures"] = double(failures);
    if (failures) state.SkipWithError("a visit's screen showed nothing or it didn't come back to the Desk");
}

}  // namespace

// 1: with the offline copy kept, as the Settings' General page turns it on.
BENCHMARK(connectedMemory)->ArgName("offline_copy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// 1: Books and the Desk in place of On Loan and the Desk.
BENCHMARK(visitsMemory)->ArgName("away")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
