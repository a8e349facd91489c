// The offline desk's snapshot, token and sync against the real VevuvezWeb on a loopback port over
// an encrypted library file, driven by curl with a cookie jar as the browser's script would, and
// what they wrote read back with the sqlcipher shell.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/Desk/OfflineDeskPages.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/SqlcipherShell.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

const std::string twinISBN = "9780140449136";

void configure(LibrarySettings& s) {
    s.maxLoansPerStudent = 2;
    s.finesEnabled = true;
    s.finePerDay = 10;
    s.fineBlockAt = 1;
    s.currencySymbol = "£";
    s.limitByReadingLevel = true;
}

// A library with a pupil at the limit who owes a fine, a leaver, a copy held for another pupil,
// a book above a pupil's reading age and two copies of one ISBN, one of them out.
struct OfflineLibrary {
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();

    OfflineLibrary() {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.addStaff("desk", "Desk Helper", "battery staple", StaffRole::librarian);
        store.updateSettings(configure);
        auto student = [&](const std::string& number, const std::string& first, const std::string& last,
                           const std::string& form,
                           const std::string& year) { return addStudent(store, number, first, last, form, year); };
        auto book = [&](const std::string& barcode, const std::string& title, const std::string& isbn = "") {
            return addBook(store, barcode, title, isbn);
        };
        auto& db = LibraryStore::Internals(store).db_;
        int64_t pat = student("P1", "Pat", "One", "7B", "Year 7");
        int64_t pia = student("P2", "Pia", "Two", "", "Year 8");
        int64_t lee = student("L3", "Lee", "Leaver", "9C", "Year 9");
        int64_t cara = student("C4", "Cara", "Keeper", "7B", "Year 7");
        int64_t ray = student("R5", "Ray", "Young", "3A", "Year 3");
        db.query("UPDATE students SET left_at = 1 WHERE id = " + std::to_string(lee));
        db.query("UPDATE students SET reading_age = 8 WHERE id = " + std::to_string(ray));
        Date now = Date::now();
        store.checkOut(book("HAD1", "Had One"), pat, {}, now);
        store.checkOut(book("HAD2", "Had Two"), pat, {}, now);
        int64_t late = book("LATE", "Late Book");
        store.checkOut(late, pat, {.overrideLimit = true}, now.adding(-40 * 86400.0));
        store.checkIn(late, true, now);
        for (int i = 1; i <= 5; ++i) book("S" + std::to_string(i), "Shelf " + std::to_string(i));
        int64_t held = book("HELD", "Held Book");
        // Cara's loan of it began before the tests' own moment, whose lends are new ones.
        store.checkOut(held, cara, {}, now.adding(-60));
        store.reserve(held, pia, now);
        store.checkIn(held, false, now);  // kept for Pia now
        int64_t hard = book("HARD", "Hard Book");
        db.query("UPDATE books SET age_from = 12 WHERE id = " + std::to_string(hard));
        store.checkOut(book("TWIN-1", "Twin Book", twinISBN), pia, {}, now);
        book("TWIN-2", "Twin Book", twinISBN);
    }

    ProgramRun run() const {
        return ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                          {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                          {"XDG_DATA_HOME", (folder.path / "home").string()}},
                          .folder = folder.path};
    }

    Json sql(const std::string& query) const { return sqlcipherRows(file, key.bytes, query); }
    int64_t count(const std::string& query) const { return sql(query)[0]["n"].get<int64_t>(); }
};

CurlBrowser signedIn(const ServingWeb& web, const std::filesystem::path& jar, const std::string& user = "head",
                     const std::string& password = "correct horse") {
    CurlBrowser browser(web.url(), jar);
    browser.get("/login");
    auto answer = browser.post("/login", {{"username", user}, {"password", password}});
    EXPECT_EQ(answer.location, "/") << answer.body;
    browser.get("/");
    return browser;
}

Json op(const std::string& kind, const std::string& student, const std::string& book, double at,
        std::optional<bool> force = std::nullopt, std::optional<std::string> id = std::nullopt) {
    Json j = {{"op", kind}, {"student", student}, {"book", book}, {"at", at}};
    if (force) j["force"] = *force;
    if (id) j["id"] = *id;
    return j;
}

// The answer to one sync, as [[ok, message], …].
std::vector<std::pair<bool, std::string>> sync(CurlBrowser& browser, const Json& ops) {
    auto answer = browser.post("/desk/offline/sync", {{"ops", ops.dump()}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<std::pair<bool, std::string>> results;
    Json list = parseJson(answer.body);
    for (const auto& r : list) {
        EXPECT_EQ(r.size(), 2u);
        results.emplace_back(r["ok"].get<bool>(), r["message"].get<std::string>());
    }
    return results;
}

std::set<std::string> keys(const Json& object) {
    std::set<std::string> out;
    for (const auto& [key, value] : object.items()) out.insert(key);
    return out;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(OfflineDeskProgram, SnapshotAndTokenForASignedInSessionOnly) {
    OfflineLibrary library;
    ServingWeb web(library.run());
    CurlBrowser stranger(web.url(), library.folder.path / "stranger.txt");
    for (const char* path : {"/desk/offline/data", "/desk/offline/token"}) {
        auto answer = stranger.get(path);
        EXPECT_EQ(answer.status, 303) << path;
        EXPECT_TRUE(answer.location.starts_with("/login")) << path << " → " << answer.location;
    }

    CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
    ASSERT_FALSE(browser.csrf.empty());
    const double before = Date::now().secondsSince1970;
    auto data = browser.get("/desk/offline/data");
    const double after = Date::now().secondsSince1970;
    ASSERT_EQ(data.status, 200);
    EXPECT_TRUE(has(data.head, "\r\nContent-Type: application/json; charset=utf-8")) << data.head;
    EXPECT_TRUE(has(data.head, "\r\nCache-Control: no-store")) << data.head;

    Json snapshot = parseJson(data.body);
    EXPECT_EQ(keys(snapshot), (std::set<std::string>{"made", "limit", "students", "books"}));
    ASSERT_TRUE(snapshot["made"].is_number());
    EXPECT_GE(snapshot["made"].get<double>(), std::floor(before));
    EXPECT_LE(snapshot["made"].get<double>(), after + 1) << "seconds since 1970";
    EXPECT_EQ(snapshot["limit"], 2);

    // Last name, then first name; the form, else the year group; leavers too.
    const Json students = snapshot["students"];
    ASSERT_EQ(students.size(), 5u);
    for (const auto& s : students) {
        EXPECT_EQ(keys(s), (std::set<std::string>{"i", "n", "f", "l", "o"}));
        EXPECT_TRUE(s["i"].is_string() && s["n"].is_string() && s["f"].is_string() && s["l"].is_boolean() &&
                    s["o"].is_number_integer());
    }
    const std::vector<std::tuple<std::string, std::string, std::string, bool, int>> expectedStudents = {
        {"C4", "Cara Keeper", "7B", false, 0}, {"L3", "Lee Leaver", "9C", true, 0}, {"P1", "Pat One", "7B", false, 2},
        {"P2", "Pia Two", "Year 8", false, 1}, {"R5", "Ray Young", "3A", false, 0},
    };
    for (size_t i = 0; i < expectedStudents.size(); ++i) {
        const auto& [id, name, form, left, out] = expectedStudents[i];
        EXPECT_EQ(students[i], (Json{{"i", id}, {"n", name}, {"f", form}, {"l", left}, {"o", out}}));
    }

    // By title, then id; the borrower's admission number on a copy out.
    const Json books = snapshot["books"];
    std::vector<std::string> order;
    for (const auto& b : books) {
        EXPECT_EQ(keys(b), (std::set<std::string>{"c", "s", "t", "o"}));
        order.push_back(b["c"].get<std::string>());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"HAD1", "HAD2", "HARD", "HELD", "LATE", "S1", "S2", "S3", "S4", "S5",
                                               "TWIN-1", "TWIN-2"}));
    EXPECT_EQ(books[0], (Json{{"c", "HAD1"}, {"s", ""}, {"t", "Had One"}, {"o", "P1"}}));
    EXPECT_EQ(books[3]["o"], "") << "a held copy is on the shelf";
    EXPECT_EQ(books[10], (Json{{"c", "TWIN-1"}, {"s", twinISBN}, {"t", "Twin Book"}, {"o", "P2"}}));

    auto token = browser.get("/desk/offline/token");
    ASSERT_EQ(token.status, 200);
    EXPECT_TRUE(has(token.head, "\r\nCache-Control: no-store"));
    EXPECT_EQ(parseJson(token.body), (Json{{"csrf", browser.csrf}})) << "the session's own form token";

    auto wrong = browser.send("/desk/offline/sync",
                              {{"_csrf", "0000"}, {"ops", Json::array({op("renew", "", "S1", 1)}).dump()}}, true);
    EXPECT_EQ(wrong.status, 403);
    auto none = browser.send("/desk/offline/sync", {{"ops", "[]"}}, true);
    EXPECT_EQ(none.status, 403);
}

TEST(OfflineDeskProgram, EachActionIsAppliedAsTheDeskWould) {
    OfflineLibrary library;
    ServingWeb web(library.run());
    CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
    const int64_t loansBefore = library.count("SELECT count(*) AS n FROM loans");

    // Lists that can't be read change nothing; an item that can't be read is refused alone.
    const double now = Date::now().secondsSince1970;
    const std::vector<std::pair<std::string, std::optional<std::string>>> unreadable = {
        {"no ops", std::nullopt},
        {"not JSON", "x"},
        {"not an array", "{}"},
    };
    for (const auto& [what, ops] : unreadable) {
        FormFields fields;
        if (ops) fields.push_back({"ops", *ops});
        auto answer = browser.post("/desk/offline/sync", fields);
        EXPECT_EQ(answer.status, 200) << what;
        EXPECT_EQ(answer.body, "[]") << what;
    }
    const std::pair<bool, std::string> unread{false, "The request couldn't be read."};
    const std::vector<std::pair<std::string, std::string>> unreadableItems = {
        {"not an object", "[1]"},
        {"no at", R"([{"op": "out", "student": "P2", "book": "S1"}])"},
        {"at as text", R"([{"op": "out", "student": "P2", "book": "S1", "at": "1767225600"}])"},
        {"student as a number", R"([{"op": "out", "student": 2, "book": "S1", "at": 1767225600}])"},
        {"force as text", R"([{"op": "out", "student": "P2", "book": "S1", "at": 1767225600, "force": "yes"}])"},
        {"an id too long",
         R"([{"op": "out", "student": "P2", "book": "S1", "at": 1767225600, "id": ")" + std::string(65, 'a') + "\"}]"},
    };
    for (const auto& [what, ops] : unreadableItems) {
        EXPECT_EQ(sync(browser, parseJson(ops)), (std::vector<std::pair<bool, std::string>>{unread})) << what;
    }
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans"), loansBefore);
    auto amongGood = sync(browser, parseJson("[" + op("out", "C4", "S5", now).dump() +
                                             R"(, {"op": "in", "student": "", "book": "S2", "at": "now"}])"));
    ASSERT_EQ(amongGood.size(), 2u);
    EXPECT_TRUE(amongGood[0].first) << amongGood[0].second;
    EXPECT_EQ(amongGood[1], unread);
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans"), loansBefore + 1);

    // 501 actions get 500 results.
    Json many = Json::array();
    for (int i = 0; i < 501; ++i) many.push_back(op("renew", "", "S1", now));
    auto manyResults = sync(browser, many);
    EXPECT_EQ(manyResults.size(), 500u);
    EXPECT_EQ(manyResults[0], std::make_pair(false, std::string("Something went wrong. Please ask a librarian.")));

    // A moment a little ahead is the server's; a past one dates the loan and its due date.
    const double past = now - 10 * 86400.0 + 0.75;
    const double before = Date::now().secondsSince1970;
    auto results = sync(browser, Json::array({op("out", "p2", "S1", now + 120), op("out", "C4", "S2", past)}));
    const double after = Date::now().secondsSince1970;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].first) << results[0].second;
    EXPECT_TRUE(results[0].second.starts_with("Shelf 1 out to Pia Two, due ")) << results[0].second;
    EXPECT_TRUE(results[1].first) << results[1].second;
    auto loans = library.sql(
        "SELECT b.barcode, l.loaned_at, l.due_at FROM loans l JOIN books b ON b.id = l.book_id "
        "WHERE b.barcode IN ('S1', 'S2') ORDER BY b.barcode");
    ASSERT_EQ(loans.size(), 2u);
    EXPECT_GE(loans[0]["loaned_at"].get<double>(), std::floor(before));
    EXPECT_LE(loans[0]["loaned_at"].get<double>(), after);
    LibrarySettings settings;
    configure(settings);
    EXPECT_EQ(loans[1]["loaned_at"].get<int64_t>(), int64_t(past));
    EXPECT_EQ(loans[1]["due_at"].get<int64_t>(), settings.dueDate(Date(past), Calendar::current()).databaseValue());

    // Lend anyway lifts the limit and the fines, never a copy kept for another or the level.
    results = sync(browser, Json::array({
                                op("out", "P1", "S3", now),
                                op("out", "P1", "S3", now, true),
                                op("out", "C4", "HELD", now, true),
                                op("out", "R5", "HARD", now, true),
                                op("in", "", twinISBN, now),
                                op("in", "", "S4", now),
                                op("in", "", "NOPE", now),
                                op("out", "ZZ", "S4", now),
                            }));
    ASSERT_EQ(results.size(), 8u);
    EXPECT_FALSE(results[0].first);
    EXPECT_TRUE(has(results[0].second, "Pat One")) << results[0].second;
    EXPECT_TRUE(results[1].first) << results[1].second;
    EXPECT_EQ(results[2], std::make_pair(false, LibraryError::bookReserved("Held Book", "Pia Two").description()));
    EXPECT_FALSE(results[3].first);
    EXPECT_TRUE(has(results[3].second, "Hard Book")) << results[3].second;
    EXPECT_EQ(results[4], std::make_pair(true, std::string("Twin Book returned from Pia Two.")));
    EXPECT_EQ(results[5], std::make_pair(false, std::string("Shelf 4 is not currently on loan.")));
    EXPECT_EQ(results[6], std::make_pair(false, std::string("No book matches that barcode.")));
    EXPECT_EQ(results[7], std::make_pair(false, std::string("No student matches that ID.")));
    EXPECT_EQ(library.sql("SELECT b.barcode FROM loans l JOIN books b ON b.id = l.book_id "
                          "WHERE l.returned_at IS NULL AND b.isbn = '" +
                          twinISBN + "'"),
              Json::array())
        << "the ISBN's copy on loan came back";
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id "
                            "WHERE b.barcode IN ('HELD', 'HARD') AND l.returned_at IS NULL"),
              0);
}

TEST(OfflineDeskProgram, TimesNoOfflineDeskCouldHaveTakenAreRefusedAndTheRestGoOn) {
    OfflineLibrary library;
    ServingWeb web(library.run());
    CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
    const int64_t loansBefore = library.count("SELECT count(*) AS n FROM loans");
    const double now = Date::now().secondsSince1970;
    const double tooOld = now - (offlineActionsOldestDays + 1) * 86400;
    // JSON has no infinite numbers; the largest finite ones are refused like any other.
    std::string ops = "[" + op("out", "P2", "S1", -1e300).dump() + "," + op("out", "P2", "S2", tooOld).dump() + "," +
                      op("in", "", "TWIN-1", -1e300).dump() + "," + op("out", "C4", "S4", now - 3 * 86400).dump() + "]";
    auto answer = browser.post("/desk/offline/sync", {{"ops", ops}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json results = parseJson(answer.body);
    ASSERT_EQ(results.size(), 4u) << answer.body;
    const std::string refused =
        "The time sent with this is more than 30 days before the library's clock, so it was not recorded. Check the "
        "date and time of the computer that sent it.";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(results[i]["ok"].get<bool>()) << i;
        EXPECT_EQ(results[i]["message"], refused) << i;
    }
    EXPECT_TRUE(results[3]["ok"].get<bool>()) << results[3];
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans"), loansBefore + 1);
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans WHERE loaned_at < 0 OR due_at > 4102444800"), 0);
}

TEST(OfflineDeskProgram, AnActionSentAgainIsAppliedOnceWithItsID) {
    OfflineLibrary library;
    ServingWeb web(library.run());
    CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
    const double now = Date::now().secondsSince1970;
    auto openLoans = [&](const std::string& barcode) {
        return library.sql(
            "SELECT s.admission_number AS who FROM loans l JOIN books b ON b.id = l.book_id "
            "JOIN students s ON s.id = l.student_id WHERE l.returned_at IS NULL AND b.barcode = '" +
            barcode + "'");
    };

    // Without an id, the same time, kind, copy and pupil is the same action: one lend.
    auto twice = sync(browser, Json::array({op("out", "P2", "S1", now), op("out", "P2", "S1", now)}));
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_TRUE(twice[0].first) << twice[0].second;
    EXPECT_EQ(twice[1], twice[0]);
    EXPECT_EQ(sync(browser, Json::array({op("out", "P2", "S1", now + 1)})),
              (std::vector<std::pair<bool, std::string>>{{false, "Shelf 1 is already on loan to Pia Two."}}))
        << "another time is another lend";

    // With an id, a batch sent again after a lost answer is answered the same.
    auto lend = Json::array({op("out", "C4", "S2", now, false, "4f6a0c2e9b1d4e7f8a3b5c6d7e8f9012")});
    auto first = sync(browser, lend);
    auto again = sync(browser, lend);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].first) << first[0].second;
    EXPECT_EQ(again, first);
    EXPECT_EQ(
        library.count("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id WHERE b.barcode = 'S2'"), 1);

    // A return resent after the copy went out again leaves the new loan open.
    auto giveBack = Json::array({op("in", "", "S2", now, std::nullopt, "return-1")});
    EXPECT_EQ(sync(browser, giveBack),
              (std::vector<std::pair<bool, std::string>>{{true, "Shelf 2 returned from Cara Keeper."}}));
    ASSERT_TRUE(sync(browser, Json::array({op("out", "R5", "S2", now)}))[0].first);
    EXPECT_EQ(sync(browser, giveBack),
              (std::vector<std::pair<bool, std::string>>{{true, "Shelf 2 returned from Cara Keeper."}}));
    EXPECT_EQ(openLoans("S2"), (Json::array({{{"who", "R5"}}})));

    // The activity rows name the sender, and so do the undo entries: the sender's own.
    auto activity = library.sql("SELECT who, action, detail FROM activity WHERE action LIKE '%(offline)' ORDER BY id");
    ASSERT_EQ(activity.size(), 4u);
    EXPECT_EQ(
        activity[0],
        (Json{{"who", "Head Librarian"}, {"action", "Lent a book (offline)"}, {"detail", "Shelf 1 \u2192 Pia Two"}}));
    EXPECT_EQ(activity[2], (Json{{"who", "Head Librarian"},
                                 {"action", "Returned a book (offline)"},
                                 {"detail", "Shelf 2 \u2190 Cara Keeper"}}));
    auto undo = browser.get("/undo");
    EXPECT_TRUE(has(undo.body, "Lend “Shelf 2” to Ray Young")) << undo.body;
    EXPECT_TRUE(has(undo.body, "Return “Shelf 2”"));
    CurlBrowser helper = signedIn(web, library.folder.path / "helper.txt", "desk", "battery staple");
    EXPECT_FALSE(has(helper.get("/undo").body, "Shelf 2"));
}

TEST(OfflineDeskProgram, AQueueSentAgainAfterARestartIsAnsweredAsApplied) {
    OfflineLibrary library;
    ServingWeb web(library.run());
    const double now = Date::now().secondsSince1970;
    // The library's loans of HAD1 and TWIN-1 began a moment ago: returns dated within a clock's
    // allowance before that are theirs.
    const Json queue = Json::array({
        op("out", "C4", "S1", now - 3600.4, false, "lend-S1"),
        op("in", "", "HAD1", now - 120.6, std::nullopt, "return-HAD1"),
        op("in", "", "TWIN-1", now - 60, std::nullopt, "return-twin"),
    });
    std::vector<std::pair<bool, std::string>> first;
    {
        CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
        first = sync(browser, queue);
        ASSERT_EQ(first.size(), 3u);
        for (const auto& [ok, message] : first) EXPECT_TRUE(ok) << message;
    }
    const Json loansBefore = library.sql("SELECT * FROM loans ORDER BY id");

    // The server forgets what it answered; the library still holds it.
    ASSERT_EQ(web.stop(SIGTERM), 0);
    web.startAgain();
    CurlBrowser browser = signedIn(web, library.folder.path / "jar2.txt");
    // A copy returned offline and lent again since: the resent return leaves the new loan open.
    ASSERT_TRUE(sync(browser, Json::array({op("out", "R5", "HAD1", now)}))[0].first);
    const Json loansLentAgain = library.sql("SELECT * FROM loans ORDER BY id");
    const int64_t activityBefore = library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'");
    EXPECT_EQ(sync(browser, queue), first);
    EXPECT_EQ(library.sql("SELECT * FROM loans ORDER BY id"), loansLentAgain);
    EXPECT_EQ(loansLentAgain.size(), loansBefore.size() + 1);
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'"), activityBefore);

    // An entry of the same pupil and copy at another time is a new lend, refused as one.
    auto other = sync(browser, Json::array({op("out", "C4", "S1", now - 60, false, "lend-S1-later")}));
    EXPECT_EQ(other,
              (std::vector<std::pair<bool, std::string>>{{false, "Shelf 1 is already on loan to Cara Keeper."}}));
}

namespace {

// The road to a real server, which stops the server just before a chosen lend or return.
struct StoppingRoad : RemoteBackend {
    std::shared_ptr<HTTPRemoteBackend> road;
    int changesBeforeStop = -1;  // lends, returns and batches of them let through; -1: never stops
    std::function<void()> stop;

    std::string call(std::string_view name, const std::string& body) override {
        if ((name == "checkOut" || name == "checkIn" || name == "replayOffline") && changesBeforeStop >= 0 &&
            changesBeforeStop-- == 0)
            stop();
        return road->call(name, body);
    }
    ServerInfo info() override { return road->info(); }
    StaffMember login(const std::string& username, const std::string& password) override {
        return road->login(username, password);
    }
    void logout() noexcept override { road->logout(); }
};

std::shared_ptr<LibraryStore> deskStore(const ServingWeb& web, std::shared_ptr<StoppingRoad> road) {
    road->road = std::make_shared<HTTPRemoteBackend>(web.url());
    auto store = std::make_shared<LibraryStore>(road);
    store->signIn("desk", "battery staple");
    return store;
}

}  // namespace

TEST(OfflineDeskProgram, TheDesktopsQueueReplaysOverTheRemoteRoadAndWaitsWhenTheServerStops) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    TempFolder dataFolder;
    OfflineDesk desk(dataFolder.path);
    {
        auto web = std::make_unique<ServingWeb>(library.run());
        auto road = std::make_shared<StoppingRoad>();
        auto store = deskStore(*web, road);
        desk.takeCopy(*store, Date::now());
        ASSERT_TRUE(desk.hasCopy());
        EXPECT_EQ(desk.findBook("TWIN-1")->heldBy, "P2") << "the copy came over the remote road";

        const Date now = Date::now();
        using Kind = OfflineDesk::Outcome::Kind;
        ASSERT_EQ(desk.lend("C4", "S1", now, false).kind, Kind::done);
        ASSERT_EQ(desk.lend("R5", "HELD", now, true).kind, Kind::done);  // kept for Pia: the server refuses
        // The queue goes as one batch: the server stops between two sendings.
        auto cut = desk.sync(*store);
        ASSERT_EQ(desk.lend("C4", "S2", now, false).kind, Kind::done);
        ASSERT_EQ(desk.giveBack(twinISBN, now).kind, Kind::done);
        ASSERT_EQ(desk.lend("R5", "S3", now, false).kind, Kind::done);

        road->changesBeforeStop = 0;
        road->stop = [&] { web->stop(SIGTERM); };
        auto stopped = desk.sync(*store);
        EXPECT_TRUE(stopped.stoppedBy);
        EXPECT_EQ(stopped.sent, 0);
        EXPECT_EQ(cut.sent, 1);
        EXPECT_EQ(cut.refused,
                  (std::vector<std::string>{LibraryError::bookReserved("Held Book", "Pia Two").description()}));
        EXPECT_EQ(desk.waitingCount(), 3) << "the rest waits, without an error";
        ASSERT_EQ(desk.refusedOps().size(), 1u);
        EXPECT_EQ(desk.refusedOps()[0].book, "HELD");
        web.reset();
    }
    EXPECT_EQ(OfflineDesk(dataFolder.path).waitingCount(), 3) << "as the queue file says";

    ServingWeb again(library.run());
    auto store = deskStore(again, std::make_shared<StoppingRoad>());
    auto rest = desk.sync(*store);
    EXPECT_EQ(rest.sent, 3);
    EXPECT_TRUE(rest.refused.empty());
    EXPECT_EQ(desk.waitingCount(), 0);
    EXPECT_EQ(desk.refusedOps().size(), 1u);

    auto loans = library.sql(
        "SELECT b.barcode, s.admission_number AS who, l.returned_at IS NULL AS open FROM loans l "
        "JOIN books b ON b.id = l.book_id JOIN students s ON s.id = l.student_id "
        "WHERE b.barcode IN ('S1', 'S2', 'S3', 'TWIN-1') AND l.loaned_at >= strftime('%s', 'now') - 600 "
        "ORDER BY b.barcode, l.id");
    EXPECT_EQ(loans, (Json::array({{{"barcode", "S1"}, {"who", "C4"}, {"open", 1}},
                                   {{"barcode", "S2"}, {"who", "C4"}, {"open", 1}},
                                   {{"barcode", "S3"}, {"who", "R5"}, {"open", 1}},
                                   {{"barcode", "TWIN-1"}, {"who", "P2"}, {"open", 0}}})))
        << "each action once";
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id "
                            "WHERE b.barcode = 'HELD' AND l.returned_at IS NULL"),
              0);
}

// A desktop that lost the server's answer sends the batch again, whole or after its first half
// went through: the lend already made, and given back since, is no new loan.
TEST(OfflineDeskProgram, ALendAndItsReturnSentAgainLeaveTheCopyOnTheShelf) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    ServingWeb web(library.run());
    auto store = deskStore(web, std::make_shared<StoppingRoad>());
    const Date at = Date::now().adding(-600);
    auto lend = [&](const std::string& copy) {
        return OfflineAction{.kind = OfflineAction::Kind::lend, .student = "C4", .book = copy, .at = at};
    };
    auto giveBack = [&](const std::string& copy) {
        return OfflineAction{.kind = OfflineAction::Kind::giveBack, .book = copy, .at = at.adding(300)};
    };
    struct Case {
        const char* name;
        std::string copy;
        bool firstHalfOnly;  // the first sending held only the lend
    };
    for (const Case& c : {Case{"sent whole again", "S1", false}, Case{"sent again after its lend", "S2", true}}) {
        SCOPED_TRACE(c.name);
        auto first = c.firstHalfOnly ? store->replayOffline({lend(c.copy)}, std::nullopt)
                                     : store->replayOffline({lend(c.copy), giveBack(c.copy)}, std::nullopt);
        for (const auto& answer : first) EXPECT_FALSE(answer.refusal) << answer.refusal.value_or("");
        auto again = store->replayOffline({lend(c.copy), giveBack(c.copy)}, std::nullopt);
        ASSERT_EQ(again.size(), 2u);
        EXPECT_FALSE(again[0].refusal) << again[0].refusal.value_or("");
        EXPECT_FALSE(again[1].refusal) << again[1].refusal.value_or("");
        EXPECT_TRUE(again[0].alreadyApplied);
        EXPECT_EQ(again[1].alreadyApplied, !c.firstHalfOnly);
        EXPECT_EQ(library.sql("SELECT l.returned_at - l.loaned_at AS kept FROM loans l JOIN books b ON b.id = "
                              "l.book_id WHERE b.barcode = '" +
                              c.copy + "'"),
                  (Json::array({{{"kept", 300}}})))
            << "one loan, given back";
    }
}

namespace {

// Each copy's loans in order, as "who open" or "who back".
std::vector<std::string> loansOf(const OfflineLibrary& library, const std::string& barcode) {
    std::vector<std::string> out;
    for (const auto& row : library.sql("SELECT s.admission_number AS who, l.returned_at IS NULL AS open FROM loans l "
                                       "JOIN books b ON b.id = l.book_id JOIN students s ON s.id = l.student_id "
                                       "WHERE b.barcode = '" +
                                       barcode + "' ORDER BY l.id"))
        out.push_back(row["who"].get<std::string>() + (row["open"].get<int64_t>() ? " open" : " back"));
    return out;
}

}  // namespace

namespace {

// The road to a real server that loses the answers of the first `lost` batches it carried.
struct LosingRoad : RemoteBackend {
    std::shared_ptr<HTTPRemoteBackend> road;
    int lost = 0;

    std::string call(std::string_view name, const std::string& body) override {
        std::string answer = road->call(name, body);
        if (name == "replayOffline" && lost > 0) {
            --lost;
            throw std::runtime_error("the answer was lost");
        }
        return answer;
    }
    ServerInfo info() override { return road->info(); }
    StaffMember login(const std::string& username, const std::string& password) override {
        return road->login(username, password);
    }
    void logout() noexcept override { road->logout(); }
};

}  // namespace

// The desktop's queue, its clock 20 s fast, loses the server's answer and sends again a second
// later: its ids make each action the one already applied.
TEST(OfflineDeskProgram, TheDesktopsQueueSentAgainIsKnownByItsIDs) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    ServingWeb web(library.run());
    auto road = std::make_shared<LosingRoad>();
    road->road = std::make_shared<HTTPRemoteBackend>(web.url());
    LibraryStore store(road);
    store.signIn("desk", "battery staple");
    TempFolder dataFolder;
    OfflineDesk desk(dataFolder.path);
    desk.takeCopy(store, Date::now());
    const Date ahead = Date::now().adding(20);
    using Kind = OfflineDesk::Outcome::Kind;
    ASSERT_EQ(desk.lend("C4", "S1", ahead, false).kind, Kind::done);
    ASSERT_EQ(desk.giveBack("S1", ahead.adding(30)).kind, Kind::done);
    ASSERT_EQ(desk.lend("C4", "S2", ahead.adding(40), false).kind, Kind::done);

    road->lost = 1;
    EXPECT_TRUE(desk.sync(store).stoppedBy);
    EXPECT_EQ(desk.waitingCount(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto again = desk.sync(store);
    EXPECT_FALSE(again.stoppedBy);
    EXPECT_EQ(again.sent, 3);
    EXPECT_TRUE(again.refused.empty()) << again.refused.front();
    EXPECT_EQ(loansOf(library, "S1"), (std::vector<std::string>{"C4 back"}));
    EXPECT_EQ(loansOf(library, "S2"), (std::vector<std::string>{"C4 open"}));
}

// Desks whose clocks run 20 s, 4 min and 2 h fast lose the answer and send again, over the API and
// the web's offline desk with ids and without: the whole batch after its first half went through,
// after one copy was lent again at the live desk, and again after the server restarted. Each
// action stays applied once, and the loan made since stays open.
TEST(OfflineDeskProgram, AFastDesksQueueSentAgainNeverDoublesOrClosesALoan) {
    for (double skew : {20.0, 240.0, 7200.0}) {
        SCOPED_TRACE(skew);
        OfflineLibrary library;
        vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
        const std::vector<std::string> roads = {"api", "web-id", "web"};
        {
            LibraryStore store(library.file.string(), library.key.bytes);
            for (const auto& road : roads)
                for (int i = 1; i <= 3; ++i) addBook(store, road + "-" + std::to_string(i), "Skew " + road);
        }
        ServingWeb web(library.run());
        const double now = Date::now().secondsSince1970, ahead = now + skew;
        // Copy 1 lent and given back, copy 2 only lent in the first sending, copy 3 lent a minute
        // ago and given back "ahead"; forced past the limit, as every road lends to Cara.
        struct Action {
            bool lend;
            int copy;
            double at;
        };
        const std::vector<Action> whole = {{true, 1, ahead},       {false, 1, ahead + 30}, {true, 2, ahead},
                                           {false, 2, ahead + 30}, {true, 3, now - 60},    {false, 3, ahead}};
        const std::vector<size_t> firstHalf = {0, 1, 2, 4, 5};
        auto apiActions = [&](const std::vector<size_t>& which) {
            std::vector<OfflineAction> out;
            for (size_t i : which) {
                const Action& a = whole[i];
                out.push_back({.kind = a.lend ? OfflineAction::Kind::lend : OfflineAction::Kind::giveBack,
                               .student = a.lend ? "C4" : "",
                               .book = "api-" + std::to_string(a.copy),
                               .at = Date(a.at),
                               .force = a.lend,
                               .id = "api-" + std::to_string(i)});
            }
            return out;
        };
        auto webOps = [&](const std::string& road, const std::vector<size_t>& which) {
            Json out = Json::array();
            for (size_t i : which) {
                const Action& a = whole[i];
                std::optional<std::string> id;
                if (road == "web-id") id = road + "-" + std::to_string(i);
                out.push_back(op(a.lend ? "out" : "in", a.lend ? "C4" : "", road + "-" + std::to_string(a.copy), a.at,
                                 a.lend ? std::optional<bool>(true) : std::nullopt, id));
            }
            return out;
        };
        const std::vector<size_t> all = {0, 1, 2, 3, 4, 5};
        {
            auto store = deskStore(web, std::make_shared<StoppingRoad>());
            CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
            for (const auto& answer : store->replayOffline(apiActions(firstHalf), std::nullopt))
                EXPECT_FALSE(answer.refusal) << answer.refusal.value_or("");
            for (const std::string road : {"web-id", "web"})
                for (const auto& [ok, message] : sync(browser, webOps(road, firstHalf))) EXPECT_TRUE(ok) << message;
            // The live desk lends each copy 3 to Ray.
            auto ray = library.sql("SELECT id FROM students WHERE admission_number = 'R5'")[0]["id"].get<int64_t>();
            for (const auto& road : roads) {
                auto book = library.sql("SELECT id FROM books WHERE barcode = '" + road + "-3'")[0]["id"];
                store->checkOut(book.get<int64_t>(), ray, {.overrideLimit = true}, Date::now());
            }
            // The answers were lost; sent again, whole, in another second of the server's clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            std::vector<bool> applied;
            for (const auto& answer : store->replayOffline(apiActions(all), std::nullopt)) {
                EXPECT_FALSE(answer.refusal) << answer.refusal.value_or("");
                applied.push_back(answer.alreadyApplied);
            }
            EXPECT_EQ(applied, (std::vector<bool>{true, true, true, false, true, true}));
            for (const std::string road : {"web-id", "web"})
                for (const auto& [ok, message] : sync(browser, webOps(road, all))) EXPECT_TRUE(ok) << message;
        }
        ASSERT_EQ(web.stop(SIGTERM), 0);
        web.startAgain();
        auto store = deskStore(web, std::make_shared<StoppingRoad>());
        CurlBrowser browser = signedIn(web, library.folder.path / "jar2.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        for (const auto& answer : store->replayOffline(apiActions(all), std::nullopt))
            EXPECT_TRUE(answer.alreadyApplied) << answer.refusal.value_or("");
        const int64_t logged = library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'");
        for (const std::string road : {"web-id", "web"})
            for (const auto& [ok, message] : sync(browser, webOps(road, all))) EXPECT_TRUE(ok) << message;
        EXPECT_EQ(library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'"), logged);

        for (const auto& road : roads) {
            SCOPED_TRACE(road);
            EXPECT_EQ(loansOf(library, road + "-1"), (std::vector<std::string>{"C4 back"}));
            EXPECT_EQ(loansOf(library, road + "-2"), (std::vector<std::string>{"C4 back"}));
            EXPECT_EQ(loansOf(library, road + "-3"), (std::vector<std::string>{"C4 back", "R5 open"}));
        }
        // Dated ahead, recorded at the server's time.
        EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans WHERE loaned_at > " +
                                std::to_string(int64_t(Date::now().secondsSince1970))),
                  0);
    }
}

// A pupil hands a copy in at the offline desk; before the queue is sent, the live desk checks it
// in and lends it to another pupil. The queued return is that earlier loan's, already made, over
// the API and the web alike; a return dated before a copy's only loan began is refused in words.
TEST(OfflineDeskProgram, ALateQueuedReturnNeverClosesTheCopysNewLoan) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        for (const char* copy : {"LT-A", "LT-W", "LT-N"}) addBook(store, copy, std::string("Late ") + copy);
    }
    ServingWeb web(library.run());
    auto store = deskStore(web, std::make_shared<StoppingRoad>());
    CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
    const Date now = Date::now();
    auto id = [&](const std::string& query) { return library.sql(query)[0]["id"].get<int64_t>(); };
    const int64_t cara = id("SELECT id FROM students WHERE admission_number = 'C4'"),
                  pia = id("SELECT id FROM students WHERE admission_number = 'P2'");
    for (const char* copy : {"LT-A", "LT-W"}) {
        const int64_t book = id(std::string("SELECT id FROM books WHERE barcode = '") + copy + "'");
        store->checkOut(book, cara, {}, now.adding(-3600));  // lent at −60 min
        store->checkIn(book, true, now.adding(-1200));       // checked in at the live desk at −20 min
        store->checkOut(book, pia, {.overrideLimit = true}, now.adding(-600));  // lent again at −10 min
    }
    store->checkOut(id("SELECT id FROM books WHERE barcode = 'LT-N'"), pia, {.overrideLimit = true}, now.adding(-600));

    // Handed in at the offline desk at −30 min.
    auto answers = store->replayOffline(
        {{.kind = OfflineAction::Kind::giveBack, .book = "LT-A", .at = now.adding(-1800), .id = "late-a"}},
        std::nullopt);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0],
              (OfflineActionAnswer{.title = "Late LT-A", .studentName = "Cara Keeper", .alreadyApplied = true}));
    EXPECT_EQ(sync(browser, Json::array({op("in", "", "LT-W", now.secondsSince1970 - 1800),
                                         op("in", "", "LT-N", now.secondsSince1970 - 1800)})),
              (std::vector<std::pair<bool, std::string>>{
                  {true, "Late LT-W returned from Cara Keeper."},
                  {false,
                   "This return of Late LT-N is dated before its loan to Pia Two began, so it was not "
                   "recorded. If the book is here, check it in at the desk."}}));
    for (const char* copy : {"LT-A", "LT-W"})
        EXPECT_EQ(loansOf(library, copy), (std::vector<std::string>{"C4 back", "P2 open"})) << copy;
    EXPECT_EQ(loansOf(library, "LT-N"), (std::vector<std::string>{"P2 open"}));
}

// Times a desk sends are held to the server's clock: ten years back and far past what a clock can
// hold are refused; any time ahead, an hour or years, is the server's now, so no lend is lost.
TEST(OfflineDeskProgram, ActionTimesAreHeldToTheServersClock) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    ServingWeb web(library.run());
    auto road = std::make_shared<StoppingRoad>();
    auto store = deskStore(web, road);
    const Date now = Date::now();
    const Date tenYearsBack = now.adding(-3650 * 86400.0), yearsAhead = now.adding(3 * 365 * 86400.0);
    const std::string tooOld =
        "The time sent with this is more than 30 days before the library's clock, so it was not recorded. Check "
        "the date and time of the computer that sent it.";
    auto refusal = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const Error& e) {
            return e.description();
        }
        return "(accepted)";
    };
    using Kind = OfflineAction::Kind;

    auto answers = store->replayOffline({{.kind = Kind::lend, .student = "C4", .book = "S1", .at = tenYearsBack},
                                         {.kind = Kind::lend, .student = "C4", .book = "S2", .at = Date(-1e300)},
                                         {.kind = Kind::lend, .student = "C4", .book = "S3", .at = now.adding(3600)},
                                         {.kind = Kind::lend, .student = "R5", .book = "S4", .at = yearsAhead}},
                                        std::nullopt, now);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].refusal, tooOld);
    EXPECT_EQ(answers[1].refusal, tooOld);
    EXPECT_FALSE(answers[2].refusal) << "an hour ahead: " << answers[2].refusal.value_or("");
    EXPECT_FALSE(answers[3].refusal) << "years ahead: " << answers[3].refusal.value_or("");
    // A desk whose clock is years behind is told so, whatever its actions say; one years ahead
    // is the server's now.
    EXPECT_THAT(refusal([&] {
                    store->replayOffline({{.kind = Kind::lend, .student = "C4", .book = "S5", .at = tenYearsBack}},
                                         std::nullopt, tenYearsBack);
                }),
                ::testing::HasSubstr(tooOld));
    EXPECT_EQ(refusal([&] {
                  store->replayOffline({{.kind = Kind::giveBack, .book = "S4", .at = yearsAhead.adding(60)}},
                                       std::nullopt, yearsAhead);
              }),
              "(accepted)");

    auto ids = library.sql(
        "SELECT (SELECT id FROM books WHERE barcode = 'S5') AS book, "
        "(SELECT id FROM students WHERE admission_number = 'C4') AS pupil, "
        "(SELECT id FROM books WHERE barcode = 'S3') AS out")[0];
    const int64_t book = ids["book"], pupil = ids["pupil"], out = ids["out"];
    EXPECT_THAT(refusal([&] { store->checkOut(book, pupil, {}, tenYearsBack); }), ::testing::HasSubstr(tooOld));
    EXPECT_THAT(refusal([&] { store->checkOut(book, pupil, {}, Date(-1e300)); }), ::testing::HasSubstr(tooOld));
    EXPECT_THAT(refusal([&] { store->checkIn(out, true, tenYearsBack); }), ::testing::HasSubstr(tooOld));
    // JSON has no NaN or infinity: a number past a double's range is a body that can't be read.
    auto overflow = road->road->send("/api/v1/call/checkIn", "POST",
                                     R"({"bookID": )" + std::to_string(out) + R"(, "at": 1e999})", true);
    EXPECT_EQ(overflow.status, 400);
    EXPECT_EQ(parseJson(overflow.body)["error"]["message"], "The request couldn't be read.");
    EXPECT_EQ(library.count("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id WHERE b.barcode IN "
                            "('S1', 'S2', 'S5')"),
              0);

    // Ahead by any amount, the server's own time.
    EXPECT_EQ(refusal([&] { store->checkIn(out, true, yearsAhead); }), "(accepted)");
    auto times = library.sql(
        "SELECT l.loaned_at, l.returned_at FROM loans l JOIN books b ON b.id = l.book_id "
        "WHERE b.barcode IN ('S3', 'S4') ORDER BY b.barcode");
    ASSERT_EQ(times.size(), 2u);
    const double after = Date::now().secondsSince1970;
    for (const auto& loan : times) {
        EXPECT_GE(loan["loaned_at"].get<double>(), std::floor(now.secondsSince1970)) << loan;
        EXPECT_LE(loan["loaned_at"].get<double>(), after) << loan;
        EXPECT_LE(loan["returned_at"].get<double>(), after) << loan;
    }
}

TEST(OfflineDeskProgram, TheWorkerIsPublicAndThePagesTextsCantEndItsScript) {
    OfflineLibrary library;
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        store.updateSettings([](LibrarySettings& s) { s.language = "de"; });
    }
    // The program beside resource folders of its own, the web module's with a German table.
    TempFolder programFolder;
    auto built = std::filesystem::path(webProgram).parent_path();
    auto program = programFolder.path / "VevuvezWeb";
    std::error_code linked;
    std::filesystem::create_hard_link(webProgram, program, linked);
    if (linked) std::filesystem::copy_file(webProgram, program);
    for (const auto& entry : std::filesystem::directory_iterator(built)) {
        if (entry.path().extension() == ".resources")
            std::filesystem::copy(entry.path(), programFolder.path / entry.path().filename(),
                                  std::filesystem::copy_options::recursive);
    }
    vevuvez::testing::writeFile(
        programFolder.path / "VevuvezWeb_VevuvezWebServer.resources/Resources/Localization/de.json",
        R"({"strings": {"Online": "</script><img src=x onerror=alert(1)>", "Dismiss": "Verwerfen / Weg"}})");

    ProgramRun run = library.run();
    run.program = program.string();
    ServingWeb web(run);
    CurlBrowser stranger(web.url(), library.folder.path / "stranger.txt");
    auto worker = stranger.get("/offline-sw.js");
    EXPECT_EQ(worker.status, 200);
    EXPECT_TRUE(has(worker.head, "\r\nContent-Type: text/javascript; charset=utf-8")) << worker.head;
    EXPECT_TRUE(has(worker.head, "\r\nCache-Control: no-cache")) << worker.head;
    EXPECT_TRUE(has(worker.body, "lv-offline-v1"));
    EXPECT_FALSE(has(worker.head, "Set-Cookie")) << "no session for the worker";

    CurlBrowser browser = signedIn(web, library.folder.path / "jar.txt");
    auto page = browser.get("/desk/offline");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, R"("online":"<\/script><img src=x onerror=alert(1)>")")) << page.body;
    EXPECT_TRUE(has(page.body, R"("dismiss":"Verwerfen \/ Weg")"));
    EXPECT_FALSE(has(page.body, "</script><img"));
    EXPECT_TRUE(has(page.body, "&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;</span>")) << "the pill's text";
    EXPECT_TRUE(
        std::regex_search(page.body, std::regex("<script nonce=\"[0-9a-f]{32}\">\\(function\\(\\)\\{\nvar T=\\{")));
}

// The script says a count in the page's language: it is given the count's form for each plural
// category of the language, and the sentence around it without a count of its own.
TEST(OfflineDeskProgram, TheScriptIsGivenACountsFormsByCategory) {
    // The tables as the server program registers them, and none of another test's.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({web::webResourceBundle(), VevuvezLocalisation::subdirectory});
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    auto table = [] {
        std::string script = web::offlineDeskScript();
        size_t start = script.find("var T=") + 6;
        return Json::parse(script.substr(start, script.find(";\n", start) - start));
    };
    Json english = table();
    EXPECT_EQ(english["limit"], "%@ already has %@ out.");
    EXPECT_EQ(english["books"], (Json{{"one", "%@ book"}, {"other", "%@ books"}}));
    ostrin::Translator::setLanguage(ostrin::AppLanguage::russian, std::nullopt);
    EXPECT_EQ(table()["books"],
              (Json{{"one", "%@ книга"}, {"few", "%@ книги"}, {"many", "%@ книг"}, {"other", "%@ книг"}}));
    ostrin::Translator::setLanguage(ostrin::AppLanguage::french, std::nullopt);
    EXPECT_EQ(table()["books"], (Json{{"one", "%@ livre"}, {"many", "%@ livres"}, {"other", "%@ livres"}}));
}

namespace {

// One action sent alone on either road: the API's replayOffline or the web's sync. Its answer as
// the road gives it: applied (and whether already), or the refusal's words.
struct RoadAnswer {
    bool applied = false;
    bool alreadyApplied = false;  // the API says so; the web's answer is its message
    std::string words;            // the web's message, or the API's refusal
};

struct TwoRoads {
    OfflineLibrary& library;
    std::shared_ptr<LibraryStore> store;
    CurlBrowser browser;

    TwoRoads(OfflineLibrary& library, const ServingWeb& web)
        : library(library),
          store(deskStore(web, std::make_shared<StoppingRoad>())),
          browser(signedIn(web, library.folder.path / "jar.txt")) {}

    std::vector<RoadAnswer> send(const std::string& road, const std::vector<OfflineAction>& actions) {
        std::vector<RoadAnswer> out;
        if (road == "api") {
            for (const auto& answer : store->replayOffline(actions, std::nullopt))
                out.push_back({!answer.refusal, answer.alreadyApplied, answer.refusal.value_or("")});
            return out;
        }
        Json ops = Json::array();
        for (const auto& a : actions) {
            ops.push_back(op(a.kind == OfflineAction::Kind::lend ? "out" : "in", a.student, a.book,
                             a.at.secondsSince1970, a.force ? std::optional<bool>(true) : std::nullopt, a.id));
        }
        for (const auto& [ok, message] : sync(browser, ops)) out.push_back({ok, false, message});
        return out;
    }
};

OfflineAction lendOf(const std::string& student, const std::string& copy, Date at,
                     std::optional<std::string> id = std::nullopt) {
    return {.kind = OfflineAction::Kind::lend, .student = student, .book = copy, .at = at, .force = true, .id = id};
}

OfflineAction returnOf(const std::string& copy, Date at, std::optional<std::string> id = std::nullopt) {
    return {.kind = OfflineAction::Kind::giveBack, .book = copy, .at = at, .id = id};
}

}  // namespace

// Cara borrows a copy at −60 min; the offline desk queues its return at −4 min; the live desk checks
// it in at −2 min and lends it to Pia at −1 min. When the queue arrives its return, inside the
// clock's allowance of Pia's loan, is Cara's, already made, on both roads. A return dated within
// the allowance before a loan that no earlier loan covers is a slow clock's, and closes it.
TEST(OfflineDeskProgram, AReturnQueuedMinutesBeforeTheCopyWentOutAgainLeavesTheNewLoanOpen) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        for (const char* copy : {"LR-api", "LR-web", "SLOW-api", "SLOW-web"})
            addBook(store, copy, std::string("Late ") + copy);
    }
    ServingWeb web(library.run());
    TwoRoads roads(library, web);
    const Date now = Date::now();
    auto id = [&](const std::string& query) { return library.sql(query)[0]["id"].get<int64_t>(); };
    const int64_t cara = id("SELECT id FROM students WHERE admission_number = 'C4'"),
                  pia = id("SELECT id FROM students WHERE admission_number = 'P2'");
    for (const std::string road : {"api", "web"}) {
        SCOPED_TRACE(road);
        const int64_t book = id("SELECT id FROM books WHERE barcode = 'LR-" + road + "'"),
                      slow = id("SELECT id FROM books WHERE barcode = 'SLOW-" + road + "'");
        roads.store->checkOut(book, cara, {.overrideLimit = true}, now.adding(-3600));
        roads.store->checkIn(book, true, now.adding(-120));
        roads.store->checkOut(book, pia, {.overrideLimit = true}, now.adding(-60));
        roads.store->checkOut(slow, pia, {.overrideLimit = true}, now.adding(-60));

        auto answers = roads.send(road, {returnOf("LR-" + road, now.adding(-240), "late-" + road),
                                         returnOf("SLOW-" + road, now.adding(-240), "slow-" + road)});
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[0].applied) << answers[0].words;
        EXPECT_TRUE(answers[1].applied) << answers[1].words;
        if (road == "api") {
            EXPECT_TRUE(answers[0].alreadyApplied);
            EXPECT_FALSE(answers[1].alreadyApplied);
        } else {
            EXPECT_EQ(answers[0].words, "Late LR-web returned from Cara Keeper.");
            EXPECT_EQ(answers[1].words, "Late SLOW-web returned from Pia Two.");
        }
        EXPECT_EQ(loansOf(library, "LR-" + road), (std::vector<std::string>{"C4 back", "P2 open"}));
        EXPECT_EQ(loansOf(library, "SLOW-" + road), (std::vector<std::string>{"P2 back"}));
    }
}

// An id names one action: reused for another copy, pupil or kind it is refused in words, and the
// action it names stays as it was; an empty id is no id; an id holding a NUL or another control
// character, or longer than 64 bytes, can't be read. On the API and the web alike; and a key is
// kept for the offline bound from the time the library recorded, not the sender's.
TEST(OfflineDeskProgram, AnOfflineActionsIDNamesThatActionOnly) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        for (const char* road : {"api", "web"})
            for (int i = 1; i <= 7; ++i) addBook(store, std::string(road) + "-" + std::to_string(i), "Id Book");
    }
    ServingWeb web(library.run());
    TwoRoads roads(library, web);
    const Date now = Date::now();
    const std::string reused =
                          "This action's id was already used for another loan or return, so it was not recorded. "
                          "Lend or return the book at the desk.",
                      unreadable = "The request couldn't be read.";
    for (const std::string road : {"api", "web"}) {
        SCOPED_TRACE(road);
        auto copy = [&](int i) { return road + "-" + std::to_string(i); };
        const std::string shared = road + "-shared", nul = road + "-abc";
        struct Step {
            const char* name;
            OfflineAction action;
            std::optional<std::string> refusal;  // none: applied, not already
        };
        const Step steps[] = {
            {"the id's own lend", lendOf("C4", copy(1), now.adding(-600), shared), std::nullopt},
            {"another copy and pupil", lendOf("R5", copy(2), now.adding(-590), shared), reused},
            {"the same copy, another pupil", lendOf("R5", copy(1), now.adding(-600), shared), reused},
            {"a return of the lend's copy", returnOf(copy(1), now.adding(-580), shared), reused},
            {"an empty id", lendOf("C4", copy(2), now.adding(-570), ""), std::nullopt},
            {"an empty id again", lendOf("C4", copy(3), now.adding(-560), ""), std::nullopt},
            {"an id", lendOf("R5", copy(4), now.adding(-550), nul), std::nullopt},
            {"the id and more after a NUL", lendOf("R5", copy(5), now.adding(-540), nul + std::string(1, '\0') + "zzz"),
             unreadable},
            {"a tab", lendOf("R5", copy(5), now.adding(-540), road + "\tx"), unreadable},
            {"65 bytes", lendOf("R5", copy(6), now.adding(-530), std::string(65, 'x')), unreadable},
            {"64 bytes", lendOf("R5", copy(6), now.adding(-530), std::string(60, 'y') + road.substr(0, 3) + "!"),
             std::nullopt},
            {"dated far ahead", lendOf("C4", copy(7), Date(1e300), road + "-ahead"), std::nullopt},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            auto answers = roads.send(road, {step.action});
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].applied, !step.refusal) << answers[0].words;
            EXPECT_FALSE(answers[0].alreadyApplied);
            if (step.refusal) {
                EXPECT_EQ(answers[0].words, *step.refusal);
            }
        }
        EXPECT_EQ(loansOf(library, copy(1)), (std::vector<std::string>{"C4 open"}));
        EXPECT_EQ(loansOf(library, copy(2)), (std::vector<std::string>{"C4 open"}));
        EXPECT_EQ(loansOf(library, copy(3)), (std::vector<std::string>{"C4 open"}));
        EXPECT_EQ(loansOf(library, copy(4)), (std::vector<std::string>{"R5 open"}));
        EXPECT_EQ(loansOf(library, copy(5)), (std::vector<std::string>{}));
        EXPECT_EQ(loansOf(library, copy(6)), (std::vector<std::string>{"R5 open"}));
    }
    const double after = Date::now().secondsSince1970;
    EXPECT_LE(library.sql("SELECT max(kept_until) AS last FROM offline_actions")[0]["last"].get<double>(),
              after + 30 * 86400.0)
        << "the far time is recorded at the library's";
}

// A lend applied from a queue and undone at the desk stays undone when the same batch comes again
// after a lost answer, and so does a lend and return both undone: each is answered as applied and
// nothing is lent or returned. The API's desk undoes over the API, the web's on its undo page.
TEST(OfflineDeskProgram, AnActionUndoneAtTheDeskStaysUndoneWhenSentAgain) {
    OfflineLibrary library;
    vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        for (const char* copy : {"UN1-api", "UN2-api", "UN1-web", "UN2-web"}) addBook(store, copy, "Undone Book");
    }
    ServingWeb web(library.run());
    TwoRoads roads(library, web);
    const Date now = Date::now();
    auto undoNewest = [&](const std::string& road) {
        if (road == "api") {
            auto list = roads.store->undoList();
            ASSERT_FALSE(list.empty());
            roads.store->undo(list.front().id);
            return;
        }
        std::smatch found;
        const std::string page = roads.browser.get("/undo").body;
        ASSERT_TRUE(std::regex_search(page, found, std::regex("name=\"id\" value=\"([0-9]+)\""))) << page;
        EXPECT_EQ(roads.browser.post("/undo", {{"id", found[1].str()}}).status, 303);
    };
    for (const std::string road : {"api", "web"}) {
        SCOPED_TRACE(road);
        const std::vector<OfflineAction> lend = {lendOf("C4", "UN1-" + road, now.adding(-600), "un1-" + road)},
                                         both = {lendOf("R5", "UN2-" + road, now.adding(-600), "un2-" + road),
                                                 returnOf("UN2-" + road, now.adding(-300), "un2-back-" + road)};
        for (const auto& batch : {lend, both})
            for (const auto& answer : roads.send(road, batch)) ASSERT_TRUE(answer.applied) << answer.words;
        undoNewest(road);  // the return
        undoNewest(road);  // its lend
        undoNewest(road);  // the lone lend
        ASSERT_EQ(loansOf(library, "UN1-" + road), (std::vector<std::string>{}));
        ASSERT_EQ(loansOf(library, "UN2-" + road), (std::vector<std::string>{}));

        const int64_t logged = library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'");
        for (const auto& batch : {lend, both}) {
            for (const auto& answer : roads.send(road, batch)) {
                EXPECT_TRUE(answer.applied) << answer.words;
                if (road == "api") {
                    EXPECT_TRUE(answer.alreadyApplied);
                } else {
                    EXPECT_EQ(answer.words, "This action was applied before and undone since, so nothing was changed.");
                }
            }
        }
        EXPECT_EQ(loansOf(library, "UN1-" + road), (std::vector<std::string>{}));
        EXPECT_EQ(loansOf(library, "UN2-" + road), (std::vector<std::string>{}));
        EXPECT_EQ(library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'"), logged);
    }
}

// A batch applied, then the library left as an earlier build would have left it (applied ids
// kept in memory only: no table of keys; or the last build's table, kept before what each action
// was; or the keys expired), then sent again after the upgrade: the library itself shows each lend
// and return already made, so every action is answered as applied and nothing changes.
TEST(OfflineDeskProgram, ABatchSentBeforeTheKeysWereKeptIsKnownWhenSentAgain) {
    const struct {
        const char* name;
        std::string left;  // what the earlier build left of the keys
    } cases[] = {
        {"no keys kept", "DROP TABLE offline_actions"},
        {"the keys expired", "UPDATE offline_actions SET kept_until = 0"},
        {"the last build's table, emptied",
         "DROP TABLE offline_actions; CREATE TABLE offline_actions(key TEXT PRIMARY KEY, loan_id INTEGER NOT NULL, "
         "kept_until REAL NOT NULL) WITHOUT ROWID; CREATE INDEX offline_actions_by_age ON offline_actions(kept_until)"},
        {"the last build's table with its keys",
         "CREATE TABLE kept AS SELECT key, loan_id, kept_until FROM offline_actions; DROP TABLE offline_actions; "
         "CREATE TABLE offline_actions(key TEXT PRIMARY KEY, loan_id INTEGER NOT NULL, kept_until REAL NOT NULL) "
         "WITHOUT ROWID; CREATE INDEX offline_actions_by_age ON offline_actions(kept_until); "
         "INSERT INTO offline_actions SELECT * FROM kept; DROP TABLE kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineLibrary library;
        vevuvez::testing::writeFile(library.folder.path / "vevuvez-web.json", R"({"api": true})");
        {
            LibraryStore store(library.file.string(), library.key.bytes);
            for (const char* road : {"api", "web"})
                for (int i = 1; i <= 5; ++i) addBook(store, std::string("UP") + std::to_string(i) + "-" + road, "Kept");
        }
        ServingWeb web(library.run());
        const Date now = Date::now();
        // Each copy lent and given back, or only lent; one of the pupil's, one another's.
        auto batch = [&](const std::string& road) {
            auto copy = [&](int i) { return "UP" + std::to_string(i) + "-" + road; };
            return std::vector<OfflineAction>{
                lendOf("C4", copy(1), now.adding(-3000), road + "-1"),
                returnOf(copy(1), now.adding(-2400), road + "-2"),
                lendOf("C4", copy(2), now.adding(-2000), road + "-3"),
                lendOf("R5", copy(3), now.adding(-1800)),
                lendOf("R5", copy(4), now.adding(-1700), road + "-5"),
                returnOf(copy(4), now.adding(-1000)),
            };
        };
        std::map<std::string, std::vector<RoadAnswer>> first;
        {
            TwoRoads roads(library, web);
            for (const std::string road : {"api", "web"}) {
                first[road] = roads.send(road, batch(road));
                for (const auto& answer : first[road]) ASSERT_TRUE(answer.applied) << road << ": " << answer.words;
            }
        }
        ASSERT_EQ(web.stop(SIGTERM), 0);
        library.sql(c.left);
        web.startAgain();
        const Json loans = library.sql("SELECT * FROM loans ORDER BY id");
        const int64_t logged = library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'");

        TwoRoads roads(library, web);
        for (const std::string road : {"api", "web"}) {
            SCOPED_TRACE(road);
            auto again = roads.send(road, batch(road));
            ASSERT_EQ(again.size(), first[road].size());
            for (size_t i = 0; i < again.size(); ++i) {
                EXPECT_TRUE(again[i].applied) << i << ": " << again[i].words;
                if (road == "api") {
                    EXPECT_TRUE(again[i].alreadyApplied) << i;
                } else {
                    EXPECT_EQ(again[i].words, first[road][i].words) << i;
                }
            }
        }
        EXPECT_EQ(library.sql("SELECT * FROM loans ORDER BY id"), loans);
        EXPECT_EQ(library.count("SELECT count(*) AS n FROM activity WHERE action LIKE '%(offline)'"), logged);
        // This build keeps its keys in what the earlier one left: a new lend, sent twice, is one.
        for (const std::string road : {"api", "web"}) {
            SCOPED_TRACE(road);
            const std::vector<OfflineAction> lend = {lendOf("C4", "UP5-" + road, now.adding(-60), road + "-new")};
            auto answers = roads.send(road, lend);
            auto sentAgain = roads.send(road, lend);
            ASSERT_EQ(answers.size(), 1u);
            ASSERT_EQ(sentAgain.size(), 1u);
            EXPECT_TRUE(answers[0].applied) << answers[0].words;
            EXPECT_FALSE(answers[0].alreadyApplied);
            EXPECT_TRUE(sentAgain[0].applied) << sentAgain[0].words;
            if (road == "api") {
                EXPECT_TRUE(sentAgain[0].alreadyApplied);
            }
            EXPECT_EQ(loansOf(library, "UP5-" + road), (std::vector<std::string>{"C4 open"}));
        }
    }
}
