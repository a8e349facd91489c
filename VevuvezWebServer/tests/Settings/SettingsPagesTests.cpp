/*
 * Drives the web settings pages end to end: requests reach a running server over a library file,
 * and the tests then check the redirect, the one-time message, the stored settings or the page's
 * HTML. Site is the shared fixture: send writes the raw request, post adds the CSRF token, and
 * save adds the section name and checks the answer. Tables of SectionCase rows go through
 * checkSection, which gives each row its own Site. A message waits in the session until flash
 * takes it, so tests take earlier messages before they check for a new one or for none. The
 * whole-number test needs no server and calls the request's number reader directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"
#include "VevuvezWebServer/Settings/SettingsPages.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the fields in the order given, so {"_csrf", "t"} and {"section", "loans"} become
// _csrf=t&section=loans. Only the values are percent-encoded; a field name must already be fit for
// a form body.
std::string encoded(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percentEncoded(value);
    return body;
}

// The real router over a library file whose administrator's browser is signed in.
struct Site {
    Site() {
        auto admin = addAdministrator(*library.store);
        server.emplace(app.makeRouter());
        // No cookie is passed, so this opens a new session. The administrator is then tied to its
        // token, and the CSRF value is read last, from the session as it stands after signing in.
        token = app.session(std::nullopt).token;
        app.sessions.setStaff(token, admin);
        csrf = app.sessions.find(token).value().csrf;
    }

    // Sends one request on a connection of its own and returns the parsed answer. The session
    // cookie goes with each request, and so does a Referer of /settings/loans, which is where a
    // failed write is expected to redirect.
    RawResponse send(const std::string& method, const std::string& target, const std::string& body = "") {
        RawClient c(server->port());
        std::string head = method + " " + target +
                           " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nCookie: lv_session=" + token +
                           "\r\nReferer: http://t/settings/loans\r\n";
        if (method == "POST")
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        // Throws because gtest's fatal assertions work only in functions that return void, and a
        // caller can do nothing without a response.
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }
    // Puts the session's CSRF value in front of the caller's fields, so tests list only the fields
    // they are about.
    RawResponse post(const std::string& path, const Fields& fields) {
        Fields all = fields;
        all.insert(all.begin(), {"_csrf", csrf});
        return send("POST", path, encoded(all));
    }
    // Posts one section and checks the answer every section save gives.
    void save(const std::string& section, const Fields& fields) {
        Fields all = fields;
        all.insert(all.begin(), {"section", section});
        auto res = post("/settings/save", all);
        EXPECT_EQ(res.status, 303);
        // This also takes the message, so a test that calls save starts its next step with an
        // empty flash.
        EXPECT_EQ(flash(), (Flash{"Saved.", false})) << section;
    }
    // Moves the message out of the session and leaves nothing there, so a second call without a
    // new request in between returns nullopt.
    std::optional<Flash> flash() {
        std::optional<Flash> taken;
        app.sessions.update(token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }
    LibrarySettings settings() { return library.store->settings(); }
    void change(const std::function<void(LibrarySettings&)>& f) { library.store->updateSettings(f); }

    // Members are destroyed in reverse order, so the server goes before the app whose router it
    // runs, and the app before the library file. The app is also built from library.store, so
    // library must stay above it.
    CurrentConfig current{WebConfig()};
    LibraryFile library;
    AppState app{library.store};
    std::optional<RunningServer> server;
    std::string token, csrf;
};

// One post of a section over settings made `before`, and what the saved settings must hold.
struct SectionCase {
    const char* what;
    // Fields besides the section name and the CSRF value, which save and post add.
    Fields posted;
    // May be left empty, in which case the row starts from a new library's settings.
    std::function<void(LibrarySettings&)> before;
    // Must be set in each row: checkSection calls it without testing it first.
    std::function<bool(const LibrarySettings&)> holds;
};

template <size_t n>
void checkSection(const std::string& section, const SectionCase (&cases)[n]) {
    for (const auto& c : cases) {
        // A new Site for each row keeps one row's saved settings from becoming the next row's
        // starting point.
        Site site;
        if (c.before) site.change(c.before);
        site.save(section, c.posted);
        EXPECT_TRUE(c.holds(site.settings())) << c.what;
    }
}

}  // namespace

TEST(SettingsForms, WholeNumbersKeepTheSettingUnlessReadAndStayWithinTheirBounds) {
    AppState app{memoryLibrary()};
    http::Request request;
    struct Case {
        const char* posted;
        int64_t read;
    };
    // Text that isn't a whole number gives the default, 14, while a readable number outside 1 to
    // 365 moves to the nearer bound. So "-5" becomes 1 and "400" becomes 365, but the twenty-digit
    // number doesn't fit in 64 bits and counts as unreadable, giving 14 and not 365.
    const Case cases[] = {
        {"", 14},
        {" 7 ", 7},
        {"+7", 7},
        {"7 days", 14},
        {"1e3", 14},
        {"-5", 1},
        {"400", 365},
        {"365", 365},
        {"+-5", 14},
        {"- 5", 14},
        {"99999999999999999999", 14},
    };
    for (const auto& c : cases) {
        // The third initialiser holds the form fields and the sixth the query, which the second
        // request below fills instead.
        Req req{request, {}, {{"loanDays", c.posted}}, {}, {}, {}, app, "", "", std::nullopt, false};
        EXPECT_EQ(req.int_("loanDays", 1, 365, 14), c.read) << "\"" << c.posted << "\"";
    }
    // The default is held within the bounds as well; the query counts when the form has no field.
    Req req{request, {}, {}, {}, {}, {{"n", "3"}}, app, "", "", std::nullopt, false};
    // The default of 40 is above the upper bound, so the result is 12.
    EXPECT_EQ(req.int_("missing", 1, 12, 40), 12);
    EXPECT_EQ(req.int_("n", 1, 12, 40), 3);
}

TEST(SettingsPages, TheLoansSectionReadsEachFieldByItsRule) {
    const Fields usual = {{"loanDays", "21"}, {"onlineBookLookup", "1"}};
    // Amounts are typed in whole units and stored in hundredths: "2.5" becomes 250, and
    // "999999.99" is cut to the limit of 1,000,000. A blank amount or number keeps the old
    // setting, but a tick box counts as ticked only when posted as "1". Browsers leave unticked
    // boxes out of a form, so a missing box field has to mean off.
    const SectionCase cases[] = {
        {"0 days", {{"loanDays", "0"}}, {}, [](auto& s) { return s.loanDays == 1; }},
        {"400 days", {{"loanDays", "400"}}, {}, [](auto& s) { return s.loanDays == 365; }},
        {"blank keeps", {{"loanDays", " "}}, [](auto& s) { s.loanDays = 9; }, [](auto& s) { return s.loanDays == 9; }},
        {"2.5 a day", {{"finePerDay", "2.5"}}, {}, [](auto& s) { return s.finePerDay == 250; }},
        {"blank fines keep",
         {{"finePerDay", " "}, {"fineMaxPerLoan", ""}},
         [](auto& s) { s.finePerDay = 35; },
         [](auto& s) { return s.finePerDay == 35 && s.fineMaxPerLoan == 500; }},
        {"fine above the most", {{"fineBlockAt", "999999.99"}}, {}, [](auto& s) { return s.fineBlockAt == 1'000'000; }},
        // The page's box takes three; what is posted is stored as the API stores it, never cut.
        {"four-character currency",
         {{"currencySymbol", "€uro"}},
         {},
         [](auto& s) { return s.currencySymbol == "€uro"; }},
        {"no lookup field",
         {{"loanDays", "21"}},
         [](auto& s) { s.onlineBookLookup = true; },
         [](auto& s) { return !s.onlineBookLookup && s.loanDays == 21; }},
        {"a box posted as other than 1",
         {{"finesEnabled", "on"}},
         [](auto& s) { s.finesEnabled = true; },
         [](auto& s) { return !s.finesEnabled; }},
        {"ticked boxes",
         {{"onlineBookLookup", "1"}, {"askToAddMissingBooks", "1"}, {"finesEnabled", "1"}},
         {},
         [](auto& s) { return s.onlineBookLookup && s.askToAddMissingBooks && s.finesEnabled; }},
        {"books at once and keep for",
         {{"maxLoansPerStudent", "100"}, {"reservationHoldDays", "-1"}, {"fineGraceDays", "3"}},
         {},
         [](auto& s) { return s.maxLoansPerStudent == 99 && s.reservationHoldDays == 0 && s.fineGraceDays == 3; }},
    };
    checkSection("loans", cases);
    Site site;
    // Checked apart from the table because save looks only at the status and the message, not at
    // where the browser is sent.
    auto res = site.post("/settings/save", {{"section", "loans"}});
    EXPECT_EQ(res.header("Location"), "/settings/loans");
}

TEST(SettingsPages, TheGoogleBooksKeyIsSavedProtectedAndNeverShown) {
    Site site;
    // The key is reached through static functions and not through the Site's library, so a new
    // Site doesn't reset it and the test sets its own starting state.
    BookLookup::saveKey("");
    EXPECT_NE(site.send("GET", "/settings/loans").body.find("Books are looked up in Open Library, which needs no key."),
              std::string::npos);
    WebConfig google;
    google.bookLookup = BookLookupService::googleBooks;
    // Changes the configuration while the server is already running; the next page request must
    // already follow it.
    CurrentConfig chosen{google};
    std::string page = site.send("GET", "/settings/loans").body;
    EXPECT_NE(page.find("<input id=\"f-lookupKey\" type=\"password\" name=\"lookupKey\" value=\"\""),
              std::string::npos);
    // The box for removing a key is offered only once one is saved; the same name is looked for
    // again after the save.
    EXPECT_EQ(page.find("removeLookupKey"), std::string::npos);

    auto res =
        site.post("/settings/save", {{"section", "loans"}, {"onlineBookLookup", "1"}, {"lookupKey", " AIza-9 "}});
    EXPECT_EQ(res.header("Location"), "/settings/loans");
    EXPECT_EQ(BookLookup::savedKey(), "AIza-9");
    // The spaces around the posted key are gone, and the configuration a lookup would use picks up
    // the same key.
    EXPECT_EQ(BookLookup::Configuration::onThisComputer(WebConfig::current().bookLookup).key, "AIza-9");
    page = site.send("GET", "/settings/loans").body;
    EXPECT_EQ(page.find("AIza-9"), std::string::npos) << "never shown again";
    EXPECT_NE(page.find("name=\"removeLookupKey\""), std::string::npos);
    // What can't travel as one header value is refused, and the old key kept: a "key" that would add
    // a header of its own, one with a space, one past the length a key has.
    for (const std::string& refused :
         {std::string("AIza\r\nX-Evil: 1"), std::string("AIza 9"), std::string(257, 'k')}) {
        site.post("/settings/save", {{"section", "loans"}, {"lookupKey", refused}});
        // The key saved earlier must survive each refusal, so a mistyped replacement doesn't lose
        // a working one.
        EXPECT_EQ(BookLookup::savedKey(), "AIza-9") << refused.size();
        EXPECT_EQ(site.flash(), (Flash{"That isn't an API key: a key has no spaces or line breaks.", true}));
    }
    // 256 characters is the longest key accepted; the 257 above were refused.
    site.post("/settings/save", {{"section", "loans"}, {"lookupKey", std::string(256, 'k')}});
    EXPECT_EQ(BookLookup::savedKey(), std::string(256, 'k'));
    // Puts a short key back for the steps that follow. The next line shows that saveKey itself
    // refuses a line break, so the rule holds for callers that don't come through the form.
    ASSERT_TRUE(BookLookup::saveKey("AIza-9"));
    EXPECT_FALSE(BookLookup::saveKey("AIza\nX-Evil: 1"));
    EXPECT_EQ(BookLookup::savedKey(), "AIza-9");
    // Saving the section again without typing keeps it; the box removes it.
    site.post("/settings/save", {{"section", "loans"}, {"onlineBookLookup", "1"}});
    EXPECT_EQ(BookLookup::savedKey(), "AIza-9");
    site.post("/settings/save", {{"section", "loans"}, {"removeLookupKey", "1"}});
    EXPECT_EQ(BookLookup::savedKey(), "");
}

TEST(SettingsPages, TheGeneralSectionAndItsPage) {
    // Its pages are read in English with only the English choices, whatever tables an earlier test
    // of the process registered.
    struct NoTables {
        NoTables() { ostrin::Translator::reset(); }
        // The object is declared before this test's Sites, so this second reset runs after they
        // have been destroyed.
        ~NoTables() { ostrin::Translator::reset(); }
    } noTables;
    // Builds a starting state in the UK region with the given currency symbol. The lambda keeps
    // only the pointer, so the symbol must outlive it, as a string literal does.
    auto uk = [](const char* symbol) {
        return [symbol](LibrarySettings& s) {
            s.region = RegionStyle::uk;
            s.currencySymbol = symbol;
        };
    };
    // The currency follows the region only when the region really changes and the symbol is still
    // the old region's own: £ becomes $ on a move to the US, € stays, and $ stays when the UK is
    // posted again. A colour differs from a number here: "red" clears the stored colour instead of
    // keeping it, and a valid one is stored in capitals.
    const SectionCase cases[] = {
        {"uk to us",
         {{"region", "us"}},
         uk("£"),
         [](auto& s) { return s.region == RegionStyle::us && s.currencySymbol == "$"; }},
        {"euro stays", {{"region", "us"}}, uk("€"), [](auto& s) { return s.currencySymbol == "€"; }},
        {"unchanged region", {{"region", "uk"}}, uk("$"), [](auto& s) { return s.currencySymbol == "$"; }},
        {"unknown region",
         {{"region", "fr"}},
         uk("£"),
         [](auto& s) { return s.region == RegionStyle::uk && s.currencySymbol == "£"; }},
        {"empty language",
         {{"language", ""}},
         [](auto& s) { s.language = "de"; },
         [](auto& s) { return s.language == "System"; }},
        {"language code", {{"language", "fr"}}, {}, [](auto& s) { return s.language == "fr"; }},
        {"system accent",
         {{"useBrowserColour", "1"}, {"schoolColour", "#112233"}},
         [](auto& s) { s.schoolColour = "#445566"; },
         [](auto& s) { return s.schoolColour.empty(); }},
        {"a colour", {{"schoolColour", "#a1b2c3"}}, {}, [](auto& s) { return s.schoolColour == "#A1B2C3"; }},
        {"no colour",
         {{"schoolColour", "red"}},
         [](auto& s) { s.schoolColour = "#445566"; },
         [](auto& s) { return s.schoolColour.empty(); }},
        {"student IDs",
         {{"studentIDPrefix", "  ABCDEFGHIJKLMNOP "},
          {"studentIDDigits", "20"},
          {"studentIDStart", "0"},
          {"schoolName", "  Hill School  "}},
         {},
         [](auto& s) {
             // Digits are held to at most 12 and the start to at least 1, so 20 and 0 become 12
             // and 1. Outer spaces are trimmed, but the sixteen-letter prefix is kept whole.
             return s.studentIDPrefix == "ABCDEFGHIJKLMNOP" && s.studentIDDigits == 12 && s.studentIDStart == 1 &&
                    s.schoolName == "Hill School";
         }},
    };
    checkSection("general", cases);

    Site site;
    // The general section lives at /settings itself, so its redirect doesn't carry the section
    // name as the loans one does.
    auto res =
        site.post("/settings/save", {{"section", "general"}, {"useBrowserColour", "1"}, {"studentIDPrefix", "S"}});
    EXPECT_EQ(res.header("Location"), "/settings");
    site.library.store->setSetting("studentIDStart", "0");  // older files may hold it; the store refuses it now
    auto page = site.send("GET", "/settings").body;
    // The save above left no school colour, yet the colour field still carries a value; the ticked
    // box is what shows that it isn't in use.
    EXPECT_TRUE(has(page, "name=\"schoolColour\" value=\"#0a84ff\"")) << page;
    EXPECT_TRUE(has(page, "<input type=\"checkbox\" name=\"useBrowserColour\" value=\"1\" checked> Use System Accent"));
    // Prefix S, four digits and a first number of 1 give S0001. A start of 0 must not show up as
    // S0000.
    EXPECT_TRUE(has(page, "for example S0001."));
    EXPECT_TRUE(has(page, "<option value=\"System\" selected>System</option><option value=\"en\">English</option>"));
    EXPECT_FALSE(has(page, "/settings/logo/remove"));  // no logo yet
}

TEST(SettingsPages, AnUnknownSectionChangesNothingAndItsNameStaysOutOfTheHeaders) {
    Site site;
    const int64_t loanDays = site.settings().loanDays;
    site.save("reading", {{"loanDays", "30"}});
    EXPECT_EQ(site.settings().loanDays, loanDays) << "a known section reads only its own fields";
    // Taken after the "reading" save, so whatever that save stored for its own fields is part of
    // the baseline.
    LibrarySettings before = site.settings();
    struct Case {
        const char* section;
        const char* location;
    };
    // The unknown name comes back in the redirect percent-encoded: carriage return and line feed
    // become %0D%0A, so they can't start a new header line. The slash becomes %2F and stays within
    // one path segment, and ü becomes its two UTF-8 bytes, %C3%BC.
    const Case cases[] = {
        {"dances", "/settings/dances"},
        {"x\r\nSet-Cookie: a=1", "/settings/x%0D%0ASet-Cookie%3A%20a%3D1"},
        {"../ü", "/settings/..%2F%C3%BC"},
    };
    for (const auto& c : cases) {
        // Posts fields that the loans and sounds sections would read, so the comparison at the end
        // would notice if an unknown section fell through to either.
        auto res = site.post("/settings/save", {{"section", c.section}, {"loanDays", "30"}, {"soundsEnabled", ""}});
        EXPECT_EQ(res.status, 303);
        EXPECT_EQ(res.header("Location"), c.location);
        EXPECT_FALSE(has(res.head, "Set-Cookie: a=1"));
        EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    }
    EXPECT_EQ(site.settings(), before);
}

TEST(SettingsPages, AFailedWriteIsTheErrorFlashAndNeverSaved) {
    Site site;
    // A second connection to the same file, opened with the store's key. The triggers aren't
    // temporary, so they are part of the database and also act on the server's writes.
    SQLiteDatabase other(site.library.path, site.library.store->libraryKey());
    // Both statements are covered, so the write fails whether the store inserts a new row or
    // updates one. RAISE's text becomes SQLite's error message, which the test later looks for in
    // the flash.
    other.execute(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings refused'); END;"
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'settings refused'); END");
    LibrarySettings before = site.settings();
    // Holidays are kept among the settings too, so the same triggers must stop both routes.
    for (const auto& [path, fields] : std::vector<std::pair<std::string, Fields>>{
             {"/settings/save", {{"section", "loans"}, {"loanDays", "30"}}},
             {"/settings/holidays", {{"name", "Half term"}, {"start", "2026-02-16"}, {"end", "2026-02-20"}}}}) {
        auto res = site.post(path, fields);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.header("Location"), "/settings/loans") << path;  // the Referer
        // Taken once into a variable, since a second call would find it empty. The fatal check
        // must come before the value is used.
        auto flash = site.flash();
        ASSERT_TRUE(flash) << path;
        EXPECT_TRUE(flash->isError) << path;
        EXPECT_TRUE(has(flash->text, "settings refused")) << flash->text;
    }
    EXPECT_EQ(site.settings(), before);
}

TEST(SettingsPages, HolidaysAreAddedCheckedAndRemovedOnlyWhileTheyMatch) {
    Site site;
    // One message covers each reason for refusal, so the rows below need only say whether the
    // period is added.
    const std::string refused = "Check the name and that the last day isn't before the first.";
    struct Case {
        Fields posted;
        bool added;
    };
    // A one-day period is allowed, and the name is trimmed before it is checked, so spaces alone
    // count as no name. "2026-02-30" does sort before "2026-03-01", so that row fails only if the
    // date itself is checked against the calendar.
    const Case cases[] = {
        {{{"name", "Inset day"}, {"start", "2026-03-02"}, {"end", "2026-03-02"}}, true},
        {{{"name", " Half term "}, {"start", "2026-02-16"}, {"end", "2026-02-20"}}, true},
        {{{"name", "Backwards"}, {"start", "2026-02-20"}, {"end", "2026-02-19"}}, false},
        {{{"name", "   "}, {"start", "2026-02-16"}, {"end", "2026-02-20"}}, false},
        {{{"name", "No day"}, {"start", "2026-02-30"}, {"end", "2026-03-01"}}, false},
    };
    for (const auto& c : cases) {
        auto res = site.post("/settings/holidays", c.posted);
        EXPECT_EQ(res.header("Location"), "/settings/loans");
        Flash wanted = c.added ? Flash{"Saved.", false} : Flash{refused, true};
        // The failure label is the first posted field's value, so each row must list the name
        // first.
        EXPECT_EQ(site.flash(), wanted) << c.posted[0].second;
    }
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : site.settings().holidays()) out.push_back(p.name + " " + p.start + " " + p.end);
        return out;
    };
    using Names = std::vector<std::string>;
    // Periods stay in the order they were added, not by date: Inset day is 0 and Half term is 1.
    // The delete addresses below depend on these positions.
    ASSERT_EQ(names(), (Names{"Inset day 2026-03-02 2026-03-02", "Half term 2026-02-16 2026-02-20"}));
    auto page = site.send("GET", "/settings/loans").body;
    EXPECT_TRUE(has(page, "<tr><td><strong>Half term</strong></td><td class=\"muted\">2026-02-16 – 2026-02-20</td>"));

    // Holds the trimmed name, because a delete must post the period as it is stored.
    const Fields halfTerm = {{"name", "Half term"}, {"start", "2026-02-16"}, {"end", "2026-02-20"}};
    // Out of range, or no whole number.
    site.post("/settings/holidays/2/delete", halfTerm);
    // With two periods, 2 is just past the end and the post leaves no message. The loop above took
    // each earlier one, so a leftover can't be mistaken for this answer.
    EXPECT_FALSE(site.flash());
    auto notNumber = site.post("/settings/holidays/1x/delete", halfTerm);
    // "1x" must not be read as 1, which is where Half term stands and would match the posted
    // fields.
    EXPECT_EQ(notNumber.header("Location"), "/");
    // A page drawn before the list changed: the period now at 0 is not the one it showed.
    site.post("/settings/holidays/0/delete", halfTerm);
    EXPECT_EQ(site.flash(), (Flash{"The holidays have changed. Check the list and try again.", true}));
    // The mismatch removes neither period: not the one at position 0, nor the one the fields
    // describe.
    EXPECT_EQ(names().size(), 2u);

    // Removing the later period first leaves Inset day at 0, so the next address still fits.
    EXPECT_EQ(site.post("/settings/holidays/1/delete", halfTerm).header("Location"), "/settings/loans");
    site.post("/settings/holidays/0/delete", {{"name", "Inset day"}, {"start", "2026-03-02"}, {"end", "2026-03-02"}});
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(has(site.send("GET", "/settings/loans").body, "<p class=\"muted\">No holidays added.</p>"));
}

TEST(SettingsPages, TheSoundsPageCarriesItsScriptWhileSoundsAreOff) {
    Site site;
    site.save("sounds", {{"soundVolume", "140"}});
    // No tick box was posted, so sounds go off, while the volume of 140 is held to 100.
    EXPECT_FALSE(site.settings().soundsEnabled);
    EXPECT_EQ(site.settings().soundVolume, 100);
    // Counts definitions of the function and not just whether there is one, so a page that carried
    // the script twice would fail.
    auto count = [](const std::string& page) {
        size_t n = 0;
        for (size_t at = page.find("function lvPlay"); at != std::string::npos;
             at = page.find("function lvPlay", at + 1))
            ++n;
        return n;
    };
    auto off = site.send("GET", "/settings/sounds").body;
    EXPECT_EQ(count(off), 1u);
    EXPECT_TRUE(has(off, "data-sound=\"checkedOut\" data-volume-from=\"f-soundVolume\">Book Out</button>"));
    // With sounds off, other pages leave the script out; the sounds page needs it for its own play
    // buttons.
    EXPECT_EQ(count(site.send("GET", "/settings/students").body), 0u);
    site.save("sounds", {{"soundsEnabled", "1"}, {"soundVolume", "40"}});
    // With sounds on, the frame supplies the script, so the sounds page must not add a second
    // copy.
    EXPECT_EQ(count(site.send("GET", "/settings/sounds").body), 1u);  // the frame's own
}
