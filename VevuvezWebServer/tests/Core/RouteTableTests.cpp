/*
 * Compares the router that AppState builds with a table written out by hand, one row for each
 * route. The test builds the router twice, with the optional parts switched on and then off, and
 * walks its entries: each must have a row, come later in the table than the entry before it, and
 * carry the flags and body limit its row asks for. A last pass over the table finds rows that no
 * entry matched. No server is started and no request handled, so a new, moved or changed route
 * shows up here as a difference from the table.
 */
#include <gtest/gtest.h>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

using namespace vevuvez::web;

namespace {

// How a route is reached. Staff and public pages both go through the request wrapper and differ in
// their isPublic flag. An outside route, such as /logo or /offline-sw.js, carries no
// PageRouteInfo, so the test checks its place and its switch but not its limit.
enum class Kind { staffPage, publicPage, outside };
// formLimit: a route that takes no file refuses a multipart body of upload size.
enum class Limit { defaultLimit, photoLimit, formLimit };
// Which configuration setting a route depends on. A row with none must be registered in both
// passes; the others must be there with their setting on and be gone with it off. That applies to
// 4 api rows and 10 publicLibrary rows.
enum class Switch { none, api, publicLibrary };

// One expected route. The rows are plain aggregates filled in by position, so a new field belongs
// at the end or every row has to change with it.
struct Row {
    const char* group;
    // Half of what identifies a row. /undo stands in the table twice, once for GET and once for
    // POST, and only the method tells the two apart.
    const char* method;
    // Has to equal the router's pattern, including the name after a colon: a row with /books/:book
    // would not match the pattern /books/:id. The api rows have no leading slash because their
    // patterns are registered without one.
    const char* path;
    // Decides which checks the row gets: outside expects no PageRouteInfo, and the other two
    // expect one with isPublic set to match.
    Kind kind;
    // For a page this fixes both the useDefaultLimit flag and the size the test works out. Rows of
    // kind outside also hold defaultLimit, but the test moves on to the next entry before reading
    // it.
    Limit limit;
    // Read twice: once to refuse an entry whose setting is off, and once to excuse a row that is
    // missing for the same reason.
    Switch when;
};

// Every route of the server in registration order, with its flags.
const Row routeTable[] = {
    {"Sign-in", "GET", "/login", Kind::publicPage, Limit::defaultLimit, Switch::none},
    {"Sign-in", "POST", "/login", Kind::publicPage, Limit::formLimit, Switch::none},
    {"Sign-in", "POST", "/logout", Kind::publicPage, Limit::formLimit, Switch::none},
    {"Desk", "GET", "/", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Desk", "POST", "/desk/checkout", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Desk", "POST", "/desk/reserve", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Desk", "POST", "/desk/checkin", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "GET", "/books", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "GET", "/books/new", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "GET", "/books/:id", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "POST", "/books/lookup", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "POST", "/books/:id/cover", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "POST", "/books/:id/cover/remove", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "POST", "/books/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "POST", "/books/:id/copies", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Books", "POST", "/books/:id/delete", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "GET", "/students", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "GET", "/students/new", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "GET", "/students/:id", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "POST", "/students/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "GET", "/students/:id/photo", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "POST", "/students/:id/photo", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "POST", "/students/:id/photo/remove", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "POST", "/students/:id/left", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "POST", "/students/:id/restore", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Students", "POST", "/students/:id/delete", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "GET", "/loans", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "POST", "/loans/:id/return", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "POST", "/loans/:id/renew", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "GET", "/reservations", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "POST", "/reservations/:id/cancel", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "GET", "/fines", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "POST", "/fines/:id/paid", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "POST", "/fines/:id/waived", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "GET", "/reports", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Circulation lists", "GET", "/reports/view", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "GET", "/settings", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "POST", "/settings/logo", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "POST", "/settings/logo/remove", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "GET", "/settings/loans", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "GET", "/settings/students", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "GET", "/settings/sounds", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "POST", "/settings/holidays", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "POST", "/settings/holidays/:index/delete", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Settings", "POST", "/settings/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "GET", "/settings/schoolsystem", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/test", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/access", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/sync", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/preview", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/apply", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"School system", "POST", "/settings/schoolsystem/discard", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Feedback", "GET", "/feedback", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Feedback", "POST", "/feedback/send", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"GET /appearance", "GET", "/appearance", Kind::publicPage, Limit::defaultLimit, Switch::none},
    {"Custom reports", "GET", "/reports/custom", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Custom reports", "POST", "/reports/custom", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Staff accounts", "GET", "/settings/staff", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Staff accounts", "POST", "/settings/staff/add", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Staff accounts", "POST", "/settings/staff/role", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Staff accounts", "POST", "/settings/staff/password", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Staff accounts", "POST", "/settings/staff/disable", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Welcome", "GET", "/welcome", Kind::publicPage, Limit::defaultLimit, Switch::none},
    {"Welcome", "POST", "/welcome/save", Kind::publicPage, Limit::formLimit, Switch::none},
    {"Welcome", "POST", "/welcome/import", Kind::publicPage, Limit::formLimit, Switch::none},
    {"Welcome", "POST", "/welcome/skip", Kind::publicPage, Limit::formLimit, Switch::none},
    {"Backups", "GET", "/settings/backups", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "POST", "/settings/backups/now", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "POST", "/settings/backups/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "GET", "/settings/backups/download", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "POST", "/settings/backups/upload", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "GET", "/settings/backups/restore", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "POST", "/settings/backups/restore", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Backups", "POST", "/settings/backups/go-on", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"GET /settings/dataprotection", "GET", "/settings/dataprotection", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"Undo", "GET", "/undo", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Undo", "POST", "/undo", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Bulk changes", "GET", "/bulk", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Bulk changes", "POST", "/bulk", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading summaries", "GET", "/reports/summaries", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading summaries", "GET", "/reports/summaries/print", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading summaries", "POST", "/reports/summaries/email", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Fast desk", "GET", "/desk/fast", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Fast desk", "POST", "/desk/fast", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Duplicates", "GET", "/duplicates", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Duplicates", "POST", "/duplicates/merge", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Duplicates", "POST", "/duplicates/copies", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "GET", "/settings/import", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "GET", "/settings/import/template", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "POST", "/settings/import/upload", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "GET", "/settings/import/map", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "POST", "/settings/import/preview", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "GET", "/settings/import/check", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "POST", "/settings/import/commit", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "POST", "/settings/import/undo", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Import", "GET", "/settings/import/done", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Year end", "GET", "/settings/yearend", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Year end", "POST", "/settings/yearend/returnall", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Year end", "POST", "/settings/yearend/plan", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Year end", "POST", "/settings/yearend/preview", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Year end", "POST", "/settings/yearend/confirm", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Year end", "POST", "/settings/yearend/apply", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Labels and cards", "GET", "/labels", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Labels and cards", "POST", "/labels/photos", Kind::staffPage, Limit::photoLimit, Switch::none},
    {"Labels and cards", "GET", "/labels/print", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Custom fields", "GET", "/settings/fields", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Custom fields", "POST", "/settings/fields/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Custom fields", "POST", "/settings/fields/:id/delete", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"E-mail and reminders", "POST", "/settings/email/teachers", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"E-mail and reminders", "POST", "/settings/email/teachers/delete", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"E-mail and reminders", "GET", "/settings/email", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"E-mail and reminders", "POST", "/settings/email/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"E-mail and reminders", "POST", "/settings/email/test", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"E-mail and reminders", "GET", "/reminders", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"E-mail and reminders", "POST", "/reminders/send", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Receipts", "GET", "/receipt", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Receipts", "GET", "/receipt/test", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Receipts", "GET", "/settings/receipts", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Receipts", "POST", "/settings/receipts/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Receipts", "POST", "/settings/receipts/test", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"JSON API", "GET", "api/v1/info", Kind::outside, Limit::defaultLimit, Switch::api},
    {"JSON API", "POST", "api/v1/login", Kind::outside, Limit::defaultLimit, Switch::api},
    {"JSON API", "POST", "api/v1/logout", Kind::outside, Limit::defaultLimit, Switch::api},
    {"JSON API", "POST", "api/v1/call/:method", Kind::outside, Limit::defaultLimit, Switch::api},
    {"Reading programme", "GET", "/requests", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/requests", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/requests/:id", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/desk/rate", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "GET", "/settings/reading", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/settings/reading/goal", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/settings/reading/goal/:id/delete", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"Reading programme", "POST", "/settings/reading/familyemail", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/books/:id/botw", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "POST", "/settings/reading/familyreset", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading programme", "GET", "/library/leaders", Kind::publicPage, Limit::defaultLimit, Switch::publicLibrary},
    {"Reading programme", "GET", "/library/me", Kind::publicPage, Limit::defaultLimit, Switch::publicLibrary},
    {"Reading programme", "POST", "/library/me", Kind::publicPage, Limit::formLimit, Switch::publicLibrary},
    {"Reading programme", "POST", "/library/rate", Kind::publicPage, Limit::formLimit, Switch::publicLibrary},
    {"Reading programme", "POST", "/library/request", Kind::publicPage, Limit::formLimit, Switch::publicLibrary},
    {"Stocktake and class sets", "GET", "/stocktake", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "POST", "/stocktake", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "GET", "/stocktake/:id", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "POST", "/stocktake/:id/scan", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "POST", "/stocktake/:id/finish", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "POST", "/stocktake/:id/returnshelved", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"Stocktake and class sets", "POST", "/stocktake/:id/delete", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "GET", "/stocktake/:id/print", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "GET", "/stocktake/:id/csv", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "GET", "/classset", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Stocktake and class sets", "POST", "/classset", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Offline desk", "GET", "/desk/offline", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Offline desk", "GET", "/desk/offline/data", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Offline desk", "GET", "/desk/offline/token", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Offline desk", "POST", "/desk/offline/sync", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Offline desk", "GET", "/offline-sw.js", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Family links", "GET", "/family/:token", Kind::publicPage, Limit::defaultLimit, Switch::none},
    {"Family links", "GET", "/family/:token/summaries", Kind::publicPage, Limit::defaultLimit, Switch::none},
    {"Family links", "POST", "/family/:token/summaries", Kind::publicPage, Limit::formLimit, Switch::none},
    {"Family links", "GET", "/family/:token/shelf.json", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Family links", "POST", "/students/:id/summaries", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Family links", "GET", "/students/:id/family", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Family links", "POST", "/students/:id/family/email", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading challenges", "GET", "/settings/challenges", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading challenges", "POST", "/settings/challenges/save", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading challenges", "POST", "/settings/challenges/refresh", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading challenges", "POST", "/settings/challenges/:id/join", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Reading challenges", "POST", "/settings/challenges/:id/leave", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"Pupils' home page", "GET", "/settings/home", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/news", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/news/:id/delete", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/auto", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/lists", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/lists/:id", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/lists/:id/add", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' home page", "POST", "/settings/home/lists/:id/remove", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"Pupils' home page", "POST", "/settings/home/lists/:id/delete", Kind::staffPage, Limit::defaultLimit,
     Switch::none},
    {"Pupils' home page", "POST", "/books/:id/list", Kind::staffPage, Limit::defaultLimit, Switch::none},
    {"Pupils' library", "GET", "/library", Kind::publicPage, Limit::defaultLimit, Switch::publicLibrary},
    {"Pupils' library", "POST", "/library/home", Kind::publicPage, Limit::formLimit, Switch::publicLibrary},
    {"Pupils' library", "GET", "/library/search", Kind::publicPage, Limit::defaultLimit, Switch::publicLibrary},
    {"Pupils' library", "GET", "/library/book/:id", Kind::publicPage, Limit::defaultLimit, Switch::publicLibrary},
    {"Pupils' library", "POST", "/library/act", Kind::publicPage, Limit::formLimit, Switch::publicLibrary},
    {"Static assets", "GET", "/cover/:id", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/cover/pending/:key", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/logo", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/favicon.ico", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/mascot/wibbet.js", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/page.js", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/mascot/scene/:name", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/mascot/parts/:name", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/mascot/props/:name", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/ratings/:name", Kind::outside, Limit::defaultLimit, Switch::none},
    {"Static assets", "GET", "/mascot/:name", Kind::outside, Limit::defaultLimit, Switch::none},
};

// Puts a configuration in place for as long as the object lives and then brings back the one
// before. WebConfig::current is shared by the whole process, so without this the sizes and
// switches set here would carry over into the next pass or another test.
struct CurrentConfig {
    // The old configuration is saved in the initialiser, which runs before the body replaces it.
    // Saved any later, it would be the new one, and the destructor would restore nothing.
    explicit CurrentConfig(WebConfig c) : saved(WebConfig::current()) { WebConfig::setCurrent(std::move(c)); }
    // Runs on each way out of the scope, including the early return of a failed ASSERT, so a
    // failure here does not change the settings of the tests that follow.
    ~CurrentConfig() { WebConfig::setCurrent(saved); }
    // A copy held by value, so that the setCurrent call in the constructor cannot change it.
    WebConfig saved;
};

}  // namespace

// The checks run in both directions: from the router to the table for unknown, misplaced or
// wrongly flagged routes, then from the table to the router for missing ones. Checks whose failure
// would leave a null pointer to follow are ASSERTs and end the test; the others are EXPECTs, so
// one run can report several differences.
TEST(RouteTable, EveryRouteIsRegisteredInItsRowsOrderWithItsFlags) {
    // Holds the number of rows fixed, so deleting a row by mistake is noticed even if its route
    // went too. Adding a route means adding its row in the right place and raising this number.
    ASSERT_EQ(std::size(routeTable), 194u);
    // With the switches on all 194 rows must be registered. With them off the 14 rows that depend
    // on one must be gone, which leaves 180.
    for (bool switchesOn : {true, false}) {
        WebConfig config;
        config.api = switchesOn;
        config.publicLibrary = switchesOn;
        // The two sizes differ from each other and from the 1 MiB that other bodies get, so a
        // route that uses the wrong limit gives a wrong number. With 3 in both places, a photo
        // route on the default limit would pass.
        config.maxUploadMB = 3;
        config.maxPhotoUploadMB = 5;
        // Has to come before the AppState and its router, since the switches decide which routes
        // are registered. It stays in place until the end of the pass, so the limits further down
        // are worked out under the same configuration.
        CurrentConfig current(config);
        AppState app{vevuvez::LibraryStore::inMemory()};
        // Only the finished router is looked at. The library behind the AppState is held in memory
        // and stays empty, because none of the handlers is called.
        http::Router router = app.makeRouter();

        // One mark for each row, at the same index as in the table, and cleared for each pass. The
        // loop over the entries sets the marks and the last loop reads them.
        std::vector<bool> registered(std::size(routeTable), false);
        size_t previous = 0;
        // Needed because previous starts at 0, which is also the index of the first row: the check
        // index > previous would fail for GET /login although it is where it should be.
        bool first = true;
        for (const auto& entry : router.entries()) {
            const Row* row = nullptr;
            size_t index = 0;
            // Declared outside the loop because the index is needed afterwards, for the order
            // check and for the mark. If nothing matches, it ends at the table's size and row
            // stays null.
            for (; index < std::size(routeTable); ++index) {
                // Method and pattern must both match, and the search stops at the first row that
                // does. A linear search is enough for a table of this size.
                if (entry.method == routeTable[index].method && entry.pattern == routeTable[index].path) {
                    row = &routeTable[index];
                    break;
                }
            }
            // Ends the test, as the lines below follow row and use index to write into registered;
            // for an unknown route the one is null and the other lies past the end.
            ASSERT_TRUE(row) << entry.method << " " << entry.pattern << " is not in the route table";
            // Rows may be skipped, as they are with the switches off, but the index must rise each
            // time. A route registered twice fails here too, since its second entry finds the same
            // row again and its index is not greater than the one before.
            EXPECT_TRUE(first || index > previous) << entry.pattern << " is registered out of order";
            first = false;
            // Set even when the order was wrong, so one misplaced route is not reported over and
            // over. For the indexes 1, 3, 2, 4 only the 2 fails, and 4 is compared with 2.
            previous = index;
            registered[index] = true;
            // Catches a route that is registered without asking its setting. It can only fail in
            // the second pass, where switchesOn is false.
            EXPECT_TRUE(row->when == Switch::none || switchesOn) << entry.pattern << " exists with its switch off";

            // Given a pointer, any_cast returns null instead of throwing when the value holds
            // another type or nothing. That null is how a route outside the wrapper is told apart.
            const auto* info = std::any_cast<PageRouteInfo>(&entry.route.info);
            if (row->kind == Kind::outside) {
                EXPECT_FALSE(info) << entry.pattern << " should be outside the request wrapper";
                // There is no info to compare for such a route, so its remaining checks are left
                // out. Its row has been marked by now and still counts as registered.
                continue;
            }
            // An ASSERT because the next two lines read through the pointer.
            ASSERT_TRUE(info) << entry.pattern << " should go through the request wrapper";
            EXPECT_EQ(info->isPublic, row->kind == Kind::publicPage) << entry.pattern;
            // Photo and form routes both expect false here. POST /login and POST /labels/photos
            // look the same to this check, and only the computed limit below separates them.
            EXPECT_EQ(info->useDefaultLimit, row->limit == Limit::defaultLimit) << entry.pattern;
            // Stands for the start of a request, with just the method and the content type and no
            // body, as limitFor is asked for a size before there is a body to measure.
            http::Request head;
            head.method = entry.method;
            // The upload sizes apply to multipart bodies. With another content type the limit is 1
            // MiB whatever the route allows, and the differences between the rows could not be
            // seen.
            head.headers.add("Content-Type", "multipart/form-data; boundary=x");
            // Only a POST that takes files gets more than 1 MiB. POST /books/save gives 3 MiB,
            // POST /labels/photos 5 MiB, and POST /login, a formLimit row, 1 MiB. A GET such as
            // /books gives 1 MiB too, although its row says defaultLimit.
            size_t expected = entry.method == std::string("POST") && row->limit != Limit::formLimit
                                  ? (row->limit == Limit::photoLimit ? 5 : 3) * mebibyte
                                  : mebibyte;
            EXPECT_EQ(entry.route.limitFor(head), expected) << entry.pattern;
        }

        // The loop above can only judge routes that exist; this one finds the rows that no entry
        // matched.
        for (size_t i = 0; i < std::size(routeTable); ++i) {
            // A row that depends on a switch may be missing only while the switches are off. It
            // cannot be there unnoticed either, as the loop over the entries has already refused
            // that.
            if (routeTable[i].when == Switch::none || switchesOn) {
                // An EXPECT, so that a whole group left out of the router is listed route by route
                // instead of stopping at its first one.
                EXPECT_TRUE(registered[i]) << routeTable[i].method << " " << routeTable[i].path << " is not registered";
            }
        }
    }
}
