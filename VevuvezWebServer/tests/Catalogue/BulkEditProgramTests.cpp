// The bulk change page of the real VevuvezWeb on a loopback port over an encrypted library file,
// through curl with a cookie jar, signed in.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Students/StudentsSite.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// Checks the bulk change page in two halves: what its preview says for a given query, and what
// posting the form does to the library. Each test seeds the file through a store, starts the
// program on it, and signs a browser in. The small readers below pull the heading, chosen field
// and verdict out of the HTML, so a table of queries can be compared with plain strings. The
// second test follows a change through the flash message, the activity list and the undo page,
// reading the store again after each step.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The two names cover both places markup could break out: element text, and a quoted attribute
// that has to be closed first. The escaped forms below are what the pages must show instead.
const std::string scriptName = "<script>alert(1)</script>";
const std::string imgName = "\"><img src=x onerror=alert(1)>";
const std::string escapedScript = "&lt;script&gt;alert(1)&lt;/script&gt;";
const std::string escapedImg = "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;";

std::string id(int64_t n) { return std::to_string(n); }

// Ages of 0 to 0 leave the book open to any age: a filter of 7 finds the 5 to 8 book and the 0 to
// 0 one, but not the 10 to 14 one.
int64_t book(LibraryStore& store, const std::string& barcode, const std::string& title, const std::string& level,
             int64_t ageFrom, int64_t ageTo) {
    Book b;
    b.barcode = barcode;
    b.title = title;
    b.readingLevel = level;
    b.ageFrom = ageFrom;
    b.ageTo = ageTo;
    return store.saveBook(b).id;
}

// Gives an empty string when the page has no such heading, because an unmatched group reads as
// empty. The two readers below do the same.
std::string heading(const std::string& page) {
    std::smatch m;
    std::regex_search(page, m, std::regex("<h2 style=\"margin-top:0\">([^<]*)</h2>"));
    return m[1];
}
// Looks for a name, a colon and digits, so a selected choice such as Red in the value list is not
// taken for the field.
std::string chosenField(const std::string& page) {
    std::smatch m;
    std::regex_search(page, m, std::regex("<option value=\"([a-zA-Z]+:\\d+)\" selected>"));
    return m[1];
}
// Empty when the value is refused, as the page then shows an error and no count.
std::string verdict(const std::string& page) {
    std::smatch m;
    std::regex_search(page, m, std::regex("<p><b>([^<]*)</b></p>"));
    return m[1];
}
// The page leaves this form out when nothing would change or the value is refused, so its presence
// tells whether the change can be applied.
bool applyForm(const std::string& page) { return has(page, "<form method=\"post\" action=\"/bulk\""); }
// The apostrophe is matched in its escaped form, as the page writes it.
bool lockedNote(const std::string& page) { return has(page, "kept up to date by the school&#39;s system"); }

}  // namespace

TEST(BulkEditProgram, PreviewFollowsTheSearchFiltersFieldAndValue) {
    StudentsSite site;
    // Kept outside the block because the queries need the id, while the store itself is let go
    // before the program serves the file.
    int64_t house;
    {
        auto store = site.store();
        addStudent(*store, "A1", "Amy", "Able", "7a", "Year 7");
        addStudent(*store, "B1", "Ben", "Bold", "8b", "Year 8");
        int64_t cal = addStudent(*store, "C1", "Cal", "Calm", "7a", "Year 7");
        // Written straight to the table. The external id makes Cal a record the school's system
        // keeps, so a change of year group passes him by.
        LibraryStore::Internals(*store).db_.query("UPDATE students SET external_id = 'MIS-1' WHERE id = " + id(cal));
        int64_t lee = addStudent(*store, "L1", "Lee", "Left", "9c", "Year 9");
        // Lee is hidden from the list unless the query has left=1, which takes the count from 4 to
        // 5.
        store->markLeft(lee, false, Date::now());
        addStudent(*store, "X1", scriptName, "Zed", "", imgName);
        book(*store, "B1", "Blue Book", "Blue", 5, 8);
        book(*store, "B2", "Big Book", "Red", 10, 14);
        book(*store, "B3", "Any Book", "", 0, 0);
        CustomField f;
        f.entity = CustomFieldEntity::student;
        f.name = "House";
        f.kind = CustomFieldKind::choice;
        // One choice holds markup, to check the option list as well as the names.
        f.choices = {"Red", scriptName};
        house = store->saveCustomField(f).id;
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    // Fields are named as a kind and a number: built-in ones end in 0, a custom one in its saved
    // id.
    const std::string houseField = "custom:" + id(house);

    struct Case {
        std::string query;
        std::string heading, field, verdict;
        // The first says whether the form to make the change is there, the second whether the note
        // about kept records is.
        bool apply, locked;
        std::vector<std::string> pieces;  // also shown
    };
    // With no query the list is Amy, Ben, Cal and Zed, the field is the year group and the value
    // is blank. Cal is kept, so 3 of 4 would change; left=1 adds Lee and makes it 4 of 5. A target
    // other than books in small letters means students, an age that isn't a number is ignored, and
    // an unknown field falls back to the year group. The House field is not kept by the school's
    // system, so there Cal changes too and the count is 4 of 4.
    const Case cases[] = {
        {"",
         "Change a detail for all 4 students in the list",
         "yearGroup:0",
         "3 of 4 would change.",
         true,
         true,
         {"<tr><td>Amy Able</td><td class=\"muted\">Year 7 → (blank)</td></tr>",
          "<tr><td>" + escapedScript + " Zed</td><td class=\"muted\">" + escapedImg + " → (blank)</td></tr>",
          "<p class=\"muted\">1 student is kept up to date by the school&#39;s system and is left alone.</p>",
          "<button>Change 3 Students</button>", "placeholder=\"Leave blank to clear\"",
          "<a class=\"button plain\" href=\"/students\">Cancel</a>"}},
        {"?target=Books",
         "Change a detail for all 4 students in the list",
         "yearGroup:0",
         "3 of 4 would change.",
         true,
         true,
         {}},
        {"?left=1",
         "Change a detail for all 5 students in the list",
         "yearGroup:0",
         "4 of 5 would change.",
         true,
         true,
         {"<input type=\"hidden\" name=\"left\" value=\"1\">"}},
        {"?target=books&q=Book&age=abc",
         "Change a detail for all 3 books in the list",
         "readingLevel:0",
         "2 of 3 would change.",
         true,
         false,
         {"<button>Change 2 Books</button>", "<a class=\"button plain\" href=\"/books\">Cancel</a>",
          "<tr><td>Big Book</td><td class=\"muted\">Red → (blank)</td></tr>"}},
        {"?target=books&q=Book&age=7",
         "Change a detail for all 2 books in the list",
         "readingLevel:0",
         "1 of 2 would change.",
         true,
         false,
         {}},
        {"?target=books&level=red&field=ageTo:0&value=12",
         "Change a detail for the 1 book in the list",
         "ageTo:0",
         "1 of 1 would change.",
         true,
         false,
         {"<tr><td>Big Book</td><td class=\"muted\">14 → 12</td></tr>"}},
        {"?field=" + houseField,
         "Change a detail for all 4 students in the list",
         houseField,
         "Nothing would change.",
         false,
         false,
         {"<option value=\"\" selected>(none)</option><option value=\"Red\">Red</option><option value=\"" +
          escapedScript + "\">" + escapedScript + "</option></select>"}},
        {"?field=" + houseField + "&value=Red",
         "Change a detail for all 4 students in the list",
         houseField,
         "4 of 4 would change.",
         true,
         false,
         {"<option value=\"\">(none)</option><option value=\"Red\" selected>Red</option>",
          "<tr><td>Amy Able</td><td class=\"muted\">(blank) → Red</td></tr>"}},
        {"?q=Amy&field=form:0&value=7a",
         "Change a detail for the 1 student in the list",
         "form:0",
         "Nothing would change.",
         false,
         false,
         {}},
        // A kept student's year group is left alone: nothing changes, and the note says why.
        {"?q=Cal&field=yearGroup:0&value=Year%209",
         "Change a detail for the 1 student in the list",
         "yearGroup:0",
         "Nothing would change.",
         false,
         true,
         {}},
        {"?field=readingAge:0&value=abc",
         "Change a detail for all 4 students in the list",
         "readingAge:0",
         "",
         false,
         false,
         {"<p class=\"flash error\">"}},
        {"?field=notes:0&value=" + web::percentEncoded(imgName) + "&q=" + web::percentEncoded(scriptName),
         "Change a detail for the 1 student in the list",
         "notes:0",
         "1 of 1 would change.",
         true,
         false,
         {"<input name=\"value\" value=\"" + escapedImg + "\"",
          "<input type=\"hidden\" name=\"q\" value=\"" + escapedScript + "\">",
          "<input type=\"hidden\" name=\"value\" value=\"" + escapedImg + "\">",
          "<td class=\"muted\">(blank) → " + escapedImg + "</td>"}},
        {"?field=nonsense:0",
         "Change a detail for all 4 students in the list",
         "yearGroup:0",
         "3 of 4 would change.",
         true,
         true,
         {}},
    };
    // The query is printed with each failure, as it is what tells the cases apart.
    for (const auto& c : cases) {
        auto answer = head.get("/bulk" + c.query);
        ASSERT_EQ(answer.status, 200) << c.query;
        const std::string& page = answer.body;
        EXPECT_TRUE(has(page, "<title>Change All")) << c.query;
        EXPECT_EQ(heading(page), c.heading) << c.query;
        EXPECT_EQ(chosenField(page), c.field) << c.query;
        EXPECT_EQ(verdict(page), c.verdict) << c.query;
        EXPECT_EQ(applyForm(page), c.apply) << c.query;
        EXPECT_EQ(lockedNote(page), c.locked) << c.query;
        for (const auto& piece : c.pieces) EXPECT_TRUE(has(page, piece)) << c.query << "\n  " << piece;
        // Zed's markup must not come through raw on any of these pages, whether as a name, a value
        // or a search.
        EXPECT_FALSE(has(page, scriptName)) << c.query;
        EXPECT_FALSE(has(page, imgName)) << c.query;
    }
}

// The form carries the search and not a list of ids, so the change reaches whoever matches when it
// is posted. The preview offers 2 students, Zoe is added, and the post changes 3.
TEST(BulkEditProgram, ApplyChangesTheSelectionAsItIsThenAndUndoesInOneStep) {
    StudentsSite site;
    int64_t amy, ben;
    {
        auto store = site.store();
        amy = addStudent(*store, "A1", "Amy", "Able", "7a", "Year 7");
        ben = addStudent(*store, "B1", "Ben", "Bold", "8b", "Year 8");
    }
    ServingWeb web(site.run());
    CurlBrowser head = site.signedIn(web, "head", "correct horse");
    auto preview = head.get("/bulk?q=&field=form:0&value=Blue");
    ASSERT_TRUE(has(preview.body, "<button>Change 2 Students</button>"));
    int64_t zoe = addStudent(*site.store(), "Z1", "Zoe", "Zed", "9z", "Year 9");

    // Opens the store afresh on each call, so it sees what the program has written. The count
    // stops at 100, which is ample for the few entries made here.
    auto activityCount = [&] { return site.store()->recentActivity(100).size(); };
    // Sends the filters empty, which selects the whole list of students.
    auto apply = [&](const std::string& field, const std::string& value) {
        return head.post("/bulk", {{"target", "students"},
                                   {"q", ""},
                                   {"left", ""},
                                   {"level", ""},
                                   {"age", ""},
                                   {"field", field},
                                   {"value", value}});
    };

    auto applied = apply("form:0", "Blue");
    EXPECT_EQ(applied.status, 303);
    EXPECT_EQ(applied.location, "/students");
    // The post answers with a redirect, so its outcome is read from the flash on the next page.
    EXPECT_EQ(shown(head.get("/students").body).flash, "Changed 3. Recent changes can take it back.");
    {
        auto store = site.store();
        for (int64_t s : {amy, ben, zoe}) EXPECT_EQ(store->student(s)->form, "Blue") << s;
        EXPECT_EQ(store->recentActivity(1).at(0).action, "Changed Form / class for 3 students");
    }

    size_t before = activityCount();
    // An unknown field changes nobody and leaves no entry in the activity list, though the preview
    // would have fallen back to the year group.
    apply("nonsense:0", "Red");
    EXPECT_EQ(shown(head.get("/students").body).flash, "Changed 0. Recent changes can take it back.");
    EXPECT_EQ(activityCount(), before);

    // Giving the same value again also changes nobody, but this time an entry for 0 students is
    // written.
    auto again = apply("form:0", "Blue");
    EXPECT_EQ(again.location, "/students");
    EXPECT_EQ(shown(head.get("/students").body).flash, "Changed 0. Recent changes can take it back.");
    EXPECT_EQ(site.store()->recentActivity(1).at(0).action, "Changed Form / class for 0 students");

    before = activityCount();
    apply("readingAge:0", "abc");
    std::string refused = shown(head.get("/students").body).flash;
    // The wording of the refusal is left open: it must say something, must not claim a change, and
    // must add no entry.
    EXPECT_NE(refused, "");
    EXPECT_FALSE(has(refused, "Changed")) << refused;
    EXPECT_EQ(activityCount(), before);

    std::smatch m;
    // Kept in a named string because the match points into it until the id has been posted.
    std::string undo = head.get("/undo").body;
    // Picks the entry by its count of 3, so the later one for 0 students is not undone by mistake.
    // The dot doesn't cross a line break, so the cell and its id must share a line.
    ASSERT_TRUE(
        std::regex_search(undo, m, std::regex("<td>Change Form / class for 3</td>.*?name=\"id\" value=\"(\\d+)\"")))
        << undo;
    EXPECT_EQ(head.post("/undo", {{"id", m[1]}}).status, 303);
    auto store = site.store();
    // One undo gives all three students back their own earlier forms, Zoe included.
    EXPECT_EQ(store->student(amy)->form, "7a");
    EXPECT_EQ(store->student(ben)->form, "8b");
    EXPECT_EQ(store->student(zoe)->form, "9z");
}
