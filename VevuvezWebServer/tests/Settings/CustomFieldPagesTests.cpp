// The custom field controls filled and sent as a browser and curl send them, and the Fields
// settings page over a real library file.

#include <gtest/gtest.h>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Settings/CustomFieldTestPage.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Pairs are written in order and a repeated name is kept, as the hidden "no" and the "yes" of a
// ticked box need. Only values are encoded, so names must be plain: entity=book and cf1=no give
// "entity=book&cf1=no".
std::string encoded(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percentEncoded(value);
    return body;
}

// The page site with the controls' test page beside the server's routes.
struct FieldSite : PageSite {
    // The base class has a server running already. It is dropped and a new one is started over the
    // same app with the extra routes added, so the session and its token stay valid.
    FieldSite() {
        server.reset();
        auto router = app.makeRouter();
        addCustomFieldTestRoutes(app, router);
        server.emplace(std::move(router));
    }
    // Returns the field as saved, with the id the store gave it. Tests need that id to build form
    // names and addresses.
    CustomField add(CustomFieldEntity entity, const std::string& name, CustomFieldKind kind,
                    std::vector<std::string> choices = {}) {
        return store().saveCustomField({.entity = entity, .name = name, .kind = kind, .choices = std::move(choices)});
    }
    // Puts the session's form token first, so the callers list nothing but the fields they are
    // testing.
    RawResponse postFields(const std::string& path, const Fields& fields) {
        Fields all = fields;
        all.insert(all.begin(), {"_csrf", csrf});
        return send("POST", path, encoded(all));
    }
    // The test route answers with a JSON object that maps a field's id to the value read from the
    // form.
    Json readBack(const Fields& fields) {
        auto res = postFields("/test/fields/read", fields);
        EXPECT_EQ(res.status, 200) << res.body;
        return Json::parse(res.body);
    }
    // The same form sent by curl as multipart/form-data, each field a part of its own.
    Json readBackByCurl(const Fields& fields) {
        // With --form-string a value is sent literally, whereas -F would take one starting with
        // "@" or "<" as the name of a file to read.
        std::vector<std::string> args = {"-H", "Cookie: lv_session=" + token, "-F", "_csrf=" + csrf};
        for (const auto& [name, value] : fields) args.insert(args.end(), {"--form-string", name + "=" + value});
        args.push_back("http://127.0.0.1:" + std::to_string(server->port()) + "/test/fields/read");
        auto out = curl(args);
        // This is curl's own exit status, not the HTTP one. An answer that isn't JSON makes the
        // parse below throw.
        EXPECT_EQ(out.status, 0) << out.output;
        return Json::parse(out.output);
    }
    // No entity is named, so the fields of books and of students come back together.
    std::vector<CustomField> fields() { return store().customFields(std::nullopt); }
    // Takes the message out of the session as well as returning it, so a second call gives nothing
    // until another request leaves one.
    std::optional<Flash> flash() {
        std::optional<Flash> taken;
        app.sessions.update(token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }
};

// The name a field's control has in the form: a field with id 3 is sent as "cf3", and its
// control's id is "f-cf3".
std::string key(const CustomField& f) { return "cf" + std::to_string(f.id); }

}  // namespace

TEST(CustomFieldControls, EveryKindComesBackAsTypedUrlencodedAndAsMultipart) {
    FieldSite site;
    // One field of every kind, with a second checkbox so that a ticked and an unticked one travel
    // in the same form. The student field must not show up among the book's.
    auto shelf = site.add(CustomFieldEntity::book, "Shelf", CustomFieldKind::text);
    auto weight = site.add(CustomFieldEntity::book, "Weight", CustomFieldKind::number);
    auto bought = site.add(CustomFieldEntity::book, "Bought", CustomFieldKind::date);
    auto level = site.add(CustomFieldEntity::book, "Level", CustomFieldKind::choice, {"Easy", "Hard"});
    auto signedBox = site.add(CustomFieldEntity::book, "Signed", CustomFieldKind::checkbox);
    auto damaged = site.add(CustomFieldEntity::book, "Damaged", CustomFieldKind::checkbox);
    site.add(CustomFieldEntity::student, "House", CustomFieldKind::text);

    std::string page = site.page("/test/fields?entity=book");
    for (const auto& f : {shelf, weight, bought, level}) EXPECT_TRUE(has(page, "id=\"f-" + key(f) + "\"")) << f.name;
    EXPECT_FALSE(has(page, "House"));
    // The hidden "no" comes before the box, so a ticked box's "yes" is the value that stays.
    EXPECT_LT(page.find("type=\"hidden\" name=\"" + key(signedBox) + "\" value=\"no\""),
              page.find("type=\"checkbox\" name=\"" + key(signedBox) + "\" value=\"yes\""));

    // As a browser sends the drawn form: the box ticked sends both, the other only the hidden "no".
    Fields sent = {
        {"entity", "book"}, {key(shelf), "  Top shelf \r\n"}, {key(weight), "2.5"},    {key(bought), "2024-03-05"},
        {key(level), ""},   {key(signedBox), "no"},           {key(signedBox), "yes"}, {key(damaged), "no"}};
    // Text loses the spaces and the line end around it, so "  Top shelf \r\n" becomes "Top shelf".
    // A choice left empty still gets an entry with an empty value, which is different from a field
    // the form never sent.
    Json expected = {{std::to_string(shelf.id), "Top shelf"},   {std::to_string(weight.id), "2.5"},
                     {std::to_string(bought.id), "2024-03-05"}, {std::to_string(level.id), ""},
                     {std::to_string(signedBox.id), "yes"},     {std::to_string(damaged.id), "no"}};
    EXPECT_EQ(site.readBack(sent), expected);
    // Both encodings are held to the same result, including which of the two values sent for the
    // ticked box wins.
    EXPECT_EQ(site.readBackByCurl(sent), expected);

    // A field made after the form was drawn is not in what that form sends, so it gets no entry;
    // the query is never read.
    auto later = site.add(CustomFieldEntity::book, "Later", CustomFieldKind::text);
    auto res = site.postFields("/test/fields/read?" + key(later) + "=x", sent);
    EXPECT_EQ(Json::parse(res.body), expected);
}

TEST(CustomFieldControls, AnEntityWithoutFieldsDrawsAndReadsNothing) {
    FieldSite site;
    // There is a field in the library, but it belongs to books, so an empty student form shows
    // that fields are picked by entity.
    site.add(CustomFieldEntity::book, "Shelf", CustomFieldKind::text);
    std::string page = site.page("/test/fields?entity=student");
    EXPECT_FALSE(has(page, "class=\"grid2\""));
    EXPECT_FALSE(has(page, "name=\"cf"));
    EXPECT_EQ(site.readBack({{"entity", "student"}, {"cf1", "x"}}), Json::object());
}

TEST(CustomFieldControls, StoredValuesAreDrawnEscapedAndMarkedOnlyWhenExact) {
    FieldSite site;
    // The text tries to open a script, to end an attribute with a quote and a bracket, and to pass
    // an ampersand and both kinds of quote.
    const std::string hostile = "<script>alert(1)</script> & \"><img src=x onerror=alert(1)> 'q'";
    // The same text is used as a name, as a choice and as a stored value, so it is drawn in a
    // label, an option and an input.
    auto note = site.add(CustomFieldEntity::book, hostile, CustomFieldKind::text);
    auto level = site.add(CustomFieldEntity::book, "Level", CustomFieldKind::choice, {"Easy", hostile, "Hard"});
    auto gone = site.add(CustomFieldEntity::book, "Band", CustomFieldKind::choice, {"Red", "Blue"});
    auto signedBox = site.add(CustomFieldEntity::book, "Signed", CustomFieldKind::checkbox);
    Book book;
    book.barcode = "B1";
    book.title = "Kept";
    book.custom = {{note.id, hostile}, {level.id, hostile}, {gone.id, "Blue"}, {signedBox.id, "yes"}};
    // Saved while "Blue" is still one of the choices. The returned copy has the id that the page's
    // address needs.
    book = site.store().saveBook(book);
    // The stored "Blue" is no longer a choice of its field.
    gone.choices = {"Red", "Green"};
    site.store().saveCustomField(gone);

    std::string page = site.page("/test/fields?entity=book&book=" + std::to_string(book.id));
    std::string escaped = htmlEscape(hostile);
    // These two checks look for the raw tags and don't depend on htmlEscape, which the
    // expectations below share with the test itself.
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_FALSE(has(page, "<img src=x"));
    EXPECT_TRUE(has(page, "<label for=\"f-" + key(note) + "\">" + escaped + "</label>"));
    EXPECT_TRUE(has(page, "value=\"" + escaped + "\" >"));
    EXPECT_TRUE(has(page, "<option value=\"" + escaped + "\" selected>" + escaped + "</option>"));
    // The band's select marks nothing, not even the empty choice.
    size_t band = page.find("id=\"f-" + key(gone) + "\"");
    // Cuts out this one select, from its id to its closing tag, because the Level select on the
    // same page does have a selected option.
    std::string select = page.substr(band, page.find("</select>", band) - band);
    EXPECT_FALSE(has(select, "selected")) << select;
    EXPECT_TRUE(has(page, "name=\"" + key(signedBox) + "\" value=\"yes\" checked"));

    // Escaping belongs to drawing alone: the text sent back is read exactly as typed, with no
    // entities in it.
    Json back = site.readBack({{"entity", "book"}, {key(note), hostile}, {key(level), hostile}});
    EXPECT_EQ(back.at(std::to_string(note.id)), hostile);
    EXPECT_EQ(back.at(std::to_string(level.id)), hostile);
}

TEST(CustomFieldControls, OnlyTheExactYesTicksABox) {
    FieldSite site;
    auto box = site.add(CustomFieldEntity::book, "Signed", CustomFieldKind::checkbox);
    // The empty string stands for a book with nothing stored for the box, since the map is then
    // left unfilled. The barcodes become "B-no" and "B-", so the two books don't clash.
    for (const char* stored : {"no", ""}) {
        Book book;
        book.barcode = std::string("B-") + stored;
        book.title = "T";
        if (*stored) book.custom = {{box.id, stored}};
        book = site.store().saveBook(book);
        std::string page = site.page("/test/fields?entity=book&book=" + std::to_string(book.id));
        // The bracket directly after the value is what shows that no "checked" follows it.
        EXPECT_TRUE(has(page, "name=\"" + key(box) + "\" value=\"yes\">")) << stored;
    }
}

// ─── The Fields page ────────────────────────────────────────────────────────────────────────────

TEST(CustomFieldPages, TheQueryChoosesTheForm) {
    FieldSite site;
    auto level = site.add(CustomFieldEntity::book, "Level", CustomFieldKind::choice, {"Easy", "Hard"});
    struct Case {
        std::string query;
        const char* heading;  // none: no form
        const char* entity;
    };
    // A numeric "edit" wins over "new", and if it names no field there is no form, even with a
    // valid "new" beside it. An "edit" that isn't a number is passed over and "new" decides.
    // Entity names are matched exactly, so "Book" draws nothing.
    const Case cases[] = {
        {"edit=" + std::to_string(level.id), "Edit field", "Books"},
        {"edit=" + std::to_string(level.id) + "&new=student", "Edit field", "Books"},
        {"edit=x&new=book", "New field", "Books"},
        {"new=student", "New field", "Students"},
        {"edit=999&new=book", nullptr, nullptr},
        {"new=Book", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::string page = site.page("/settings/fields?" + c.query);
        // Compares two truths: the form has to be there for the rows with a heading and absent for
        // the others.
        EXPECT_EQ(has(page, "action=\"/settings/fields/save\""), c.heading != nullptr) << c.query;
        if (!c.heading) continue;
        EXPECT_TRUE(has(page, std::string("<h2 style=\"margin-top:0\">") + c.heading + "</h2>")) << c.query;
        EXPECT_TRUE(has(page, std::string("<p class=\"muted\">For: ") + c.entity + "</p>")) << c.query;
    }
    std::string edit = site.page("/settings/fields?edit=" + std::to_string(level.id));
    // Stored choices are joined with a comma and a space, which saving splits again, so the text
    // can be posted back unchanged.
    EXPECT_TRUE(has(edit, "value=\"Easy, Hard\""));
    EXPECT_TRUE(has(edit, "<option value=\"choice\" selected>Choice from a list</option>"));
    EXPECT_TRUE(has(edit, "<input type=\"hidden\" name=\"id\" value=\"" + std::to_string(level.id) + "\">"));
}

TEST(CustomFieldPages, TheCardsListEachEntitysFieldsEscapedWithTheirQuestion) {
    FieldSite site;
    const std::string hostile = "\"><img src=x onerror=alert(1)> it's";
    // Both the name and a choice hold markup, because the card shows them in different places: the
    // name in bold and in the delete question, the choices in the line about the kind.
    auto field = site.add(CustomFieldEntity::student, hostile, CustomFieldKind::choice, {"<b>", "Y"});
    std::string page = site.page("/settings/fields");
    EXPECT_FALSE(has(page, "<img src=x"));
    EXPECT_TRUE(has(page, "<strong>" + htmlEscape(hostile) + "</strong>"));
    EXPECT_TRUE(has(page, "Choice: &lt;b&gt;, Y"));
    EXPECT_TRUE(has(
        page, "data-q=\"Delete the field “" + htmlEscape(hostile) + "”? Everything entered in it will be deleted.\">"));
    EXPECT_TRUE(has(page, "action=\"/settings/fields/" + std::to_string(field.id) + "/delete\""));
    // Books first with nothing yet, then the student's field.
    EXPECT_LT(page.find("None yet."), page.find(htmlEscape(hostile)));
    EXPECT_TRUE(has(page, "href=\"/settings/fields?new=book\">Add Book Field</a>"));
    EXPECT_TRUE(has(page, "href=\"/settings/fields?new=student\">Add Student Field</a>"));
}

TEST(CustomFieldPages, SavingAsATableOfPosts) {
    struct Case {
        const char* name;
        Fields posted;         // "_csrf" added; "{level}" in "id" stands for the stored field's id
        std::string location;  // "{level}" as above
        std::optional<Flash> flash;
        // What the library then holds besides the stored "Level" of books.
        std::vector<std::tuple<CustomFieldEntity, std::string, std::vector<std::string>>> added;
        // Most rows leave the stored field alone, so they rely on these defaults. The row that
        // renames it gives its own values.
        CustomFieldEntity levelEntity = CustomFieldEntity::book;
        std::string levelName = "Level";
    };
    const auto book = CustomFieldEntity::book;
    const auto student = CustomFieldEntity::student;
    const std::vector<std::string> easyHard = {"Easy", "Hard"};
    // Ids "0", "", "x" and "999" all name no stored field and so add one. Choices are split at
    // commas and line ends, and blank parts are dropped: "Easy, ,Hard" gives two, " , " gives none
    // and is refused. Names are compared without regard to case, but just within one entity. A
    // refused post goes back to its form, either "?new=" with the entity or "?edit=" with the id.
    const Case cases[] = {
        {"an entity other than book or student",
         {{"id", "0"}, {"entity", "Book"}, {"name", "Colour"}, {"kind", "text"}},
         "/",
         std::nullopt,
         {}},
        {"choices with a blank between",
         {{"id", "0"}, {"entity", "book"}, {"name", "Band"}, {"kind", "choice"}, {"choices", "Easy, ,Hard"}},
         "/settings/fields",
         Flash{"Saved.", false},
         {{book, "Band", easyHard}}},
        {"two commas in a row",
         {{"id", ""}, {"entity", "book"}, {"name", "Band"}, {"kind", "choice"}, {"choices", "Easy,,Hard"}},
         "/settings/fields",
         Flash{"Saved.", false},
         {{book, "Band", easyHard}}},
        {"one choice per line",
         {{"id", "x"}, {"entity", "book"}, {"name", "Band"}, {"kind", "choice"}, {"choices", "Easy\r\nHard\n"}},
         "/settings/fields",
         Flash{"Saved.", false},
         {{book, "Band", easyHard}}},
        {"a name another book field has, in another case",
         {{"id", "0"}, {"entity", "book"}, {"name", "LEVEL"}, {"kind", "text"}},
         "/settings/fields?new=book",
         Flash{"There is already a field called LEVEL.", true},
         {}},
        {"the same name on the other entity",
         {{"id", "0"}, {"entity", "student"}, {"name", "level"}, {"kind", "text"}},
         "/settings/fields",
         Flash{"Saved.", false},
         {{student, "level", {}}}},
        {"a choice field without choices",
         {{"id", "{level}"}, {"entity", "book"}, {"name", "Level"}, {"kind", "choice"}, {"choices", " , "}},
         "/settings/fields?edit={level}",
         Flash{"At least one choice is required.", true},
         {}},
        {"an empty name",
         {{"id", "0"}, {"entity", "student"}, {"name", "  "}, {"kind", "text"}},
         "/settings/fields?new=student",
         Flash{"Field name is required.", true},
         {}},
        {"the stored field posted with the other entity keeps its own",
         {{"id", "{level}"}, {"entity", "student"}, {"name", "Stage"}, {"kind", "choice"}, {"choices", "Easy,Hard"}},
         "/settings/fields",
         Flash{"Saved.", false},
         {},
         book,
         "Stage"},
        {"an unknown kind is text; an id naming no field adds one",
         {{"id", "999"}, {"entity", "book"}, {"name", "Shelf"}, {"kind", "colour"}},
         "/settings/fields",
         Flash{"Saved.", false},
         {{book, "Shelf", {}}}},
    };
    for (const auto& c : cases) {
        // Every row gets a new library, so a field added by one can't clash with the names in the
        // next.
        FieldSite site;
        auto level = site.add(book, "Level", CustomFieldKind::choice, easyHard);
        auto id = std::to_string(level.id);
        // Puts the real id in place of the first "{level}", whose length is 7. With id 1,
        // "/settings/fields?edit={level}" becomes "/settings/fields?edit=1", and text without the
        // mark is returned as it is.
        auto filled = [&](std::string text) {
            if (auto at = text.find("{level}"); at != std::string::npos) text.replace(at, 7, id);
            return text;
        };
        Fields posted;
        for (const auto& [name, value] : c.posted) posted.emplace_back(name, filled(value));
        auto res = site.postFields("/settings/fields/save", posted);
        EXPECT_EQ(res.status, 303) << c.name;
        EXPECT_EQ(res.header("Location"), filled(c.location)) << c.name;
        EXPECT_EQ(site.flash(), c.flash) << c.name;

        auto fields = site.fields();
        // The indexing below relies on this size. As an ASSERT, it ends the whole test at the
        // first row that fails it, not just that row.
        ASSERT_EQ(fields.size(), 1 + c.added.size()) << c.name;
        // The field made first is expected first in the list, with an added one after it. The id
        // shows that an edit changed the stored field and didn't replace it with a new one.
        EXPECT_EQ(fields[0].id, level.id) << c.name;
        EXPECT_EQ(fields[0].entity, c.levelEntity) << c.name;
        EXPECT_EQ(fields[0].name, c.levelName) << c.name;
        // The choices must be unchanged after every row, including the one that tried to save the
        // stored field with none.
        EXPECT_EQ(fields[0].choices, easyHard) << c.name;
        for (size_t i = 0; i < c.added.size(); ++i) {
            const auto& [entity, name, choices] = c.added[i];
            EXPECT_EQ(fields[i + 1].entity, entity) << c.name;
            EXPECT_EQ(fields[i + 1].name, name) << c.name;
            EXPECT_EQ(fields[i + 1].choices, choices) << c.name;
        }
    }
}

TEST(CustomFieldPages, DeletingTakesEveryValueAndIsLoggedForTheAdministrator) {
    FieldSite site;
    auto admin = addAdministrator(site.store());
    // The session is tied to a named administrator, so the log entry has someone to name.
    site.app.sessions.setStaff(site.token, admin);
    auto shelf = site.add(CustomFieldEntity::book, "Shelf", CustomFieldKind::text);
    auto kept = site.add(CustomFieldEntity::book, "Kept", CustomFieldKind::text);
    Book b;
    b.barcode = "B1";
    b.title = "Shelved";
    // The book has a value in both fields, so the test can tell removing one field's values from
    // wiping them all.
    b.custom = {{shelf.id, "Top"}, {kept.id, "Yes"}};
    b = site.store().saveBook(b);

    auto res = site.postFields("/settings/fields/" + std::to_string(shelf.id) + "/delete", {});
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/settings/fields");
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    auto fields = site.fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].id, kept.id);
    // Read from the store again, because the local copy still holds both values.
    EXPECT_EQ(site.store().book(b.id)->custom, (CustomValues{{kept.id, "Yes"}}));
    auto activity = site.store().recentActivity(1);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].action, "Deleted a custom field");
    EXPECT_EQ(activity[0].who, admin.displayName);

    // An id that isn't a number leads home, and the remaining field is untouched.
    EXPECT_EQ(site.postFields("/settings/fields/x/delete", {}).header("Location"), "/");
    EXPECT_EQ(site.fields().size(), 1u);
}

TEST(CustomFieldPages, ASignedInLibrarianIsSentHomeByEveryRoute) {
    FieldSite site;
    addAdministrator(site.store());
    auto librarian = site.store().addStaff("desk", "Desk Person", "correct horse", StaffRole::librarian);
    site.app.sessions.setStaff(site.token, librarian);
    auto shelf = site.add(CustomFieldEntity::book, "Shelf", CustomFieldKind::text);
    auto before = site.fields();
    // Both posts are complete, with the form token and the id of a field that exists, so the
    // librarian's role is what stops them.
    const std::pair<std::string, Fields> posts[] = {
        {"/settings/fields/save", {{"id", "0"}, {"entity", "book"}, {"name", "New"}, {"kind", "text"}}},
        {"/settings/fields/" + std::to_string(shelf.id) + "/delete", {}},
    };
    auto page = site.send("GET", "/settings/fields");
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(page.header("Location"), "/");
    for (const auto& [path, fields] : posts) {
        auto res = site.postFields(path, fields);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.header("Location"), "/") << path;
    }
    // Comparing the whole list catches an added, a deleted or a changed field alike.
    EXPECT_EQ(site.fields(), before);
    // The refusal leaves no message either, so the librarian just lands on the home page.
    EXPECT_EQ(site.flash(), std::nullopt);
}
