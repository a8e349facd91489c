// The desktop program's windows over a small library, shown one state at a time for the
// accessibility walk (Vevuvez/tests/Shell/accessibility-walk.sh): every section of the main
// window (the desk in each of its modes and at a loan limit, the book and student forms, a report, On Loan with more
// loans than the window shows), every settings
// pane, the student window with a book's sheet at each step of borrowing it, and a guide's card. It prints "step NAME"
// once a state is drawn and goes on to the next when the file COMMANDS holds one more line; "done" after the last. It
// quits after five minutes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Vevuvez/Guides/BuiltInGuides.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Screens/Settings/SettingsTab.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/DataProtection/DataProtection.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::Application;

namespace {

constexpr int longListLoans = 30;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

size_t linesIn(const std::string& file) {
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

std::shared_ptr<LibraryStore> smallLibrary(const std::string& path) {
    auto store = std::make_shared<LibraryStore>(path, LibraryKey::random().bytes);
    store->setOnboardingDone();
    Student ada;
    ada.admissionNumber = "S1";
    ada.firstName = "Ada";
    ada.lastName = "Lovelace";
    ada.form = "5B";
    ada = store->saveStudent(ada);
    Student ben;
    ben.admissionNumber = "S2";
    ben.firstName = "Ben";
    ben.lastName = "Ng";
    store->saveStudent(ben);
    Book lent;
    lent.barcode = "B1";
    lent.title = "The Lighthouse Cat";
    lent.authors = "Ann Author";
    lent = store->saveBook(lent);
    Book shelf;
    shelf.barcode = "B2";
    shelf.title = "Holes";
    store->saveBook(shelf);
    const Date now = Date::now();
    store->checkOut(lent.id, ada.id, {}, Date(now.secondsSince1970 - 86400 * 20));
    store->checkIn(lent.id, false, Date(now.secondsSince1970 - 86400 * 10));
    store->checkOut(lent.id, ada.id, {}, now);
    return store;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER COMMANDS\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string commands = argv[2];
    AppModel::Environment environment = AppModel::Environment::standard();
    environment.preferences = std::make_shared<platform::Preferences>(folder / "Preferences.json");
    environment.dataFolder = folder;
    environment.libraryPath = (folder / "Library.sqlite").string();
    environment.vault = nullptr;
    environment.protection = std::make_shared<platform::DataProtection>(folder / "Protection");
    environment.startsUp = false;

    Application& application = Application::shared();
    VevuvezApp app(environment);
    AppModel& m = app.model();
    std::shared_ptr<LibraryStore> store = smallLibrary(environment.libraryPath);
    const Student ada = *store->student(1);
    m.store = store;
    m.settings = store->settings();
    m.reloadEveryList();
    app.install(application);

    std::vector<std::pair<std::string, std::function<void()>>> steps;
    auto longList = std::make_shared<std::vector<int64_t>>();
    // More loans than the screen shows, for Tab to reach every row's buttons, before any pop-up menu
    // has been opened; back on the shelf for the states after it.
    steps.emplace_back("On Loan, a long list", [&m, store, longList] {
        const Student ben = *store->studentScanned("S2");
        for (int i = 1; i <= longListLoans; ++i) {
            Book book;
            book.barcode = "L" + std::to_string(i);
            book.title = "Long Book " + std::to_string(i);
            book = store->saveBook(book);
            store->checkOut(book.id, ben.id, {.overrideLimit = true}, Date::now());
            longList->push_back(book.id);
        }
        m.reloadEveryList();
        m.loadSection(Section::loans);
    });
    // More books than the Books list shows, for Tab and Down to reach every row; gone again after.
    auto longShelf = std::make_shared<std::vector<int64_t>>();
    steps.emplace_back("Books, a long list", [&m, store, longList, longShelf] {
        // The long list's books go, so the Books page holds the shelf's.
        for (int64_t id : *longList) {
            store->checkIn(id, false, Date::now());
            store->deleteBook(id);
        }
        longList->clear();
        for (int i = 1; i <= longListLoans; ++i) {
            Book book;
            book.barcode = "LS" + std::to_string(i);
            book.title = "Shelf Book " + std::to_string(i);
            longShelf->push_back(store->saveBook(book).id);
        }
        m.reloadEveryList();
        m.loadSection(Section::books);
    });
    for (Section s : allSections)
        steps.emplace_back(rawText(s), [&m, s, store, longList, longShelf] {
            for (int64_t id : *longList) store->checkIn(id, false, Date::now());
            for (int64_t id : *longShelf) store->deleteBook(id);
            if (!longList->empty() || !longShelf->empty()) m.reloadEveryList();
            longList->clear();
            longShelf->clear();
            // A report with a row to show, and a year or form to type.
            if (s == Section::reports) m.reportKind = ReportKind::booksOut;
            m.loadSection(s);
            if (s == Section::reports) m.runReport();
        });
    steps.emplace_back("Desk with a student", [&m] {
        m.loadSection(Section::desk);
        m.deskStudentCode = std::string("S1");
        m.deskFindStudent();
    });
    // Ada has one book out: at a limit of one the next asks whether to lend anyway.
    steps.emplace_back("Desk at the limit", [&m, store] {
        store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
        m.settings = store->settings();
        m.deskBookCode = std::string("B2");
        m.deskEnterBook();
    });
    steps.emplace_back("Desk checking in", [&m, store] {
        store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 5; });
        m.settings = store->settings();
        m.deskMode = DeskMode::checkIn;
    });
    steps.emplace_back("Desk fast scan", [&m] { m.setFastScan(true); });
    steps.emplace_back("Book form", [&m, store] {
        m.setFastScan(false);
        m.loadSection(Section::books);
        m.openBook(*store->bookByBarcode("B1"));
    });
    steps.emplace_back("New book", [&m] { m.newBook(); });
    steps.emplace_back("Student form", [&m, ada] {
        m.loadSection(Section::students);
        m.openStudent(ada);
    });
    for (SettingsTab tab : allSettingsTabs)
        steps.emplace_back("Settings: " + rawText(tab), [&m, tab] { m.openSettings(tab); });
    steps.emplace_back("Student window", [&m, &application] {
        if (ui::Window* settings = application.window("settings")) settings->close();
        m.studentWindowCommand();
    });
    KioskModel& kiosk = app.kiosk();
    steps.emplace_back("Student window: a book",
                       [&kiosk, store] { kiosk.select(store->listings("Holes", false, true).front()); });
    steps.emplace_back("Student window: Borrow", [&kiosk] {
        kiosk.studentCode = std::string();
        kiosk.step = KioskStep::enterID(KioskAction::borrow);
    });
    steps.emplace_back("Student window: All done",
                       [&kiosk] { kiosk.step = KioskStep::finished(true, "Enjoy the book, Ada!"); });
    steps.emplace_back("Guide card", [&m, &kiosk, &application] {
        kiosk.closeDetails();
        if (ui::Window* student = application.window("student")) student->close();
        m.loadSection(Section::desk);
        GuideRunner::shared().start(BuiltInGuides::all(m).front());
    });

    size_t next = 0;
    size_t asked = linesIn(commands);
    std::function<void()> poll = [&] {
        size_t now = linesIn(commands);
        if (next == 0 || now > asked) {
            asked = now;
            if (next == steps.size()) {
                say("done");
                application.quit();
                return;
            }
            steps[next].second();
            // Lets the windows the step asked for open and draw before the walk reads them.
            ui::after(0.4, [&, name = steps[next].first] { say("step " + name); });
            ++next;
        }
        ui::after(0.05, poll);
    };
    ui::after(0.5, poll);
    ui::after(300, [&] { application.quit(); });
    int status = application.run();
    ui::waitForBackgroundWork(20);
    return status;
}
