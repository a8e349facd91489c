// The year-end pages of the real VevuvezWeb over an encrypted library of year groups and forms,
// driven by curl with a cookie jar; the plan carried from step to step in the forms' own fields.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/Texts.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;
namespace fs = std::filesystem;

namespace {

// The fixture school: three year groups (the top one leaving), forms named with quotes, "&", "|"
// and one named like a field, and two leavers with books out, one of them owing a fine.
struct School {
    // Declared first because the library path is built from it, and so destroyed last, after web.
    TempFolder folder;
    fs::path library = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    std::optional<ServingWeb> web;

    // Fills the library through a store that is closed again when the constructor returns, before
    // start() can run. Without an administrator no accounts exist, and logins are therefore off.
    explicit School(bool withAdministrator = true) {
        LibraryStore store(library.string(), key.bytes);
        store.updateSettings([&](LibrarySettings& s) {
            s.backupFolder = (folder.path / "backups").string();
            // Automatic backups are off, yet the rollover is expected to make its own, in the
            // folder set here inside the temporary one.
            s.backupsEnabled = false;
            s.finesEnabled = true;
            s.finePerDay = 10;
        });
        store.setOnboardingDone();
        if (withAdministrator) {
            store.addStaff("head", "Head Person", "correct horse", StaffRole::admin);
            store.addStaff("desk", "Desk Person", "correct horse", StaffRole::librarian);
        }
        pupil(store, "S1", "Ann", "Year 7", "7R");
        // Bob's form contains the prefix and the separator of the plan's field names, and Cat's
        // has quotes and an ampersand, so careless splitting or escaping would show up as a wrong
        // form.
        pupil(store, "S2", "Bob", "Year 7", "fto:Year 7|7R");
        pupil(store, "S3", "Cat", "Year 7", "7 \"Q\" & Co");
        pupil(store, "S4", "Dan", "Year 8", "8R");
        int64_t eve = pupil(store, "S5", "Eve", "Year 9", "9R");
        int64_t fay = pupil(store, "S6", "Fay", "Year 9", "9R");
        // Lent 30 days ago for 14, so 16 days late; returning it with fines on charges one.
        lend(store, "B1", eve, Date::now().adding(-30 * 86400.0));
        // Brought back late with the fine charged, so B2 is no longer out. The loans that remain
        // are Eve's B1 and Fay's B3.
        store.checkIn(lend(store, "B2", eve, Date::now().adding(-30 * 86400.0)), true, Date::now());
        lend(store, "B3", fay, Date::now());
    }
    // Returns the new student's id, which lend() needs.
    static int64_t pupil(LibraryStore& store, const std::string& number, const std::string& first,
                         const std::string& year, const std::string& form) {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = "Pupil";
        s.yearGroup = year;
        s.form = form;
        return store.saveStudent(s).id;
    }
    // A copy lent to the student at `at`, due 14 days later; the copy's id.
    static int64_t lend(LibraryStore& store, const std::string& barcode, int64_t student, Date at) {
        Book b;
        b.barcode = barcode;
        b.title = "Book " + barcode;
        int64_t id = store.saveBook(b).id;
        store.checkOut(id, student, {}, at);
        return id;
    }
    // The program opens the same file with the same key, so file() and pupils() can watch its
    // changes while it runs.
    void start() {
        web.emplace(ProgramRun{.environment = {{"VEVUVEZ_DB", library.string()},
                                               {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                               {"XDG_DATA_HOME", (folder.path / "home").string()}},
                               .folder = folder.path});
    }
    std::shared_ptr<LibraryStore> file() const { return std::make_shared<LibraryStore>(library.string(), key.bytes); }
    // "year|form|left" of each pupil by first name, as the file holds them.
    std::map<std::string, std::string> pupils() const {
        // Keyed by first name, so the fixture's names have to stay distinct.
        std::map<std::string, std::string> out;
        // The last argument brings in students who have left as well; without them a leaver would
        // vanish from the map instead of reading "Year 9|9R|left".
        for (const auto& s : file()->searchStudents("", std::nullopt, true))
            out[s.firstName] = s.yearGroup + "|" + s.form + "|" + (s.leftAt ? "left" : "in");
        return out;
    }
};

// Needs a started school made with accounts. The page fetched at the end belongs to the new
// session, before the test posts its forms.
CurlBrowser signedIn(School& school, const std::string& user) {
    CurlBrowser b(school.web->url(), school.folder.path / (user + ".jar"));
    b.get("/login");
    EXPECT_EQ(b.post("/login", {{"username", user}, {"password", "correct horse"}}).status, 303);
    b.get("/");
    return b;
}

std::string unescaped(std::string text) {
    // The ampersand comes last. Decoded first, "&amp;quot;" would turn into "&quot;" and then into
    // a quote, although the page meant the text "&quot;".
    for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(from), to);
    return text;
}

// The fields a browser would send from the page's plan form: text and hidden inputs, and the
// ticked checkboxes; the form token aside (the browser adds it).
FormFields planFields(const std::string& page) {
    FormFields fields;
    // A tag is taken to end at the first ">", which holds as long as the page escapes that
    // character inside values.
    std::regex input("<input ([^>]*)>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), input); it != std::sregex_iterator(); ++it) {
        // A copy with a name of its own, because the matches below keep iterators into the string
        // they searched.
        std::string attributes = (*it)[1];
        std::smatch name, value;
        if (!std::regex_search(attributes, name, std::regex("name=\"([^\"]*)\""))) continue;
        // The result is not checked: when there is no value attribute, the group is unmatched and
        // reads as an empty string.
        std::regex_search(attributes, value, std::regex("value=\"([^\"]*)\""));
        bool checkbox = contains(attributes, "type=\"checkbox\"");
        // An unticked checkbox is left out altogether, as in a browser, so its name is missing
        // rather than sent with an empty value.
        if (name[1] == "_csrf" || (checkbox && !contains(attributes, " checked"))) continue;
        fields.push_back({unescaped(name[1]), unescaped(value[1])});
    }
    return fields;
}

// Gives the first value of that name. The marker for a missing field keeps it apart from one that
// is there but empty.
std::string fieldValue(const FormFields& fields, const std::string& name) {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return "<none>";
}

// curl takes a field's name as it stands: the names of the plan's fields are percent-encoded here.
FormFields sent(const FormFields& fields) {
    FormFields out;
    // In a name such as "fto:Year 7|7 "Q" & Co" a bare "&" would end the field early. The values
    // pass through unchanged.
    for (const auto& [name, value] : fields) out.push_back({web::percentEncoded(name), value});
    return out;
}

// Changes fields that are already in the list and adds none, so a box that was unticked has to be
// appended instead.
void set(FormFields& fields, const std::string& name, const std::string& value) {
    for (auto& [n, v] : fields)
        if (n == name) v = value;
}

// The way to untick a box: the field goes, rather than becoming empty.
void drop(FormFields& fields, const std::string& name) {
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
}

}  // namespace

// One plan goes from suggestion to edit, preview, confirmation and back, then is applied and
// undone. Each step posts the fields read from the page before it, so a value damaged on any page
// would reach the last checks.
TEST(YearEndProgram, ThePlanTravelsThroughTheFormsAndTheRolloverIsUndoneByItsBackup) {
    School school;
    // Taken before the program starts, to be compared again just before the apply.
    auto before = school.pupils();
    school.start();
    auto b = signedIn(school, "head");

    auto first = b.post("/settings/yearend/plan", {});
    ASSERT_EQ(first.status, 200);
    FormFields fields = planFields(first.body);
    EXPECT_EQ(fieldValue(fields, "planned"), "1");
    EXPECT_EQ(fieldValue(fields, "yto:Year 7"), "Year 8");
    EXPECT_EQ(fieldValue(fields, "yleave:Year 9"), "1") << "the top year is suggested to leave";
    EXPECT_EQ(fieldValue(fields, "returnLeaversBooks"), "1");
    EXPECT_EQ(fieldValue(fields, "fto:Year 7|7R"), "8R");
    // The name is the prefix, the year, "|" and the form, so a form that itself holds "|" must not
    // be cut there. 7R is suggested as 8R, but this form does not begin with a number and keeps
    // its name.
    EXPECT_EQ(fieldValue(fields, "fto:Year 7|fto:Year 7|7R"), "fto:Year 7|7R");
    EXPECT_EQ(fieldValue(fields, "fto:Year 7|7 \"Q\" & Co"), "8 \"Q\" & Co");
    EXPECT_TRUE(contains(first.body, "<span style=\"width:190px\">Year 7 · 7 &quot;Q&quot; &amp; Co</span>"));

    // Edited: Year 9 stays, names cleared, blank, padded with tabs and with a line break.
    drop(fields, "yleave:Year 9");
    // With this box and the Year 9 one gone, the plan has no leavers and returns no books.
    drop(fields, "returnLeaversBooks");
    set(fields, "yto:Year 7", " \tYear 8 \"A&B\"|x\t ");
    set(fields, "yto:Year 8", "   ");
    set(fields, "fto:Year 7|7R", "");
    set(fields, "fto:Year 7|7 \"Q\" & Co", "\t9 \"Q\" & Co ");
    set(fields, "fto:Year 8|8R", "9R\n");
    auto previewed = b.post("/settings/yearend/preview", sent(fields));
    ASSERT_EQ(previewed.status, 200);
    FormFields again = planFields(previewed.body);
    // Spaces and tabs are trimmed at both ends; the quotes, the ampersand and the "|" inside stay.
    EXPECT_EQ(fieldValue(again, "yto:Year 7"), "Year 8 \"A&B\"|x");
    EXPECT_EQ(fieldValue(again, "yto:Year 8"), "Year 8") << "blank keeps the old name";
    // An emptied field falls back to the present name 7R, not to the suggested 8R.
    EXPECT_EQ(fieldValue(again, "fto:Year 7|7R"), "7R") << "cleared keeps the old name";
    EXPECT_EQ(fieldValue(again, "fto:Year 7|7 \"Q\" & Co"), "9 \"Q\" & Co");
    EXPECT_EQ(fieldValue(again, "fto:Year 8|8R"), "9R\n") << "line breaks are not trimmed";
    EXPECT_EQ(fieldValue(again, "yleave:Year 9"), "<none>");
    EXPECT_EQ(fieldValue(again, "returnLeaversBooks"), "<none>");
    // The four are Ann, Bob, Cat and Dan. Dan stays in Year 8 but still counts, since his form
    // changes; Eve and Fay stay as they are.
    EXPECT_TRUE(contains(previewed.body, "4 students move up · 0 leave the school"));

    auto confirm = b.post("/settings/yearend/confirm", sent(again));
    ASSERT_EQ(confirm.status, 200);
    // The confirmation holds the plan in hidden inputs, which planFields() reads just like text
    // fields.
    FormFields hidden = planFields(confirm.body);
    EXPECT_FALSE(contains(confirm.body, "name=\"returnLeaversBooks\""));
    EXPECT_TRUE(contains(confirm.body, "Move 4 students up and archive 0 leavers?"));
    auto back = b.post("/settings/yearend/preview", sent(hidden));
    // The lists are compared in order, so names, values and sequence must all survive the trip
    // through the hidden inputs.
    EXPECT_EQ(planFields(back.body), again) << "Back returns the same plan";
    EXPECT_TRUE(contains(back.body, "4 students move up · 0 leave the school"));

    // Now with Year 9 leaving and their books returned.
    set(again, "returnLeaversBooks", "1");
    // Both boxes were dropped earlier and are not on the page's list, so they are appended as a
    // browser would send them once ticked.
    again.push_back({"returnLeaversBooks", "1"});
    again.push_back({"yleave:Year 9", "1"});
    hidden = planFields(b.post("/settings/yearend/confirm", sent(again)).body);
    // Read from the file again, this shows that the plan, preview and confirmation steps write
    // nothing to the students.
    EXPECT_EQ(school.pupils(), before) << "nothing changes before the apply";
    auto applied = b.post("/settings/yearend/apply", sent(hidden));
    EXPECT_EQ(applied.status, 303);
    EXPECT_EQ(applied.location, "/settings/yearend");
    std::string page = b.get("/settings/yearend").body;
    std::smatch m;
    // The two who left are Eve and Fay, and the two books are B1 and B3, as B2 was already back.
    // Fatal, because the backup's name is taken from the match.
    ASSERT_TRUE(
        std::regex_search(page, m,
                          std::regex("4 students moved up and 2 left the school\\. 2 of their books were "
                                     "returned\\. A backup was made first \\((Library-[0-9-]+\\.sqlite)\\)\\.")))
        << shown(page).flash;
    std::string backup = m[1];
    auto after = school.pupils();
    EXPECT_EQ(after["Ann"], "Year 8 \"A&B\"|x|7R|in");
    EXPECT_EQ(after["Bob"], "Year 8 \"A&B\"|x|fto:Year 7|7R|in");
    EXPECT_EQ(after["Cat"], "Year 8 \"A&B\"|x|9 \"Q\" & Co|in");
    // Compares just the 7 characters "Year 8|", as the form after them ends in the line break
    // typed above.
    EXPECT_EQ(after["Dan"].substr(0, 7), "Year 8|");
    // Leavers keep their year and form and are merely marked as left.
    EXPECT_EQ(after["Eve"], "Year 9|9R|left");
    EXPECT_EQ(after["Fay"], "Year 9|9R|left");
    EXPECT_TRUE(school.file()->currentLoans().empty());
    EXPECT_EQ(school.file()->recentActivity(1).at(0).action, "Ran the year-end rollover");

    // The undo is the restore confirmation of that backup.
    EXPECT_TRUE(contains(page, "The last rollover was run on "));
    std::string undo = "/settings/backups/restore?name=" + backup;
    EXPECT_TRUE(contains(page, "<a class=\"button plain\" href=\"" + undo + "\">Undo Last Rollover…</a>"));
    // The link opens a confirmation page; the restore itself happens with the post that follows.
    EXPECT_EQ(b.get(undo).status, 200);
    EXPECT_EQ(b.post("/settings/backups/restore", {{"name", backup}}).status, 200);
    // The restored file is read by the sqlcipher shell, independently of LibraryStore. The
    // recovery text without its hyphens is the raw key in hexadecimal, and setting it prints the
    // "ok" that heads the expected output. The last column is 1 for a student who has not left.
    auto shell = vevuvez::testing::runProgram(
        {"sqlcipher", "-bail", "-list", school.library.string()},
        "PRAGMA key = \"x'" + std::regex_replace(school.key.recoveryText(), std::regex("-"), "") +
            "'\";\nSELECT first_name || '|' || year_group || '|' || form || '|' || (left_at IS NULL) FROM students "
            "ORDER BY first_name;\n");
    EXPECT_EQ(shell.out,
              "ok\nAnn|Year 7|7R|1\nBob|Year 7|fto:Year 7|7R|1\nCat|Year 7|7 \"Q\" & Co|1\nDan|Year 8|8R|1\nEve|Year "
              "9|9R|1\nFay|Year 9|9R|1\n")
        << shell.err;
}

// Starts from the two books out, B1 and B3, and works down to none; the wording has to follow from
// two to one to zero.
TEST(YearEndProgram, TheYearEndPageCountsTheBooksOutAndReturnAllSaysOnlyWhatHappened) {
    School school;
    school.start();
    auto b = signedIn(school, "head");
    std::string page = b.get("/settings/yearend").body;
    EXPECT_TRUE(contains(page, "<p>2 books are out.</p>"));
    EXPECT_TRUE(contains(page, "data-q=\"Return all 2 books that are out?\""));
    EXPECT_FALSE(contains(page, "Undo Last Rollover"));

    // Returned behind the program's back and without a fine, so the page has to count again. Eve's
    // late B1 is the book left.
    school.file()->checkIn(school.file()->bookByBarcode("B3")->id, false, Date::now());
    page = b.get("/settings/yearend").body;
    EXPECT_TRUE(contains(page, "<p>1 book is out.</p>"));
    EXPECT_TRUE(contains(page, "data-q=\"Return the 1 book that is out?\""));
    EXPECT_TRUE(contains(page, "<button class=\"danger\" data-q="));

    struct Case {
        FormFields ticked;
        std::string message;
    };
    // The order matters: the first case returns B1 and charges its fine, though there is no
    // reservation to mention, and the other two then find nothing out.
    const Case cases[] = {
        {{{"chargeFines", "1"}, {"cancelReservations", "1"}}, "1 book returned. 1 late fine charged."},
        {{}, "0 books returned."},
        {{{"chargeFines", "yes"}}, "0 books returned."},
    };
    for (const auto& c : cases) {
        auto done = b.post("/settings/yearend/returnall", c.ticked);
        EXPECT_EQ(done.location, "/settings/yearend");
        // The message appears on the page fetched after the post, so it must be read before the
        // next case runs.
        page = b.get("/settings/yearend").body;
        EXPECT_EQ(shown(page).flash, c.message);
    }
    EXPECT_TRUE(contains(page, "<p>No books are out.</p>"));
    EXPECT_TRUE(contains(page, "<button class=\"danger\" disabled"));

    // A reservation cancelled shows its part; fines none once nothing is late.
    auto store = school.file();
    int64_t copy = store->bookByBarcode("B3")->id;
    // Lent just now, so nothing is late, and Dan's reservation is the one to cancel. Both boxes
    // are ticked, yet the message leaves out the part about fines.
    store->checkOut(copy, store->studentScanned("S1")->id, {}, Date::now());
    store->reserve(copy, store->studentScanned("S4")->id, Date::now());
    b.post("/settings/yearend/returnall", {{"cancelReservations", "1"}, {"chargeFines", "1"}});
    EXPECT_EQ(shown(b.get("/settings/yearend").body).flash, "1 book returned. 1 reservation cancelled.");
}

// Two schools: one with accounts, where the librarian's role is refused, and one without, where a
// browser needs no sign-in.
TEST(YearEndProgram, ALibrarianIsSentHomeAndWithLoginsOffEveryRouteIsOpen) {
    const char* posts[] = {"/settings/yearend/returnall", "/settings/yearend/plan", "/settings/yearend/preview",
                           "/settings/yearend/confirm", "/settings/yearend/apply"};
    School school;
    auto before = school.pupils();
    school.start();
    auto desk = signedIn(school, "desk");
    EXPECT_EQ(desk.get("/settings/yearend").location, "/");
    for (const char* path : posts) {
        // The body is a plan that would make Year 7 leave, so the unchanged pupils and the two
        // loans below show that it was not run.
        auto answer = desk.post(path, {{"planned", "1"}, {"yleave:Year 7", "1"}});
        EXPECT_EQ(answer.status, 303) << path;
        EXPECT_EQ(answer.location, "/") << path;
    }
    EXPECT_EQ(school.pupils(), before);
    EXPECT_EQ(school.file()->currentLoans().size(), 2u);

    // No accounts are made, so logins are off.
    School open(false);
    open.start();
    CurlBrowser anyone(open.web->url(), open.folder.path / "anyone.jar");
    EXPECT_EQ(anyone.get("/settings/yearend").status, 200);
    for (const char* path : {"/settings/yearend/plan", "/settings/yearend/preview", "/settings/yearend/confirm"})
        EXPECT_EQ(anyone.post(path, {}).status, 200) << path;
    // Without "planned" the suggested plan is applied. It has Year 9 leaving and their books
    // returned, so Eve leaves although B1 was still out.
    EXPECT_EQ(anyone.post("/settings/yearend/apply", {}).location, "/settings/yearend");
    EXPECT_EQ(open.pupils()["Eve"], "Year 9|9R|left");
    EXPECT_EQ(anyone.post("/settings/yearend/returnall", {}).location, "/settings/yearend");
    EXPECT_TRUE(open.file()->currentLoans().empty());
    // The rollover has changed the students by now, so the empty list is not for want of anything
    // to log.
    EXPECT_TRUE(open.file()->recentActivity(-1).empty()) << "nothing is logged while logins are off";
}
