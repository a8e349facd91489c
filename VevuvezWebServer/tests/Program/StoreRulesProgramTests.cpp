// The rules the store keeps, tried on each road to it that the real VevuvezWeb serves: the JSON
// API (as a desk over a server or another app calls it) and the pages' forms, over an encrypted
// library on a loopback port, with a fake challenge service on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;
using vevuvez::testing::FakeChallengeService;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Parsing runs with exceptions off, so a body that isn't JSON becomes a discarded value. That is
// no object, and it gives "" just as an answer without "error" does. An "error" that is present
// has to be an object, because value() throws on other types.
std::string errorOf(const Answer& answer) {
    Json body = Json::parse(answer.body, nullptr, false);
    if (!body.is_object() || !body.contains("error")) return "";
    return body["error"].value("message", "");
}

// A library with an administrator, a librarian, a pupil S1 the school system keeps, a book and a
// request, served with the API on.
struct RulesSite {
    // The order of the members matters. `file` is built from `folder.path`, so `folder` comes
    // first. Members are destroyed in reverse, so `web` goes before the challenge service it was
    // pointed at and before the folder that holds its library.
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    FakeChallengeService service;
    // Optional because the program can start only after the constructor's body has filled the
    // library and written the configuration. Until emplace() runs there is no url() to ask for.
    std::optional<ServingWeb> web;
    int64_t pupil = 0, book = 0, request = 0;
    // Counts the browsers signedIn() has made, so that no two of them share a file.
    int browsers = 0;

    // Works in a fixed order: fill the library, close it, write the configuration, give the
    // service its challenge, and start the program last so that it finds all of these in place.
    RulesSite() {
        {
            // The inner block closes this store before the program opens the same file with the
            // same key.
            LibraryStore store(file.string(), key.bytes);
            store.setOnboardingDone();
            store.addStaff("head", "Head Teacher", "correct horse", StaffRole::admin);
            store.addStaff("desk", "Desk Librarian", "correct horse", StaffRole::librarian);
            store.updateSettings([](LibrarySettings& s) {
                s.schoolName = "Hillside";
                // On from the start, so that a test can switch challenges off and see what follows
                // from the change.
                s.challengesOn = true;
            });
            pupil = addStudent(store, "S1", "Ada", "Lovelace", "7A", "Year 7");
            book = addBook(store, "B1", "Owl Hill");
            // The result's `request` is dereferenced unchecked, so the fixture relies on a title
            // alone being enough for a request. The id is kept for the test that deletes it.
            request = store.requestBook(std::nullopt, "Fox Wood", "", "", "").request->id;
        }
        // Goes into the folder the program is run with. token() and call() both go through
        // /api/v1, so they depend on this switch.
        vevuvez::testing::writeFile(folder.path / "vevuvez-web.json", R"({"api": true})");
        // One challenge with id 7, the id the tests join. Its end lies in 2099, so it doesn't run
        // out as the real date moves on.
        service.setChallenges(Json::array({{{"id", 7},
                                            {"title", "Spring Sprint"},
                                            {"details", ""},
                                            {"metric", "books"},
                                            {"goal", 12},
                                            {"starts", "2025-03-01"},
                                            {"ends", "2099-03-31"},
                                            {"schools", 1},
                                            {"completed", 0}}}));
        // The program gets the key as its recovery text, while the tests open the file with the
        // raw bytes of the same key. XDG_DATA_HOME points into the temporary folder, which keeps
        // the data stored under it out of the home of whoever runs the tests.
        web.emplace(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                               {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                               {"VEVUVEZ_CHALLENGES_URL", service.endpoint()},
                                               {"XDG_DATA_HOME", (folder.path / "home").string()}},
                               .folder = folder.path});
    }
    // Opens a store of its own on the program's file for the length of one call, so a test sees
    // what is really stored and can change it while the program runs. The plain `auto` return
    // gives back a value even when the lambda returns a reference, but a pointer into the store
    // would dangle once it closes.
    template <class Use>
    auto withLibrary(Use&& use) {
        LibraryStore store(file.string(), key.bytes);
        return use(store);
    }
    // Links S1 to the school system, as a sync leaves it.
    void linkPupil() {
        withLibrary([&](LibraryStore& s) {
            // Writes straight to the table, because the test needs the link in place without
            // running a sync.
            LibraryStore::Internals(s).db_.query(
                "UPDATE students SET external_source = 'wonde', external_id = 'W-1' WHERE id = ?", {pupil});
        });
    }
    // The counter is shared by all usernames: a first browser for "head" gets head1.txt, and one
    // for "desk" after it gets desk2.txt.
    CurlBrowser signedIn(const std::string& username) {
        CurlBrowser browser(web->url(), folder.path / (username + std::to_string(++browsers) + ".txt"));
        signIn(browser, username);
        return browser;
    }
    // Signs in through the JSON API; both staff accounts have the same password. An answer in JSON
    // without a token gives "", so a refused sign-in shows up later, as a call that fails. An
    // answer that isn't JSON throws here.
    std::string token(const std::string& username) {
        CurlBrowser any(web->url(), folder.path / "token.txt");
        auto answer = any.read(
            curl({"--include", "-H", "Content-Type: application/json", "--data",
                  Json{{"username", username}, {"password", "correct horse"}}.dump(), web->url() + "/api/v1/login"})
                .output);
        return Json::parse(answer.body).value("token", "");
    }
    // Makes one API call as the member of staff who owns the token. `--data` turns the request
    // into a POST, and `--include` puts the status line and headers in front of the body, so that
    // read() has them when it makes the Answer.
    Answer call(const std::string& token, const std::string& name, const Json& arguments) {
        CurlBrowser any(web->url(), folder.path / "call.txt");
        return any.read(
            curl({"--include", "-H", "Content-Type: application/json", "-H", "Authorization: Bearer " + token, "--data",
                  arguments.dump(), web->url() + "/api/v1/call/" + name})
                .output);
    }
    // Reads the library file and not an answer from the program, so the tests compare with what
    // was kept and not with what the program says it kept.
    LibrarySettings settings() {
        return withLibrary([](LibraryStore& s) { return s.settings(); });
    }
};

}  // namespace

TEST(StoreRulesProgram, EveryNumberOfTheSettingsKeepsItsRangeOverTheAPI) {
    RulesSite site;
    const std::string head = site.token("head");
    // Taken once and used as the base for each case, so a value stored by one case isn't sent
    // again by the next. When finePerDay 0 is sent, loanDays is back at its first value although
    // the case before stored 365.
    const LibrarySettings before = site.settings();
    struct Case {
        std::string key;
        int64_t value;
        // Compared in full, so it also checks that the message names the right setting and its
        // range.
        std::string refusal;  // empty: stored
    };
    // Most refused values lie just outside a limit: loanDays 0 and 366 stand on either side of 1
    // to 365. Amounts are in hundredths, so -500 is -5.00 and 1'000'001 is 10000.01, one hundredth
    // over the top. The accepted cases come last because a refused case expects its setting to be
    // as it was in `before`; a refused loanDays placed after the stored 365 would fail.
    const Case cases[] = {
        {"loanDays", -3, "Loan period must be a whole number from 1 to 365."},
        {"loanDays", 0, "Loan period must be a whole number from 1 to 365."},
        {"loanDays", 366, "Loan period must be a whole number from 1 to 365."},
        {"maxLoansPerStudent", 100, "Books at once must be a whole number from 0 to 99."},
        {"reservationHoldDays", -1, "Keep reserved books for (days) must be a whole number from 0 to 365."},
        {"fineGraceDays", 366, "Grace period must be a whole number from 0 to 365."},
        {"finePerDay", -500, "Per day late must be an amount from 0.00 to 10000.00."},
        {"fineMaxPerLoan", 1'000'001, "Most per book must be an amount from 0.00 to 10000.00."},
        {"remindFromHour", 24, "Send from (o'clock) must be a whole number from 0 to 23."},
        {"smtpPort", 0, "Port must be a whole number from 1 to 65535."},
        {"soundVolume", 101, "Volume must be a whole number from 0 to 100."},
        {"studentIDDigits", 13, "Student ID digits must be a whole number from 1 to 12."},
        {"backupIntervalHours", 0, "Back up every (hours) must be a whole number from 1 to 720."},
        {"syncIntervalHours", 721, "Sync every (hours) must be a whole number from 1 to 720."},
        {"loanDays", 365, ""},
        {"finePerDay", 0, ""},
    };
    for (const auto& c : cases) {
        Json sent = before.toJson();
        sent[c.key] = c.value;
        // setSettings takes the whole settings object, so each case sends all of them with one
        // changed.
        auto answer = site.call(head, "setSettings", {{"settings", sent}});
        Json stored = site.settings().toJson();
        if (c.refusal.empty()) {
            EXPECT_EQ(answer.status, 200) << c.key << " " << answer.body;
            EXPECT_EQ(stored[c.key], c.value) << c.key;
        } else {
            EXPECT_EQ(answer.status, 400) << c.key << " " << c.value << " " << answer.body;
            EXPECT_EQ(errorOf(answer), c.refusal) << c.key;
            // A refusal has to leave the stored value alone as well as report the error.
            EXPECT_EQ(stored[c.key], before.toJson()[c.key]) << c.key << " " << c.value;
        }
    }
}

// The form tells the two outcomes apart by status: a save redirects with 303, and a refusal
// answers 200 with the page itself, carrying the message and the typed text.
TEST(StoreRulesProgram, ANegativeFineTypedOnTheLoansPageIsRefusedAndKeptAsTyped) {
    RulesSite site;
    auto head = site.signedIn("head");
    head.get("/settings/loans");
    struct Case {
        std::string typed;
        std::string flash;  // empty: saved
        // In hundredths, so "0.25" is stored as 25. The 10 is what the library already holds,
        // since nothing in this test sets it before. The refused cases therefore have to come
        // before the one that saves.
        int64_t stored;
    };
    const Case cases[] = {
        {"-5", "Per day late must be an amount from 0.00 to 10000.00.", 10},
        {"£-0.50", "Per day late must be an amount from 0.00 to 10000.00.", 10},
        {"0.25", "", 25},
    };
    for (const auto& c : cases) {
        auto answer = head.post("/settings/save", {{"section", "loans"},
                                                   {"loanDays", "14"},
                                                   {"maxLoansPerStudent", "5"},
                                                   {"reservationHoldDays", "7"},
                                                   {"currencySymbol", "£"},
                                                   {"finePerDay", c.typed}});
        if (c.flash.empty()) {
            EXPECT_EQ(answer.status, 303) << c.typed << answer.body;
        } else {
            EXPECT_EQ(answer.status, 200) << c.typed;
            EXPECT_EQ(shown(answer.body).flash, c.flash) << c.typed;
            // The field has to show the text as typed, "£-0.50" with its sign and symbol, and not
            // a number read from it. The expected text goes through the same escaping as the page.
            EXPECT_TRUE(has(answer.body, "value=\"" + vevuvez::web::htmlEscape(c.typed) + "\"")) << c.typed;
        }
        EXPECT_EQ(site.settings().finePerDay, c.stored) << c.typed;
    }
}

TEST(StoreRulesProgram, AnHttpAddressForTheSchoolSystemIsRefusedWhenSaved) {
    RulesSite site;
    const std::string head = site.token("head");
    // Only the address is changed from the stored settings, so the refusal can have no other
    // cause.
    Json sent = site.settings().toJson();
    sent["oneRosterBaseURL"] = "http://roster.example/ims/oneroster/v1p1";
    auto api = site.call(head, "setSettings", {{"settings", sent}});
    EXPECT_EQ(api.status, 400) << api.body;
    EXPECT_EQ(errorOf(api), "Server address must be a secure address starting with https://.");

    auto browser = site.signedIn("head");
    browser.get("/settings/schoolsystem");
    // Each row has one http address and one https address, so the message has to name the field
    // that is wrong and not just the first one on the form.
    for (const auto& [base, token, flash] :
         {std::tuple{"http://roster.example/v1", "https://roster.example/token",
                     "Server address must be a secure address starting with https://."},
          std::tuple{"https://roster.example/v1", "http://roster.example/token",
                     "Token address must be a secure address starting with https://."}}) {
        auto page = browser.post("/settings/schoolsystem/save", {{"studentSyncSource", "oneRoster"},
                                                                 {"oneRosterBaseURL", base},
                                                                 {"oneRosterTokenURL", token},
                                                                 {"oneRosterClientID", "library"}});
        // The refusal may come with the answer itself or on the page it redirects to, so a 303 is
        // followed before the message is read.
        std::string shownPage = page.status == 303 ? browser.get(page.location).body : page.body;
        EXPECT_EQ(shown(shownPage).flash, flash) << base;
        // In the second row the server address is good and only the token address is refused. It
        // still isn't stored, so one bad field holds back the other.
        EXPECT_EQ(site.settings().oneRosterBaseURL, "") << base;
    }
    // The same form with both addresses on https is stored, which shows that the scheme alone
    // caused the refusals above.
    auto saved = browser.post("/settings/schoolsystem/save", {{"studentSyncSource", "oneRoster"},
                                                              {"oneRosterBaseURL", "https://roster.example/v1"},
                                                              {"oneRosterTokenURL", "https://roster.example/token"},
                                                              {"oneRosterClientID", "library"}});
    EXPECT_EQ(site.settings().oneRosterBaseURL, "https://roster.example/v1") << saved.body;
}

TEST(StoreRulesProgram, APupilTheSchoolSystemKeepsStaysAsItHasThemOnEveryRoad) {
    RulesSite site;
    // Has to come before either save, because the pupil is added without a link and it is the link
    // that makes the school system their keeper.
    site.linkPupil();
    const std::string desk = site.token("desk");
    auto browser = site.signedIn("desk");
    struct Road {
        std::string name;
        std::function<void()> save;
    };
    // The saves run later, in the loop, and capture by reference. `site`, `desk` and `browser` are
    // declared before them and outlive them.
    const Road roads[] = {
        {"API",
         [&] {
             Student changed = site.withLibrary([&](LibraryStore& s) { return *s.student(site.pupil); });
             changed.admissionNumber = "API-1";
             changed.firstName = "Changed";
             changed.lastName = "Name";
             changed.yearGroup = "Year 9";
             changed.form = "9Z";
             changed.email = "changed@school.example";
             changed.parentEmail = "parent@home.example";
             auto answer = site.call(desk, "saveStudent", {{"student", changed.toJson()}});
             // Changes to the locked fields are dropped and not refused: the call answers 200, and
             // the checks in the loop show what was really kept.
             EXPECT_EQ(answer.status, 200) << answer.body;
         }},
        {"form",
         [&] {
             browser.get("/students/" + std::to_string(site.pupil));
             browser.post("/students/save", {{"id", std::to_string(site.pupil)},
                                             {"admissionNumber", "WEB-1"},
                                             {"firstName", "Webbed"},
                                             {"lastName", "Name"},
                                             {"yearGroup", "Year 10"},
                                             {"form", "10W"},
                                             {"email", "web@school.example"},
                                             {"parentEmail", "parent@home.example"}});
         }},
    };
    for (const auto& road : roads) {
        road.save();
        // Read again from the library after each save, so the checks don't rest on what the
        // program answered.
        Student stored = site.withLibrary([&](LibraryStore& s) { return *s.student(site.pupil); });
        EXPECT_EQ(stored.admissionNumber, "S1") << road.name;
        EXPECT_EQ(stored.fullName(), "Ada Lovelace") << road.name;
        EXPECT_EQ(stored.yearGroup, "Year 7") << road.name;
        EXPECT_EQ(stored.form, "7A") << road.name;
        // The pupil has no email to begin with, so the empty one is the value being protected
        // here.
        EXPECT_EQ(stored.email, "") << road.name;
        // What the school system doesn't keep is the library's own.
        EXPECT_EQ(stored.parentEmail, "parent@home.example") << road.name;
    }
    // With the lock off, the library's staff keep the pupil themselves.
    site.withLibrary([](LibraryStore& s) { s.updateSettings([](LibrarySettings& x) { x.syncLocksFields = false; }); });
    Student changed = site.withLibrary([&](LibraryStore& s) { return *s.student(site.pupil); });
    changed.admissionNumber = "API-1";
    EXPECT_EQ(site.call(desk, "saveStudent", {{"student", changed.toJson()}}).status, 200);
    EXPECT_EQ(site.withLibrary([&](LibraryStore& s) { return s.student(site.pupil)->admissionNumber; }), "API-1");
}

TEST(StoreRulesProgram, ABulkChangeChecksAParentsEmailAsASingleSaveDoes) {
    RulesSite site;
    const std::string head = site.token("head");
    auto browser = site.signedIn("head");
    // Looks the field up among those the store offers for students, because the API wants it whole
    // as JSON and the form wants its id(). If no field is of this kind, an empty BulkField comes
    // back and the calls below have nothing valid to change.
    auto field = site.withLibrary([](LibraryStore& s) {
        for (const auto& f : s.bulkFields(BulkTarget::students))
            if (f.kind == BulkField::Kind::parentEmail) return f;
        return BulkField{};
    });
    struct Case {
        std::string value;
        bool stored;
    };
    // The refused values fail in different ways: one has no @ at all, the other has nothing after
    // it.
    const Case cases[] = {{"dad at home", false}, {"dad@", false}, {"dad@home.example", true}};
    for (const auto& c : cases) {
        site.withLibrary([&](LibraryStore& s) {
            Student pupil = *s.student(site.pupil);
            pupil.parentEmail = "";
            s.saveStudent(pupil);
        });
        auto api = site.call(head, "bulkApply",
                             {{"target", "students"},
                              {"ids", std::vector<int64_t>{site.pupil}},
                              {"field", field.toJson()},
                              {"value", c.value}});
        // A value refused in a bulk change answers 409, not the 400 that refused settings give.
        EXPECT_EQ(api.status, c.stored ? 200 : 409) << c.value << " " << api.body;
        if (!c.stored) {
            EXPECT_EQ(errorOf(api), "“" + c.value + "” isn't a valid value for Parent or carer's email.") << c.value;
        }
        EXPECT_EQ(site.withLibrary([&](LibraryStore& s) { return s.student(site.pupil)->parentEmail; }),
                  c.stored ? c.value : "")
            << c.value;

        site.withLibrary([&](LibraryStore& s) {
            Student pupil = *s.student(site.pupil);
            pupil.parentEmail = "";
            s.saveStudent(pupil);
        });
        // Unlike the API call, the form sends no ids. It sends the list's filters, all empty here,
        // and the pupil is reached because nothing narrows the list.
        browser.post("/bulk", {{"target", "students"},
                               {"q", ""},
                               {"left", ""},
                               {"level", ""},
                               {"age", ""},
                               {"field", field.id()},
                               {"value", c.value}});
        // The outcome is read as the message on the next page opened, since the answer to the post
        // isn't looked at.
        std::string flash = shown(browser.get("/students").body).flash;
        if (!c.stored) {
            // The message is compared as it stands in the HTML, where an apostrophe is written
            // &#39;.
            EXPECT_TRUE(has(flash, "isn&#39;t a valid value for Parent or carer&#39;s email")) << flash;
        }
        EXPECT_EQ(site.withLibrary([&](LibraryStore& s) { return s.student(site.pupil)->parentEmail; }),
                  c.stored ? c.value : "")
            << c.value;
    }
}

TEST(StoreRulesProgram, EveryDeletionIsLoggedOnceWhicheverRoadMadeIt) {
    RulesSite site;
    const std::string head = site.token("head");
    auto browser = site.signedIn("head");
    // Collects who and what for one action from the 100 latest entries, in the order the store
    // gives them, so that tests can compare the whole list and notice a doubled entry.
    auto entries = [&](const std::string& action) {
        return site.withLibrary([&](LibraryStore& s) {
            std::vector<std::pair<std::string, std::string>> found;
            for (const auto& e : s.recentActivity(100))
                if (e.action == action) found.push_back({e.who, e.detail});
            return found;
        });
    };
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(site.call(head, "deleteStudent", {{"id", site.pupil}}).status, 200);
    EXPECT_EQ(site.call(head, "deleteBook", {{"id", site.book}}).status, 200);
    // The log names the member of staff by display name, "Head Teacher", and not by the username
    // "head" used to sign in.
    EXPECT_EQ(entries("Deleted a student"), (Entries{{"Head Teacher", "Ada Lovelace"}}));
    EXPECT_EQ(entries("Deleted a book"), (Entries{{"Head Teacher", "Owl Hill"}}));
    // A record that was never there is no deletion.
    site.call(head, "deleteStudent", {{"id", 987654}});
    EXPECT_EQ(entries("Deleted a student").size(), 1u);

    // The first pupil and book are gone by now, so the pages need records of their own to delete.
    // They are added straight to the library while the program runs.
    int64_t other = site.withLibrary([](LibraryStore& s) { return addStudent(s, "S2", "Ben", "Okri"); });
    int64_t copy = site.withLibrary([](LibraryStore& s) { return addBook(s, "B2", "Fox Wood"); });
    browser.post("/students/" + std::to_string(other) + "/delete", {});
    browser.post("/books/" + std::to_string(copy) + "/delete", {});
    // Newest first: the deletion made on the page stands before the one made through the API.
    // Comparing full lists shows that each road added exactly one entry.
    EXPECT_EQ(entries("Deleted a student"), (Entries{{"Head Teacher", "Ben Okri"}, {"Head Teacher", "Ada Lovelace"}}));
    EXPECT_EQ(entries("Deleted a book"), (Entries{{"Head Teacher", "Fox Wood"}, {"Head Teacher", "Owl Hill"}}));
}

// Negative ages are raised to 0 and not refused, so each case answers 200: -5 to -1 is stored as 0
// to 0, -1 to 8 as 0 to 8, and 7 to 11 stays as it is.
TEST(StoreRulesProgram, ABooksAgesAreNeverBelowNothing) {
    RulesSite site;
    const std::string head = site.token("head");
    const std::pair<int64_t, int64_t> cases[] = {{-5, -1}, {-1, 8}, {7, 11}};
    for (auto [from, to] : cases) {
        Book sent = site.withLibrary([&](LibraryStore& s) { return *s.book(site.book); });
        sent.cover.reset();
        sent.ageFrom = from;
        sent.ageTo = to;
        auto answer = site.call(head, "saveBook", {{"book", sent.toJson()}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        Book stored = site.withLibrary([&](LibraryStore& s) { return *s.book(site.book); });
        // The type is spelled out because `from` is an int64_t and 0 is an int, and std::max can't
        // deduce one type from the two.
        EXPECT_EQ(stored.ageFrom, std::max<int64_t>(from, 0)) << from;
        EXPECT_EQ(stored.ageTo, std::max<int64_t>(to, 0)) << to;
    }
}

TEST(StoreRulesProgram, ACallOnARowThatIsntThereSaysSo) {
    RulesSite site;
    const std::string head = site.token("head");
    struct Case {
        std::string call;
        Json arguments;
        int status;
    };
    // Joining and leaving are both tried on the unknown id, since leaving a challenge that isn't
    // there could easily pass as done. The last two cases use ids that exist, which shows that the
    // 404s come from the missing row and not from the call.
    const Case cases[] = {
        {"setChallengeJoined", {{"id", 987654}, {"joined", true}}, 404},
        {"setChallengeJoined", {{"id", 987654}, {"joined", false}}, 404},
        {"deleteBookRequest", {{"id", 987654}}, 404},
        {"setChallengeJoined", {{"id", 7}, {"joined", true}}, 200},
        {"deleteBookRequest", {{"id", site.request}}, 200},
    };
    for (const auto& c : cases) {
        auto answer = site.call(head, c.call, c.arguments);
        EXPECT_EQ(answer.status, c.status) << c.call << " " << c.arguments.dump() << " " << answer.body;
    }
    // Exactly {7}: the refused attempt to join 987654 left no row behind. The list of requests is
    // empty because the fixture made just one and the last case deleted it.
    EXPECT_EQ(site.withLibrary([](LibraryStore& s) { return s.joinedChallenges(); }), std::set<int64_t>{7});
    EXPECT_TRUE(site.withLibrary([](LibraryStore& s) { return s.bookRequests(std::nullopt); }).empty());
}

TEST(StoreRulesProgram, ChallengesSwitchedOffOverTheAPIAreOffAtTheService) {
    RulesSite site;
    site.withLibrary([](LibraryStore& s) {
        // The account is saved straight to the library, without asking the service for one. It has
        // to exist before the switch, because its school id is what the service is told to delete.
        s.saveChallengeAccount(ChallengeAccount{.schoolID = "school-1", .secret = "s3cret"});
        s.setChallengeJoined(7, true);
    });
    const std::string head = site.token("head");
    Json sent = site.settings().toJson();
    sent["challengesOn"] = false;
    auto answer = site.call(head, "setSettings", {{"settings", sent}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    auto calls = site.service.calls();
    // Counts the calls of one name, so other calls the program makes to the service don't disturb
    // the test.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "delete_school"), 1) << ::testing::PrintToString(calls);
    EXPECT_EQ(site.service.body("delete_school").value("schoolID", ""), "school-1");
    // The library's own side goes too: the account and the joined challenge are removed along with
    // the school at the service.
    EXPECT_EQ(site.withLibrary([](LibraryStore& s) { return s.challengeAccount(); }), std::nullopt);
    EXPECT_TRUE(site.withLibrary([](LibraryStore& s) { return s.joinedChallenges(); }).empty());
    EXPECT_FALSE(site.settings().challengesOn);

    // Saved again while off, nothing more is asked of the service.
    EXPECT_EQ(site.call(head, "setSettings", {{"settings", sent}}).status, 200);
    // `calls` is a copy taken earlier, so it has to be fetched again. The count covers the whole
    // test, and staying at 1 means that the second save added none.
    calls = site.service.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "delete_school"), 1);
}

TEST(StoreRulesProgram, TheStaffRequestFormKeepsWhatWasTypedWhenItIsRefused) {
    RulesSite site;
    auto desk = site.signedIn("desk");
    desk.get("/requests");
    // The missing title is refused while the author's name is good, so the test can see whether
    // the good field survives the refusal.
    auto refused = desk.post("/requests", {{"title", ""}, {"authors", "Kit Author"}});
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(shown(refused.body).flash, "Title is required.");
    EXPECT_TRUE(has(refused.body, "name=\"authors\" value=\"Kit Author\"")) << refused.body;
    // The second refusal is for a title of 501 characters. Here the refused field itself has to
    // come back whole, not cut short or emptied.
    auto long_ = desk.post("/requests", {{"title", std::string(501, 'x')}, {"authors", "Kit Author"}});
    EXPECT_TRUE(has(long_.body, "name=\"authors\" value=\"Kit Author\""));
    EXPECT_TRUE(has(long_.body, "name=\"title\" value=\"" + std::string(501, 'x') + "\""));
}
