// A student's page and its save against the real VevuvezWeb on a loopback port over an encrypted
// library file, through curl with a cookie jar, signed in.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Students/StudentsSite.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/SyncedStudent.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// Checks a student's page and its save form from outside: the web program runs as its own process
// while the test signs in through a browser and looks into the same library file through a store
// of its own. Pupils and settings are put straight into the store, including states the form
// wouldn't accept, and the page must then show or hide the right fields and buttons. For saves the
// form is posted, and both the answer and the stored pupil are compared. The small helpers read
// input tags, their values and the title out of the HTML as written, so expected texts appear in
// escaped form. Settings and pupils are also changed while the program runs, and the next request
// has to follow them.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
// Moves on by one character after each match, so pieces that overlap are counted too. Those used
// here can't overlap themselves.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Markup used as a name, a title and a note. The second text begins with a quote and a bracket, so
// it would also break out of an attribute's value if it weren't escaped.
const std::string scriptName = "<script>alert(1)</script>";
const std::string imgNotes = "\"><img src=x onerror=alert(1)>";
// The six fields that the sync owns. They are read-only when the pupil comes from the school's
// system and the lock setting is on; if either is missing, they can be edited.
const std::vector<std::string> lockedFields = {"admissionNumber", "firstName", "lastName",
                                               "yearGroup",       "form",      "email"};
// Fields the school keeps itself, which stay open even for a synced pupil.
const std::vector<std::string> openFields = {"parentEmail", "readingLevel", "readingAge"};

Student pupil(const std::string& number, const std::string& first, const std::string& last) {
    Student s;
    s.admissionNumber = number;
    s.firstName = first;
    s.lastName = last;
    return s;
}

// The input of that name as the page writes it: its whole tag.
std::string inputTag(const std::string& page, const std::string& name) {
    std::smatch m;
    // The tag is taken up to the first closing bracket. That works because a bracket inside a
    // value is written escaped. An input that isn't on the page gives an empty string.
    if (!std::regex_search(page, m, std::regex("<input id=\"f-" + name + "\"[^>]*>"))) return "";
    return m[0];
}
std::string valueOf(const std::string& page, const std::string& name) {
    std::smatch m;
    std::string tag = inputTag(page, name);
    if (!std::regex_search(tag, m, std::regex("value=\"([^\"]*)\""))) return "<none>";
    return m[1];
}
bool readOnly(const std::string& page, const std::string& name) { return has(inputTag(page, name), " readonly"); }

// Expects the heading directly after the opening of the main element. Without a match the result
// is an empty string, so a comparison with a real title fails.
std::string title(const std::string& page) {
    std::smatch m;
    std::regex_search(page, m, std::regex("<main><h1>([^<]*)</h1>"));
    return m[1];
}

}  // namespace

TEST(StudentPageProgram, ThePageShowsWhatTheStudentAndTheSettingsCallFor) {
    StudentsSite site;
    int64_t synced = 0, local = 0, leaver = 0, reader = 0, field = 0;
    std::vector<std::string> titles;
    {
        auto store = site.store();
        // The prefix and the number of digits decide the ID suggested for a new pupil. The pupils
        // below go up to P012, so the empty form must offer P013.
        store->updateSettings([](LibrarySettings& s) {
            s.syncLocksFields = true;
            s.familyLinks = true;
            s.studentIDPrefix = "P";
            s.studentIDDigits = 3;
        });
        CustomField house;
        house.entity = CustomFieldEntity::student;
        house.name = "House";
        field = store->saveCustomField(house).id;
        Student s = pupil("P007", "Syd", "Synced");
        s.readingAge = 9;
        s.custom = {{field, "Red"}};
        synced = store->saveStudent(s).id;
        // Marks the pupil as one the sync keeps. This, together with the lock setting above, is
        // what makes the six fields read-only; P010 gets no such mark and serves as the contrast.
        vvtest::keptBySync(*store, synced, "ext-1");
        local = store->saveStudent(pupil("P010", "Lou", "Local")).id;
        Student gone = pupil("P011", "Gil", "Gone");
        // A valid address, so that the missing family buttons on this pupil's page come from
        // having left and not from having no address.
        gone.parentEmail = "ann@school.org";
        leaver = store->saveStudent(gone).id;
        store->markLeft(leaver, false, Date::now());
        store->setSummaryOptOut(leaver, true);
        reader = store->saveStudent(pupil("P012", scriptName, "Reader")).id;
        // 21 returned loans, a day apart; the oldest is left out of the history.
        for (int i = 0; i < 21; ++i) {
            // Loan i starts 40 − i days ago and ends an hour later, so book 0 is the oldest at 40
            // days and book 20 the newest at 20. The newest has the markup as its title, which
            // puts it within the part of the history that is shown.
            std::string name = i == 20 ? imgNotes : "Old book " + std::to_string(i);
            int64_t book = addBook(*store, "OB" + std::to_string(i), name);
            titles.push_back(name);
            Date lent = Date::now().adding(-86400.0 * (40 - i));
            store->checkOut(book, reader, {.overrideLimit = true}, lent);
            store->checkIn(book, false, lent.adding(3600));
        }
        // The one loan still open, made last and therefore at the top of the history. With the 21
        // returned ones it makes 22 loans in all.
        store->checkOut(addBook(*store, "NOW1", "Out now"), reader, {.overrideLimit = true}, Date::now());
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    CurlBrowser lib = site.signedIn(web, "lib", "battery staple");
    auto url = [](int64_t id) { return "/students/" + std::to_string(id); };

    std::string fresh = head.get("/students/new").body;
    EXPECT_EQ(title(fresh), "New Student");
    EXPECT_TRUE(has(fresh, "<input type=\"hidden\" name=\"id\" value=\"0\">"));
    EXPECT_EQ(valueOf(fresh, "admissionNumber"), "P013");
    EXPECT_EQ(valueOf(fresh, "readingAge"), "");
    EXPECT_TRUE(has(fresh, "name=\"cf" + std::to_string(field) + "\""));
    // A pupil who isn't saved yet has no id for these parts to act on, so the new form must leave
    // out the photo, the loans, the suggestions and the buttons for leaving and deleting.
    for (const char* below : {"/photo", "book out:", "books out:", "No books out.", "Borrowing history",
                              "Why These Suggestions?", "/summaries", "/left", "/delete", "<details"})
        EXPECT_FALSE(has(fresh, below)) << below;

    const std::string note = "These details come from the school&#39;s system and are kept up to date by the sync.";
    std::string page = head.get(url(synced)).body;
    EXPECT_EQ(title(page), "Syd Synced");
    for (const auto& name : lockedFields) EXPECT_TRUE(readOnly(page, name)) << name;
    for (const auto& name : openFields) EXPECT_FALSE(readOnly(page, name)) << name;
    // The school's own custom field isn't part of the lock. Both ways of writing it are ruled out:
    // a read-only text area that holds "Red" and a read-only input.
    EXPECT_FALSE(has(page, "readonly>Red") || readOnly(page, "cf" + std::to_string(field)));
    EXPECT_EQ(valueOf(page, "cf" + std::to_string(field)), "Red");
    EXPECT_EQ(valueOf(page, "readingAge"), "9");
    EXPECT_TRUE(has(page, note));
    EXPECT_TRUE(has(page, "Mark as Left</button>"));
    EXPECT_TRUE(has(page, "data-q=\"Mark as Left School…\">"));
    EXPECT_TRUE(has(page, ">Delete</button>"));
    EXPECT_TRUE(has(page, "<h2 style=\"margin-top:0\">No books out.</h2>"));
    EXPECT_FALSE(has(page, "Borrowing history"));
    EXPECT_TRUE(has(page, ">Choose Photo…</button>"));
    // No photo was stored for this pupil, so there is one to choose but none to remove.
    EXPECT_FALSE(has(page, "/photo/remove"));

    std::string unlocked = head.get(url(local)).body;
    for (const auto& name : lockedFields) EXPECT_FALSE(readOnly(unlocked, name)) << name;
    EXPECT_FALSE(has(unlocked, note));
    // No reading age was given, and it is shown as an empty box and not as 0.
    EXPECT_EQ(valueOf(unlocked, "readingAge"), "");
    // Changed while the program is running. The synced pupil's page must open the fields on the
    // next request, without a restart, and drop the note that explains the lock.
    site.store()->updateSettings([](LibrarySettings& s) { s.syncLocksFields = false; });
    std::string lockOff = head.get(url(synced)).body;
    for (const auto& name : lockedFields) EXPECT_FALSE(readOnly(lockOff, name)) << name;
    EXPECT_FALSE(has(lockOff, note));

    std::string left = head.get(url(leaver)).body;
    // For a pupil who has left, Restore takes the place of Mark as Left and the family link goes.
    // The summary emails were stopped for this pupil, so the form offers to start them, while the
    // synced pupil's page offers to stop them.
    EXPECT_TRUE(has(left, "action=\"" + url(leaver) + "/restore\""));
    EXPECT_TRUE(has(left, ">Restore Student</button>"));
    EXPECT_FALSE(has(left, "/left\""));
    EXPECT_FALSE(has(left, "/family"));
    EXPECT_TRUE(has(left, "action=\"" + url(leaver) + "/summaries\""));
    EXPECT_TRUE(has(left, "<input type=\"hidden\" name=\"action\" value=\"start\">"));
    EXPECT_TRUE(has(left, ">Resume Reading Summary Emails</button>"));
    EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"action\" value=\"stop\">"));
    EXPECT_TRUE(has(page, ">Stop Reading Summary Emails</button>"));
    EXPECT_TRUE(has(page,
                    "title=\"Reading summary emails go to the parent or carer at the end of each term unless the "
                    "family asks to stop.\""));

    // The second account may mark a pupil as left but isn't offered Delete, which the
    // administrator saw above.
    EXPECT_FALSE(has(lib.get(url(local)).body, ">Delete</button>"));
    EXPECT_TRUE(has(lib.get(url(local)).body, ">Mark as Left</button>"));

    // The reader: books out with the page as the way back, the 20 newest past loans, suggestions.
    std::string read = head.get(url(reader)).body;
    EXPECT_EQ(title(read), "&lt;script&gt;alert(1)&lt;/script&gt; Reader");
    EXPECT_TRUE(has(read, "<h2 style=\"margin-top:0\">1 book out:</h2>"));
    // Two forms on the page carry its own address, so that after dealing with the book out the
    // user comes back to this pupil.
    EXPECT_EQ(count(read, "name=\"back\" value=\"" + url(reader) + "\""), 2u);
    EXPECT_TRUE(has(read, "action=\"/loans/"));
    auto historyAt = read.find("Borrowing history");
    ASSERT_NE(historyAt, std::string::npos);
    // Cuts out the history table from its heading to the first closing tag after it. The titles
    // also have to be absent or in order within this part, not just somewhere on the page.
    std::string history = read.substr(historyAt, read.find("</table>", historyAt) - historyAt);
    EXPECT_EQ(count(history, "<tr>"), 20u);
    // Newest first: the book out now, then the 19 latest of the 21 returned.
    EXPECT_FALSE(has(history, ">Old book 0<"));
    // The brackets keep "Old book 1" from matching "Old book 10" to "Old book 19". Of the 22 loans
    // the open one and books 20 down to 2 fill the 20 rows, so 0 and 1 drop out and 2 is the last
    // shown.
    EXPECT_FALSE(has(history, ">Old book 1<"));
    EXPECT_TRUE(has(history, ">Old book 2<"));
    EXPECT_LT(history.find("Out now"), history.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_LT(history.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), history.find(">Old book 19<"));
    EXPECT_TRUE(has(history, "<td class=\"muted\">Out</td>"));
    // Asks the store for the same suggestions and compares the page with the answer. The test
    // therefore doesn't fix the wording of the reasons, and the line about nothing scoring well
    // has to appear exactly when there are no picks.
    auto insight = site.store()->suggestionInsight(reader, 6, Date::now());
    EXPECT_TRUE(has(read, "<details class=\"card\"><summary><b>Why These Suggestions?</b></summary>"));
    for (const auto& line : insight.profile)
        EXPECT_TRUE(has(read, "<p class=\"muted\">" + web::htmlEscape(line) + "</p>")) << line;
    EXPECT_EQ(has(read, "Nothing on the shelf scores well for this student yet."), insight.picks.empty());
    EXPECT_FALSE(has(read, scriptName));
    EXPECT_FALSE(has(read, imgNotes));

    // An id that is no number and a number that belongs to nobody end in the same place, the list
    // of students.
    EXPECT_EQ(head.get("/students/abc").location, "/students");
    EXPECT_EQ(head.get("/students/99999").location, "/students");
}

TEST(StudentPageProgram, TheFamilyButtonsFollowTheExactAddressPattern) {
    StudentsSite site;
    int64_t id = 0;
    {
        auto store = site.store();
        store->updateSettings([](LibrarySettings& s) { s.familyLinks = true; });
        id = store->saveStudent(pupil("F1", "Fam", "Ily")).id;
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    std::string url = "/students/" + std::to_string(id);
    // Writes the address straight into the store, past the checks of the save form, so the page
    // also meets addresses which that form would refuse. It then fetches the page again.
    auto withParent = [&](const std::string& email) {
        auto store = site.store();
        Student s = *store->student(id);
        s.parentEmail = email;
        store->saveStudent(s);
        return head.get(url).body;
    };
    struct Case {
        std::string email;
        bool emailForm;
    };
    for (const auto& c : {Case{"ann@school.org", true}, Case{"a.b@c.d.e", true}, Case{"ann@school", false},
                          Case{"ann b@school.org", false}, Case{"<ann>@school.org", false},
                          Case{"ann@school.org;x", false}, Case{"ann@@school.org", false}, Case{"", false}}) {
        std::string page = withParent(c.email);
        EXPECT_EQ(has(page, "action=\"" + url + "/family/email\""), c.emailForm) << c.email;
        EXPECT_TRUE(has(page, "<a class=\"button plain\" href=\"" + url + "/family\">Family Link…</a>")) << c.email;
    }
    // With the setting off, a good address changes nothing: both family buttons go. The summary
    // emails have their own form and stay.
    site.store()->updateSettings([](LibrarySettings& s) { s.familyLinks = false; });
    std::string off = withParent("ann@school.org");
    EXPECT_FALSE(has(off, "/family"));
    EXPECT_TRUE(has(off, "/summaries"));
}

TEST(StudentPageProgram, SavingAsksBeforeADuplicateKeepsLockedFieldsAndShowsRefusals) {
    StudentsSite site;
    int64_t ada = 0, locked = 0, field = 0;
    {
        auto store = site.store();
        store->updateSettings([](LibrarySettings& s) { s.syncLocksFields = true; });
        CustomField house;
        house.entity = CustomFieldEntity::student;
        house.name = "House";
        field = store->saveCustomField(house).id;
        Student a = pupil("A1", "Ada", "Lovelace");
        a.yearGroup = "Year 8";
        a.form = "8A";
        ada = store->saveStudent(a).id;
        Student l = pupil("K1", "Kit", "Kept");
        l.email = "kit@school.org";
        locked = store->saveStudent(l).id;
        vvtest::keptBySync(*store, locked, "ext-9");
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    // Taken after signing in, so that the login itself can't upset the comparison at the end,
    // which expects the saves and refusals in between to add no activity entries.
    size_t rowsBefore = site.store()->recentActivity(-1).size();
    auto students = [&] { return site.store()->searchStudents("", std::nullopt, true); };
    std::string cf = "cf" + std::to_string(field);

    // A second Ada Lovelace: asked first, added when Save is pressed again.
    FormFields twin = {
        {"id", "0"}, {"admissionNumber", "A2"}, {"firstName", "ada"}, {"lastName", "LOVELACE"}, {"notes", imgNotes}};
    auto asked = head.post("/students/save", twin);
    EXPECT_EQ(asked.status, 200);
    // Found although the case differs, "ada LOVELACE" against "Ada Lovelace". The question names
    // the pupil as stored, with ID, year and form, so that the user can tell whether it is the
    // same child.
    EXPECT_EQ(shown(asked.body).flash,
              "There is already a student called Ada Lovelace (A1 · Year 8 · 8A). Add another one? Press Save again "
              "to add it anyway.");
    EXPECT_EQ(shown(asked.body).cue, "error");
    // The hidden field inside the form is how the server knows on the next press that the question
    // was asked. Nothing has been stored so far, as the unchanged count of two shows.
    EXPECT_TRUE(has(asked.body,
                    "<form method=\"post\" action=\"/students/save\" class=\"card\"><input type=\"hidden\" "
                    "name=\"confirmDuplicate\" value=\"1\">"));
    EXPECT_EQ(title(asked.body), "New Student");
    EXPECT_EQ(valueOf(asked.body, "firstName"), "ada");
    EXPECT_TRUE(has(asked.body, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</textarea>"));
    EXPECT_EQ(students().size(), 2u);
    // Sends what the returned form would send on a second press: the same fields and the
    // confirmation.
    twin.push_back({"confirmDuplicate", "1"});
    auto added = head.post("/students/save", twin);
    EXPECT_EQ(added.status, 303);
    auto a2 = site.store()->studentScanned("A2");
    ASSERT_TRUE(a2);
    EXPECT_EQ(added.location, "/students/" + std::to_string(a2->id));
    EXPECT_EQ(shown(head.get(added.location).body).flash, "Saved.");
    // Notes are stored as typed. Escaping is done when a page is written, so the library itself
    // holds no HTML escapes.
    EXPECT_EQ(a2->notes, imgNotes);

    // Names from the library and the form are text in the question and the form.
    site.store()->saveStudent(pupil("X1", scriptName, "Twin"));
    // There is no id field at all here, and the request is still handled as a new pupil with the
    // duplicate question.
    auto xss =
        head.post("/students/save", {{"admissionNumber", "X2"}, {"firstName", scriptName}, {"lastName", "twin"}});
    EXPECT_EQ(shown(xss.body).flash,
              "There is already a student called &lt;script&gt;alert(1)&lt;/script&gt; Twin (X1). Add another one? "
              "Press Save again to add it anyway.");
    EXPECT_EQ(valueOf(xss.body, "firstName"), "&lt;script&gt;alert(1)&lt;/script&gt;");
    EXPECT_FALSE(has(xss.body, scriptName));

    // No question for an edit, nor when it was already answered.
    auto edited = head.post("/students/save", {{"id", std::to_string(ada)},
                                               {"admissionNumber", "A1"},
                                               {"firstName", "Ada"},
                                               {"lastName", "Lovelace"},
                                               {"yearGroup", "Year 9"}});
    // The name is the pupil's own, so comparing it with the library would find this very record.
    // An edit must therefore go through without the question.
    EXPECT_EQ(edited.location, "/students/" + std::to_string(ada));
    EXPECT_EQ(site.store()->student(ada)->yearGroup, "Year 9");
    EXPECT_EQ(
        head.post(
                "/students/save",
                {{"admissionNumber", "A3"}, {"firstName", "Ada"}, {"lastName", "Lovelace"}, {"confirmDuplicate", "1"}})
            .status,
        303);

    // A locked pupil keeps the six fields the school's system owns; the rest is saved.
    auto keep = head.post("/students/save", {{"id", std::to_string(locked)},
                                             {"admissionNumber", "CHANGED"},
                                             {"firstName", "New"},
                                             {"lastName", "Name"},
                                             {"yearGroup", "Year 1"},
                                             {"form", "1Z"},
                                             {"email", "other@school.org"},
                                             {"parentEmail", "mum@home.org"},
                                             {"readingLevel", "Gold"},
                                             {"readingAge", "11"},
                                             {"notes", "Likes maps"},
                                             {cf, "Blue"}});
    EXPECT_EQ(keep.status, 303);
    // The posted form tries to change all twelve values. The server can't rely on the read-only
    // inputs, since a request may carry anything, so it has to keep the locked ones itself.
    Student k = *site.store()->student(locked);
    EXPECT_EQ(k.admissionNumber, "K1");
    EXPECT_EQ(k.fullName(), "Kit Kept");
    // The pupil was stored without a year or form. Joining the two checks both at once: the result
    // is empty only if "Year 1" and "1Z" were both ignored.
    EXPECT_EQ(k.yearGroup + k.form, "");
    EXPECT_EQ(k.email, "kit@school.org");
    EXPECT_EQ(k.parentEmail, "mum@home.org");
    EXPECT_EQ(k.readingLevel, "Gold");
    EXPECT_EQ(k.readingAge, 11);
    EXPECT_EQ(k.notes, "Likes maps");
    EXPECT_EQ(k.custom, (CustomValues{{field, "Blue"}}));
    // The link to the school's system must survive a save by hand, or the next sync couldn't match
    // the pupil.
    EXPECT_EQ(k.externalID, "ext-9");

    // The page reads any whole number; the store keeps a reading age within 0 to 19.
    struct Age {
        std::string typed;
        int64_t saved;
    };
    // Text, an empty box and a negative number end as 0, and 25 is brought down to 19. A plus sign
    // and spaces around the number are accepted. None of these is refused: the save goes through
    // with the adjusted value.
    for (const auto& a : {Age{"ten", 0}, Age{"", 0}, Age{"-2", 0}, Age{"25", 19}, Age{"+7", 7}, Age{" 12 ", 12}}) {
        auto answer = head.post("/students/save", {{"id", std::to_string(ada)},
                                                   {"admissionNumber", "A1"},
                                                   {"firstName", "Ada"},
                                                   {"lastName", "Lovelace"},
                                                   {"readingAge", a.typed}});
        EXPECT_EQ(answer.status, 303) << a.typed;
        EXPECT_EQ(site.store()->student(ada)->readingAge, a.saved) << a.typed;
    }

    // Refusals come back as the form as typed, with the store's message.
    struct Refused {
        FormFields fields;
        std::string flash;
    };
    // The fields stand in a fixed order, ID, first name, last name, because the checks below pick
    // them by position. " a1 " clashes with A1, so IDs are compared without spaces or case, and
    // the message shows the trimmed text. In the last case the duplicate is already confirmed, yet
    // the missing ID still stops the save.
    const Refused refused[] = {
        {{{"admissionNumber", ""}, {"firstName", "Typed"}, {"lastName", "Names"}}, "Student ID is required."},
        {{{"admissionNumber", " a1 "}, {"firstName", "Other"}, {"lastName", "Pupil"}},
         "Another student already has the ID a1."},
        {{{"admissionNumber", "Z9"}, {"firstName", ""}, {"lastName", "Nameless"}}, "First name is required."},
        {{{"admissionNumber", ""}, {"firstName", "Ada"}, {"lastName", "Lovelace"}, {"confirmDuplicate", "1"}},
         "Student ID is required."},
    };
    size_t before = students().size();
    for (const auto& r : refused) {
        auto answer = head.post("/students/save", r.fields);
        EXPECT_EQ(answer.status, 200) << r.flash;
        EXPECT_EQ(shown(answer.body).flash, r.flash);
        EXPECT_EQ(shown(answer.body).cue, "error");
        // A refusal sends the form back without the confirmation, even where it was posted. After
        // the ID is put right, the question about the duplicate is asked again.
        EXPECT_FALSE(has(answer.body, "confirmDuplicate")) << r.flash;
        EXPECT_EQ(valueOf(answer.body, "lastName"), r.fields[2].second) << r.flash;
        EXPECT_EQ(valueOf(answer.body, "firstName"), r.fields[1].second) << r.flash;
    }
    EXPECT_EQ(students().size(), before);

    // A path-like id that is no number is a new pupil.
    auto fromABC = head.post("/students/save", {{"id", "abc"}, {"admissionNumber", "N5"}, {"firstName", "New"}});
    // Saved without a last name too, so the ID and the first name are the parts that can't be left
    // out.
    EXPECT_EQ(fromABC.status, 303);
    EXPECT_TRUE(site.store()->studentScanned("N5"));
    EXPECT_EQ(site.store()->recentActivity(-1).size(), rowsBefore);
}

TEST(StudentPageProgram, AnEmailThatIsNoAddressIsRefusedWithTheFormAsTyped) {
    StudentsSite site;
    int64_t ada = site.store()->saveStudent(pupil("A1", "Ada", "Lovelace")).id;
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    // Posts a form that is good in all but the one box named, so a refusal can come from that
    // address alone.
    auto save = [&](const std::string& box, const std::string& typed) {
        return head.post("/students/save", {{"id", std::to_string(ada)},
                                            {"admissionNumber", "A1"},
                                            {"firstName", "Ada"},
                                            {"lastName", "Lovelace"},
                                            {box, typed}});
    };
    struct Case {
        std::string box, typed, flash;
    };
    // No @ at all, two of them, nothing before it, nothing after it, and an empty part between two
    // dots. The message names the box by its label on the page, so the two address fields can be
    // told apart.
    const Case refused[] = {
        {"email", "ada at school.org", "“ada at school.org” isn&#39;t a valid value for Email."},
        {"email", "ada@@school.org", "“ada@@school.org” isn&#39;t a valid value for Email."},
        {"email", "@school.org", "“@school.org” isn&#39;t a valid value for Email."},
        {"parentEmail", "mum@", "“mum@” isn&#39;t a valid value for Parent or carer&#39;s email."},
        {"parentEmail", "mum@home..org", "“mum@home..org” isn&#39;t a valid value for Parent or carer&#39;s email."},
    };
    // The flash as the page writes it.
    for (const auto& c : refused) {
        auto answer = save(c.box, c.typed);
        EXPECT_EQ(answer.status, 200) << c.typed;
        EXPECT_EQ(shown(answer.body).flash, c.flash);
        EXPECT_EQ(valueOf(answer.body, c.box), c.typed) << "the form keeps what was typed";
    }
    // Both addresses are still empty after five refusals, so a refused form leaves nothing behind.
    EXPECT_EQ(site.store()->student(ada)->email, "");
    EXPECT_EQ(site.store()->student(ada)->parentEmail, "");

    // A school's own mail host may have no dot; the spaces around an address go.
    EXPECT_EQ(save("email", " ada@school ").status, 303);
    // A looser rule than the one for the family email button, which does ask for a dot in the
    // domain. An address may thus be saved here and still not bring up that button.
    EXPECT_EQ(site.store()->student(ada)->email, "ada@school");
    EXPECT_EQ(save("parentEmail", "mum@home.example").status, 303);
    EXPECT_EQ(site.store()->student(ada)->parentEmail, "mum@home.example");

    // What the library already holds (from an older file, or the school system) doesn't stop a save.
    Student held = *site.store()->student(ada);
    // Goes through the store, which takes the text as it is. The same kind of text typed new into
    // the form was refused above, so the save that follows passes because the value matches the
    // one already held.
    held.parentEmail = "mum at home";
    site.store()->saveStudent(held);
    EXPECT_EQ(save("parentEmail", "mum at home").status, 303);
    EXPECT_EQ(site.store()->student(ada)->parentEmail, "mum at home");
}
