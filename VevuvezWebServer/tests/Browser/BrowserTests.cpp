// Pages in a real browser: tools/browser-tests.sh runs these with VV_BROWSER_TESTS set, once the
// npm packages are installed; a plain test run skips them.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

struct CurrentConfig {
    explicit CurrentConfig(WebConfig c) : saved(WebConfig::current()) { WebConfig::setCurrent(std::move(c)); }
    ~CurrentConfig() { WebConfig::setCurrent(saved); }
    WebConfig saved;
};

// The real router with one staff page of its own that holds the mascot; staff logins are on and
// the test's session is an administrator's.
struct BrowserSite {
    BrowserSite() {
        settings.schoolName = "Hill School";
        settings.finesEnabled = true;
        settings.studentRequests = false;
        store.loginsEnabled = [] { return true; };
        store.onboardingState = [] { return false; };
        store.settings = [this] { return settings; };
        store.currentLoanCount = [] { return size_t(3); };
        store.activeReservationCount = [] { return size_t(1); };
        store.outstandingFineCount = [] { return size_t(2); };
        store.openRequestCount = [] { return size_t(4); };
        store.undoList = [] { return std::vector<seam::UndoItem>{{1, "Lend \"Holes\"", Date::now()}}; };
        store.bookCover = [](int64_t) { return std::optional<Bytes>(); };
        store.schoolLogo = [] { return std::optional<Bytes>(); };
        app.emplace(store);

        http::Router router = app->makeRouter();
        router.add("GET", "/frame-test", pageRoute(*app, "GET", 0, true, false, [this](Req& req) {
                       std::string body =
                           "<div class=\"card\"><p>A page that shows the mascot.</p>"
                           "<div class=\"wibbet\" data-pose=\"checkin\" style=\"height:150px\">"
                           "<img src=\"/mascot/checkin\" alt=\"\" style=\"height:150px\"></div></div>"
                           "<script src=\"/mascot/wibbet.js\"></script>";
                       std::lock_guard guard(app->storeLock);
                       return htmlResponse(staffPage("Frame Test", "/frame-test", body, app->store, req));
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
                       std::lock_guard guard(app->storeLock);
                       return htmlResponse(staffPage("Email", "/settings/email", body, app->store, req));
                   }));
        server.emplace(std::move(router));

        auto lookup = app->session(std::nullopt);
        std::lock_guard guard(app->lock);
        app->sessions[lookup.token].staff = StaffMember{1, "head", "Head Librarian", StaffRole::admin};
        token = lookup.token;
    }

    CurrentConfig config{WebConfig()};
    LibrarySettings settings;
    seam::StoreQueries store;
    std::optional<AppState> app;
    std::optional<RunningServer> server;
    std::string token;
};

}  // namespace

TEST(BrowserPages, FrameAppearanceAndMascotInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    BrowserSite site;
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/frame.mjs", site.server->url(""),
                              site.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}
