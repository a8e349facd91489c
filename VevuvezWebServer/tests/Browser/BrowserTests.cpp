// Pages in a real browser: tools/browser-tests.sh runs these with VV_BROWSER_TESTS set, once the
// npm packages are installed; a plain test run skips them.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// The real router over a library file, with one staff page of its own that holds the mascot;
// staff logins are on and the test's session is the administrator's.
struct BrowserSite {
    BrowserSite() {
        auto& store = *library.store;
        store.updateSettings([](LibrarySettings& s) {
            s.schoolName = "Hill School";
            s.finesEnabled = true;
            s.studentRequests = false;
        });
        auto admin = addAdministrator(store);
        // Three loans, one of them reserved; two fines; four requests, hidden by the settings.
        int pupils = 0;
        auto pupil = [&] {
            Student student;
            student.admissionNumber = "P" + std::to_string(++pupils);
            student.firstName = "Pupil";
            return store.saveStudent(student).id;
        };
        auto lend = [&](const std::string& title, Date at) {
            Book book;
            book.title = title;
            int64_t id = store.saveBook(book).id;
            store.checkOut(id, pupil(), {}, at);
            return id;
        };
        lend("Loan", Date::now());
        store.reserve(lend("Wanted", Date::now()), pupil(), Date::now());
        for (int i = 0; i < 2; ++i) store.checkIn(lend("Late", Date::now().adding(-30 * 86400.0)), true, Date::now());
        for (int i = 0; i < 4; ++i) store.requestBook(std::nullopt, "Wish " + std::to_string(i), "", "", "");
        // The administrator's own newest change, offered for undo.
        {
            LibraryStore::ActingAs acting(store, admin.id);
            lend("Holes", Date::now());
        }
        app.emplace(library.store);

        http::Router router = app->makeRouter();
        router.add("GET", "/frame-test", pageRoute(*app, "GET", 0, true, false, [this](Req& req) {
                       std::string body =
                           "<div class=\"card\"><p>A page that shows the mascot.</p>"
                           "<div class=\"wibbet\" data-pose=\"checkin\" style=\"height:150px\">"
                           "<img src=\"/mascot/checkin\" alt=\"\" style=\"height:150px\"></div></div>"
                           "<script src=\"/mascot/wibbet.js\"></script>";
                       return htmlResponse(app->withStore(
                           [&](LibraryStore& s) { return staffPage("Frame Test", "/frame-test", body, s, req); }));
                   }));
        // A settings page with a flash and drawn covers.
        router.add("GET", "/frame-test/settings", pageRoute(*app, "GET", 0, true, false, [this](Req& req) {
                       Book book;
                       book.title = "The Secret Garden";
                       book.authors = "Frances Hodgson Burnett";
                       std::string body = "<div class=\"card\"><div class=\"row\">" + coverImage(book, true) +
                                          coverImage(book, false) + "</div></div>";
                       req.flash("Settings saved.");
                       req.playSound(SoundCue::checkedOut);
                       return htmlResponse(app->withStore(
                           [&](LibraryStore& s) { return staffPage("Email", "/settings/email", body, s, req); }));
                   }));
        server.emplace(std::move(router));

        auto lookup = app->session(std::nullopt);
        app->sessions.setStaff(lookup.token, admin);
        token = lookup.token;
    }

    CurrentConfig config{WebConfig()};
    LibraryFile library;
    std::optional<AppState> app;
    std::optional<RunningServer> server;
    std::string token;
};

}  // namespace

TEST(BrowserPages, FrameAppearanceAndMascotInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    BrowserSite site;
    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/frame.mjs", site.server->url(""), site.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}
