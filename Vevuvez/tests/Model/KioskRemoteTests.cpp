// The student window's actions with the desktop connected to a real VevuvezWeb on a loopback port:
// the pupils see the same sentences, and no call carries the desktop's clock as "now".

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Remembers every call's name and body as it goes to the server. Being no HTTP backend itself, it
// keeps the window's calls on this one store, where they are seen.
class RecordingHTTPBackend : public RemoteBackend {
public:
    // The real backend is a member and not a base class, so that this object is not taken for an
    // HTTP backend.
    explicit RecordingHTTPBackend(const std::string& url) : http(url) {}
    HTTPRemoteBackend http;
    std::vector<std::pair<std::string, std::string>> calls;
    // Recorded before it is sent on, so a call the server refuses is in the list too. info(),
    // login() and logout() are passed on without being recorded.
    std::string call(std::string_view name, const std::string& body) override {
        calls.emplace_back(std::string(name), body);
        return http.call(name, body);
    }
    ServerInfo info() override { return http.info(); }
    StaffMember login(const std::string& username, const std::string& password) override {
        return http.login(username, password);
    }
    void logout() noexcept override { http.logout(); }
};

// Runs the server as a program of its own on a library file prepared here, then drives the kiosk
// through a store that has only the remote backend.
TEST(KioskRemote, PupilsGetTheSameSentencesFromALibraryServer) {
    vvtest::TempFolder served;
    const std::filesystem::path file = served.path / "Served.sqlite";
    const LibraryKey key = LibraryKey::random();
    int64_t sam = 0;
    {
        // The block closes this connection before the server opens the same file.
        LibraryStore library(file.string(), key.bytes);
        library.setOnboardingDone();
        vvtest::addAdministrator(library);
        LibrarySettings s = library.settings();
        s.studentsCanReturn = true;
        s.bookOfTheWeek = BookOfTheWeekMode::popular;
        library.saveSettings(s);
        vvtest::addStudent(library, "S1", "Ada", "Lovelace");
        sam = vvtest::addStudent(library, "S2", "Sam", "Jones");
        vvtest::addBook(library, "B1", "Borrowable");
        // Uses the real time, because the server works by its own clock and a fixed date here
        // would not agree with it.
        library.checkOut(vvtest::addBook(library, "B2", "Wanted"), sam, {}, Date::now());
    }
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the server starts in that folder.
    std::ofstream(served.path / "vevuvez-web.json") << R"({"api": true})";
    vvtest::ServingWeb web(vvtest::ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                              {"XDG_DATA_HOME", (served.path / "home").string()}},
                                              .folder = served.path});
    auto backend = std::make_shared<RecordingHTTPBackend>(web.url());
    auto store = std::make_shared<LibraryStore>(backend);
    // Needs the administrator added while the library was open above.
    store->signIn("head", "correct horse");

    KioskModel kiosk(store);
    kiosk.now = [] { return Date::now(); };
    int changes = 0;
    kiosk.onChange = [&] { ++changes; };
    // Searches through the kiosk itself, so that the listing comes from the server as well. Each
    // title must match one row, since the first is the one opened.
    auto act = [&](KioskAction action, const std::string& title, const std::string& code) {
        kiosk.search = title;
        kiosk.reload();
        EXPECT_EQ(kiosk.listings.peek().size(), 1u) << title;
        if (kiosk.listings.peek().empty()) return std::string();
        kiosk.select(kiosk.listings.peek().front());
        kiosk.step = KioskStep::enterID(action);
        kiosk.studentCode = code;
        kiosk.perform();
        return kiosk.step.peek().message;
    };
    const std::string lent = act(KioskAction::borrow, "Borrowable", "S1");
    // The due date depends on the day the test runs, so the expected sentence is built from the
    // loan the server reports.
    auto loan = store->activeLoan(kiosk.selected.peek()->book.id);
    ASSERT_TRUE(loan) << lent;
    EXPECT_EQ(lent, "Enjoy “Borrowable”, Ada! Please bring it back by " + AppFormat::dateText(loan->loan.dueAt) + ".");
    EXPECT_EQ(act(KioskAction::giveBack, "Borrowable", "S1"),
              "Thank you, Ada! “Borrowable” is back. Please put it on the returns shelf.");
    EXPECT_EQ(act(KioskAction::reserve, "Wanted", "S1"),
              "Done, Ada! You're first in line for “Wanted”. A librarian will tell you when it's back.");
    EXPECT_EQ(act(KioskAction::giveBack, "Wanted", "S1"),
              "That ID doesn't match the person who borrowed this book. Ask a librarian for help.");
    EXPECT_EQ(act(KioskAction::borrow, "Wanted", "NOPE"),
              "We couldn't find that ID. Check it and try again, or ask a librarian.");
    // Three of the five actions succeed: the borrow, the give-back and the reservation. The wrong
    // borrower and the unknown ID change nothing.
    EXPECT_EQ(changes, 3);
    // Both tabs are visited so that the reads behind them are among the recorded calls.
    kiosk.select(StudentTab::home);
    kiosk.select(StudentTab::leaders);

    std::set<std::string> names;
    for (const auto& [name, body] : backend->calls) {
        names.insert(name);
        // An empty body is not valid JSON, so it is read as an object without arguments.
        Json arguments = Json::parse(body.empty() ? "{}" : body);
        EXPECT_FALSE(arguments.contains("now")) << name << " " << body;
    }
    // Proves that the calls in question were really made; without them the check for “now” would
    // pass on an empty list.
    for (const char* expected : {"checkOut", "checkIn", "reserve", "homeFeed", "bookOfTheWeek", "leaderboardSections"})
        EXPECT_TRUE(names.count(expected)) << expected;
}

}  // namespace
