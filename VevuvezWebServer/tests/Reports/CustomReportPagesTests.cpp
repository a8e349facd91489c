// The custom report editor and its buttons through the server's real router, and the reading of
// the posted editor back into a definition.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezWebServer/Reports/CustomReportPages.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;

namespace {

// Posts editor forms, both straight to customReportDraft and through the router, and checks the
// definitions, pages, redirects and downloads that come back. For the router tests newForm builds
// the name and value pairs, fields encodes them, ReportSite::press posts them to /reports/custom,
// and the small helpers search the returned HTML as text. A ReportSite starts with one student and
// one overdue loan whose book title is markup, so the same fixture serves the rule checks and the
// escaping checks.
const Date now = Date::now();
constexpr double day = 86400;

std::string enc(const std::string& s) { return percentEncoded(s); }

// Names and values are both encoded, so an "&" or "=" inside a value can't split the body. The
// pairs keep their order, and the separator goes before each pair but the first: {"id", ""} and
// {"order", "desc"} give "id=&order=desc".
std::string fields(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string body;
    for (const auto& [name, value] : pairs) body += (body.empty() ? "" : "&") + enc(name) + "=" + enc(value);
    return body;
}

// Drops what comes before the main element, so a check can't be met by the frame above it. A page
// without one comes back whole.
std::string mainPart(const std::string& page) {
    auto at = page.find("<main>");
    return at == std::string::npos ? page : page.substr(at);
}

// The selected option of a select, or "" when none is marked.
std::string selected(const std::string& page, const std::string& name) {
    auto at = page.find("name=\"" + name + "\"");
    // A missing select gets a marker such as "<no order>", so it can't pass for a select that
    // merely has no option marked.
    if (at == std::string::npos) return "<no " + name + ">";
    // Stopping at the first closing tag keeps the selected option of a later select from being
    // taken for this one's.
    auto end = page.find("</select>", at);
    std::smatch m;
    std::string part = page.substr(at, end - at);
    // The pattern needs value directly followed by selected, as the page writes it. The match
    // points into part, which therefore has to stay a named string until m[1] is copied out.
    if (std::regex_search(part, m, std::regex("<option value=\"([^\"]*)\" selected>"))) return m[1];
    return "";
}

// The search resumes one character after each hit, so overlapping pieces count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The loan is backdated 30 days so that it already matches Status is Overdue, the rule a new
// report starts with. Its title would close an attribute and open an img tag if a page wrote it
// unescaped.
struct ReportSite : PageSite {
    ReportSite() {
        int64_t pat = addStudent(store(), "P1", "Pat", "Reader");
        int64_t book = addBook(store(), "B1", "\"><img src=x onerror=alert(1)>");
        store().checkOut(book, pat, {}, now.adding(-30 * day));  // overdue by now
    }
    // The editor's answer to a post.
    RawResponse press(const std::vector<std::pair<std::string, std::string>>& form) {
        return post("/reports/custom", fields(form));
    }
    // Returns a copy of the stored report. Throwing on a missing name stops the test there,
    // instead of letting it compare against an empty definition.
    CustomReportDefinition saved(const std::string& name) {
        for (auto& d : store().customReports())
            if (d.name == name) return d;
        throw std::runtime_error("no report " + name);
    }
};

// The form of a new definition as the editor writes it, with changes.
std::vector<std::pair<std::string, std::string>> newForm(std::vector<std::pair<std::string, std::string>> extra = {}) {
    // rule0prev equals rule0field here, which tells the server that the field wasn't changed on
    // the page. A test that changes rule0field must change rule0prev with it, or the posted value
    // is reset as for a field just picked.
    std::vector<std::pair<std::string, std::string>> form = {
        {"id", ""},           {"prevSubject", "Loans"},  {"ruleCount", "1"},         {"name", ""},
        {"subject", "Loans"}, {"matchAll", "all"},       {"rule0prev", "Status"},    {"rule0field", "Status"},
        {"rule0test", "is"},  {"rule0value", "Overdue"}, {"sortField", "Out since"}, {"order", "desc"},
    };
    for (auto& [name, value] : extra) {
        // A name already in the form is replaced in place, and a new one such as "action" is
        // appended, so no name is posted twice.
        auto it = std::find_if(form.begin(), form.end(), [&](auto& p) { return p.first == name; });
        if (it != form.end())
            it->second = value;
        else
            form.emplace_back(name, value);
    }
    return form;
}

}  // namespace

TEST(CustomReportDraft, ReadsTheEditorsFormAndAppliesItsButton) {
    AppState app{memoryLibrary()};
    http::Request request;
    // Calls the reader directly with a hand-built Req, so no routing or page drawing is involved.
    // The action is passed on its own and not read from the form.
    auto draft = [&](const Form& form, std::string_view action = "run") {
        Req req{request, {}, form, {}, {}, {}, app, "", "", std::nullopt, false};
        return customReportDraft(req, action);
    };
    using Rules = std::vector<ReportRule>;
    using T = ReportTest;
    // Neither a subject nor any previous field is given, so the rows are read as loan rules with
    // unchanged fields. The third row has no value, which must read as an empty string.
    const Form three = {{"ruleCount", "3"},    {"rule0field", "Student"}, {"rule0test", "contains"},
                        {"rule0value", "Pat"}, {"rule1field", "Form"},    {"rule1test", "is"},
                        {"rule1value", "7B"},  {"rule2field", "Due"},     {"rule2test", "is empty"}};
    struct Case {
        const char* what;
        Form form;
        std::string action;
        Rules rules;
    };
    // Takes the form by value, so three stays as it is for the next case.
    auto with = [](Form form, const Form& more) {
        for (const auto& [k, v] : more) form[k] = v;
        return form;
    };
    const Rules all3 = {{"Student", T::contains, "Pat"}, {"Form", T::equals, "7B"}, {"Due", T::isEmpty, ""}};
    // ruleCount bounds the rows looked at, and a row without a field or with an unknown test is
    // skipped without ending the reading: a count of 9 still gives three rules, and losing
    // rule1field leaves the first and third. Remove buttons count from zero, so "remove1" drops
    // the second rule, while an index that is out of range, negative or not a number changes
    // nothing.
    const Case cases[] = {
        {"as posted", three, "run", all3},
        {"no count", with(three, {{"ruleCount", "0"}}), "run", {}},
        {"negative count", with(three, {{"ruleCount", "-1"}}), "run", {}},
        {"count not a number", with(three, {{"ruleCount", "x"}}), "run", {}},
        {"count beyond the rows", with(three, {{"ruleCount", "9"}}), "run", all3},
        {"a row without its field",
         [&] {
             // Erasing needs a copy of its own, since the helper above can only add or overwrite
             // entries.
             Form f = three;
             f.erase("rule1field");
             return f;
         }(),
         "run",
         {all3[0], all3[2]}},
        {"an unknown test", with(three, {{"rule0test", "is roughly"}}), "run", {all3[1], all3[2]}},
        {"remove the second", three, "remove1", {all3[0], all3[2]}},
        {"remove past the end", three, "remove7", all3},
        {"remove a letter", three, "removex", all3},
        {"remove negative", three, "remove-1", all3},
        {"add a rule", three, "addrule", {all3[0], all3[1], all3[2], {"Student", T::equals, ""}}},
        // A field changed on the page: a test the new field allows stays, else its first; a
        // choice starts on its first value.
        {"field changed, test allowed",
         with(three, {{"rule0prev", "Student"}, {"rule0field", "Book"}}),
         "run",
         {{"Book", T::contains, ""}, all3[1], all3[2]}},
        {"field changed to a choice",
         with(three, {{"rule0prev", "Student"}, {"rule0field", "Status"}}),
         "run",
         {{"Status", T::equals, "Out"}, all3[1], all3[2]}},
        {"field changed to a date",
         with(three, {{"rule0prev", "Student"}, {"rule0field", "Due"}}),
         "run",
         {{"Due", T::on, ""}, all3[1], all3[2]}},
        {"previous empty",
         with(three, {{"rule0prev", ""}, {"rule0field", "Status"}}),
         "run",
         {{"Status", T::contains, "Pat"}, all3[1], all3[2]}},
        // Added on the old subject's first field, then dropped with the fields books lack.
        {"add with a subject change", with(three, {{"subject", "Books"}}), "addrule", {}},
        {"subject change keeps shared fields",
         with(three, {{"subject", "Books"}, {"rule0field", "Author"}, {"rule0prev", "Author"}}),
         "run",
         {{"Author", T::contains, "Pat"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(draft(c.form, c.action).rules, c.rules);
    }

    // Fields books and loans share survive the change of subject.
    auto books = draft({{"ruleCount", "1"}, {"rule0field", "Title"}, {"rule0test", "contains"}, {"subject", "Books"}},
                       "addrule");
    // The check below means something only if books really have this field, so the test stops here
    // if they don't.
    ASSERT_TRUE(CustomReports::field("Title", ReportSubject::books));
    EXPECT_EQ(books.subject, ReportSubject::books);
    // The button first adds a rule on Student, the first loan field; books lack that field, so the
    // change of subject drops it again and only Title is left.
    EXPECT_EQ(books.rules, (Rules{{"Title", T::contains, ""}}));
    EXPECT_TRUE(books.columns.empty());
    // With no sortField posted, sorting falls back to the first field of the new subject, and with
    // no order posted it runs ascending.
    EXPECT_EQ(books.sortField, CustomReports::fields(ReportSubject::books).front().name);
    EXPECT_FALSE(books.descending);

    // Columns by the previous subject's fields, the rest of the form as posted.
    const auto& loanFields = CustomReports::fields(ReportSubject::loans);
    // The unknown subject falls back to the previous one, Students, and the column boxes are
    // numbered by that subject's fields.
    auto d = draft({{"id", "r-1"},
                    {"name", "  Late  "},
                    {"prevSubject", "Students"},
                    {"subject", "nonsense"},
                    {"matchAll", "any"},
                    {"sortField", "Form"},
                    {"order", "desc"},
                    {"col0", "1"},
                    {"col2", "1"},
                    {"col3", "on"}});
    const auto& studentFields = CustomReports::fields(ReportSubject::students);
    EXPECT_EQ(d.id, "r-1");
    EXPECT_EQ(d.name, "Late");  // the value of a field is trimmed; saving trims it again
    EXPECT_EQ(d.subject, ReportSubject::students);
    EXPECT_FALSE(d.matchAll);
    EXPECT_EQ(d.sortField, "Form");
    EXPECT_TRUE(d.descending);
    // Only "1" counts as ticked, so col3 with "on" is left out.
    EXPECT_EQ(d.columns, (std::vector<std::string>{studentFields[0].name, studentFields[2].name}));
    // With an unknown previous subject the draft falls back to loans, a missing matchAll means all
    // rules must match, and a missing id gets a newly made one.
    auto fresh = draft({{"prevSubject", "x"}, {"col1", "1"}});
    EXPECT_EQ(fresh.subject, ReportSubject::loans);
    EXPECT_TRUE(fresh.matchAll);
    EXPECT_EQ(fresh.columns, std::vector<std::string>{loanFields[1].name});
    // The shape is that of a random UUID: the third group starts with 4 and the fourth with 8, 9,
    // A or B, in either letter case.
    EXPECT_TRUE(std::regex_match(
        fresh.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}", std::regex::icase)))
        << fresh.id;
    EXPECT_EQ(fresh.id.size(), CustomReportDefinition::make().id.size());
}

TEST(CustomReportPages, ANewReportIsTheOverdueLoansWithoutDelete) {
    ReportSite site;
    std::string page = mainPart(site.page("/reports/custom"));
    EXPECT_TRUE(has(page, "<h2 style=\"margin-top:0\">New custom report</h2>"));
    EXPECT_EQ(selected(page, "subject"), "Loans");
    EXPECT_EQ(selected(page, "rule0field"), "Status");
    EXPECT_EQ(selected(page, "rule0test"), "is");
    EXPECT_EQ(selected(page, "rule0value"), "Overdue");
    EXPECT_EQ(selected(page, "sortField"), "Out since");
    EXPECT_EQ(selected(page, "order"), "desc");
    EXPECT_TRUE(has(page, "name=\"ruleCount\" value=\"1\""));
    // Nothing is stored under this id yet, so there is nothing to delete.
    EXPECT_FALSE(has(page, "value=\"delete\""));
    // The overdue loan is the result; its title stays text.
    EXPECT_TRUE(has(page, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;")) << page;
    EXPECT_FALSE(has(page, "<img src=x"));
    // Every default column ticked, the others not.
    const auto& fields = CustomReports::fields(ReportSubject::loans);
    // A box is named by its field's position in the subject's list, so the loop index must follow
    // that same order.
    for (size_t i = 0; i < fields.size(); ++i) {
        bool ticked = has(page, "name=\"col" + std::to_string(i) + "\" value=\"1\" checked>");
        EXPECT_EQ(ticked, fields[i].isDefaultColumn) << fields[i].name;
    }
    // An unknown id is a new report too.
    EXPECT_TRUE(has(site.page("/reports/custom?id=nothing"), "New custom report"));
}

TEST(CustomReportPages, TheEditorDrawsEachRuleByItsFieldAndTest) {
    ReportSite site;
    CustomReportDefinition d = CustomReportDefinition::make();
    // The rules go straight to the store, past the form reader, so that combinations the reader
    // would drop, such as an unknown field, reach the page.
    d.rules = {{"Due", ReportTest::isEmpty, ""},
               {"Due", ReportTest::inLast, "7"},
               {"Days overdue", ReportTest::atLeast, "1"},
               {"Student", ReportTest::contains, "x"},
               {"No such field", ReportTest::atLeast, "2"},
               {"Status", ReportTest::equals, "Returned"}};
    // The id holds a space, a slash, an ampersand and a quote, so it needs percent encoding in the
    // address and HTML escaping in the hidden field.
    d.id = "id with/&\"";
    // A second stored report makes sure the page is picked by its id and not by being the only
    // one.
    site.store().saveCustomReport({.id = "other", .name = "Other"});
    d.name = "Spaced";
    site.store().saveCustomReport(d);
    std::string page = mainPart(site.page("/reports/custom?id=" + enc(d.id)));
    EXPECT_TRUE(has(page, "<h2 style=\"margin-top:0\">Spaced</h2>"));
    EXPECT_TRUE(has(page, "value=\"delete\">Delete</button>"));
    EXPECT_TRUE(has(page, "name=\"id\" value=\"id with/&amp;&quot;\""));
    // "Is empty" compares with nothing, so its row must have no value box.
    EXPECT_FALSE(has(page, "name=\"rule0value\""));
    // The placeholder follows the field and not the test: Due asks for a date even with the value
    // 7, Days overdue for a number, and Student for plain text.
    EXPECT_TRUE(has(page,
                    "name=\"rule1value\" value=\"7\" aria-label=\"Value\" autocomplete=\"off\" "
                    "placeholder=\"dd/mm/yyyy\""));
    EXPECT_TRUE(has(page,
                    "name=\"rule2value\" value=\"1\" aria-label=\"Value\" autocomplete=\"off\" "
                    "placeholder=\"Number\""));
    EXPECT_TRUE(has(page,
                    "name=\"rule3value\" value=\"x\" aria-label=\"Value\" autocomplete=\"off\" "
                    "placeholder=\"Value\""));
    // A field the subject lacks shows on its first field.
    EXPECT_EQ(selected(page, "rule4field"), CustomReports::fields(ReportSubject::loans).front().name);
    // The previous field must show the same fallback as the select, or the next post would look
    // like a change of field.
    EXPECT_TRUE(has(page, "name=\"rule4prev\" value=\"" + CustomReports::fields(ReportSubject::loans).front().name));
    EXPECT_EQ(selected(page, "rule5value"), "Returned");
    // A test the field doesn't allow is marked on no option.
    EXPECT_EQ(selected(page, "rule4test"), "");

    // A name of spaces heads the page as a new one, the field keeping them.
    std::string form = mainPart(site.press(newForm({{"name", "   "}})).body);
    EXPECT_TRUE(has(form, "New custom report</h2>"));
}

TEST(CustomReportPages, TheTableStopsAt300RowsAndTheSummaryCountsAll) {
    ReportSite site;
    // With the fixture's own book this makes 450, well past the 300 rows a page shows.
    for (int i = 0; i < 449; ++i) addBook(site.store(), "C" + std::to_string(i), "Copy " + std::to_string(i));
    // No rules at all, so every book is in the result.
    auto page = mainPart(site.press({{"prevSubject", "Books"}, {"subject", "Books"}, {"ruleCount", "0"}}).body);
    // If the page has no table, substr throws and the test fails here.
    auto table = page.substr(page.find("<table>"));
    EXPECT_EQ(count(table, "<tr>"), 301u);  // the headings and 300 rows
    EXPECT_TRUE(has(page, "<b>450 ")) << page.substr(page.find("<table>") - 200, 200);
    EXPECT_FALSE(has(page, "Nothing to show."));

    // The only loan is still out, so no row matches and just the heading row remains.
    auto empty = mainPart(site.press(newForm({{"rule0value", "Returned"}})).body);
    auto emptyTable = empty.substr(empty.find("<table>"));
    EXPECT_EQ(count(emptyTable, "<tr>"), 1u);
    EXPECT_TRUE(has(emptyTable, "</table><p class=\"muted\">Nothing to show.</p>"));

    // A definition that can't run shows why under the form, which stays.
    auto broken = mainPart(
        site
            .press(newForm(
                {{"rule0field", "Due"}, {"rule0prev", "Due"}, {"rule0test", "is on"}, {"rule0value", "someday"}}))
            .body);
    EXPECT_TRUE(has(broken, "<p style=\"color:var(--danger, #d33)\">")) << broken;
    // The form must survive the error, or the user would lose the rules that need correcting.
    EXPECT_TRUE(has(broken, "value=\"save\""));
}

TEST(CustomReportPages, SavingTrimsTheNameAndRefusesAnEmptyOrTakenOne) {
    ReportSite site;
    site.store().saveCustomReport({.id = "a", .name = "Overdue list"});

    // The last name differs from the stored one only in case, which must still count as taken.
    for (const std::string name : {"", "   ", "OVERDUE LIST"}) {
        SCOPED_TRACE(name);
        // The id and the ascending order differ from what a fresh form holds, so finding them in
        // the answer proves that the posted definition was redrawn.
        auto res = site.press(newForm({{"id", "fixed-id"}, {"name", name}, {"action", "save"}, {"order", "asc"}}));
        EXPECT_EQ(res.status, 200);
        auto s = shown(res.body);
        EXPECT_FALSE(s.flash.empty());
        EXPECT_TRUE(has(res.body, "<div class=\"flash error\"")) << s.flash;
        // The working definition stays on the page.
        EXPECT_TRUE(has(res.body, "name=\"id\" value=\"fixed-id\""));
        EXPECT_EQ(selected(res.body, "order"), "asc");
        EXPECT_EQ(site.store().customReports().size(), 1u);
    }

    auto res = site.press(newForm({{"id", "r/1 x"}, {"name", "  Late  "}, {"action", "save"}}));
    EXPECT_EQ(res.status, 303);
    // The id is percent-encoded as one query value: "/" becomes %2F and the space %20.
    EXPECT_EQ(headerValue(res, "Location"), "/reports/custom?id=r%2F1%20x");
    auto late = site.saved("Late");
    EXPECT_EQ(late.id, "r/1 x");
    EXPECT_EQ(late.rules, (std::vector<ReportRule>{{"Status", ReportTest::equals, "Overdue"}}));
    auto page = site.page(headerValue(res, "Location"));
    // The message appears on the page fetched after the redirect, with the trimmed name.
    EXPECT_EQ(shown(page).flash, "Saved “Late”.");
    EXPECT_TRUE(has(page, "value=\"delete\""));

    // The reports page lists it, and Delete takes it away without a message.
    EXPECT_TRUE(has(site.page("/reports"), "<a href=\"/reports/custom?id=r%2F1%20x\">Late</a>"));
    auto gone = site.press(newForm({{"id", "r/1 x"}, {"name", "Late"}, {"action", "delete"}}));
    EXPECT_EQ(gone.status, 303);
    EXPECT_EQ(headerValue(gone, "Location"), "/reports");
    auto reports = site.page("/reports");
    EXPECT_EQ(shown(reports).flash, "");
    EXPECT_FALSE(has(reports, "r%2F1%20x"));
}

TEST(CustomReportPages, CSVAndPrintCarryTheWorkingDefinition) {
    ReportSite site;
    struct Case {
        std::vector<std::pair<std::string, std::string>> form;
        std::string file;
    };
    // An unnamed report takes its subject as file name. In a name, spaces become hyphens while
    // quotes, backslashes and tabs are dropped, so "now", a tab and "tab" join to "nowtab".
    const Case cases[] = {
        {{{"prevSubject", "Students"}, {"subject", "Students"}, {"ruleCount", "0"}, {"action", "csv"}}, "Students.csv"},
        {newForm({{"name", "Late books Year 8"}, {"action", "csv"}}), "Late-books-Year-8.csv"},
        {newForm({{"name", "Say \"hi\"\\ now\ttab"}, {"action", "csv"}}), "Say-hi-nowtab.csv"},
    };
    for (const auto& c : cases) {
        auto res = site.press(c.form);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(headerValue(res, "Content-Type"), "text/csv; charset=utf-8");
        EXPECT_TRUE(has(headerValue(res, "Content-Disposition"), "filename=\"" + c.file + "\"")) << c.file;
    }
    auto csv = site.press(newForm({{"action", "csv"}})).body;
    // CSV is not HTML, so the markup stays as it is; the title's leading quote is doubled inside a
    // quoted cell, which gives three quotes in a row.
    EXPECT_TRUE(has(csv, "\"\"\"><img src=x onerror=alert(1)>\"")) << csv;
    // Exporting works on the posted form alone and must not store it.
    EXPECT_TRUE(site.store().customReports().empty());

    auto printed = site.press(newForm({{"action", "print"}}));
    EXPECT_EQ(printed.status, 200);
    EXPECT_TRUE(has(printed.body, "addEventListener('load'"));
    EXPECT_FALSE(has(printed.body, "class=bar"));
    EXPECT_FALSE(has(printed.body, "<nav"));  // a document of its own, without the staff frame
    EXPECT_FALSE(has(printed.body, "<img src=x"));

    // Rules that can't run must bring the editor back with its message, not a broken file or an
    // empty print.
    for (const char* action : {"csv", "print"}) {
        auto refused = site.press(newForm({{"rule0field", "Due"},
                                           {"rule0prev", "Due"},
                                           {"rule0test", "is on"},
                                           {"rule0value", "someday"},
                                           {"action", action}}));
        EXPECT_EQ(refused.status, 200) << action;
        EXPECT_EQ(shown(refused.body).flash, "Fix the rules first.") << action;
        EXPECT_TRUE(has(refused.body, "color:var(--danger, #d33)"));
    }
}

TEST(CustomReportPages, AHostileNameIsTextEverywhere) {
    ReportSite site;
    const std::string name = "<script>alert(1)</script>";
    // The id is hostile as well, since it ends up inside a link and a hidden field.
    site.store().saveCustomReport({.id = "\"><img src=x onerror=alert(1)>", .name = name});
    auto id = site.store().customReports().front().id;
    // The name is drawn in three places: the list of reports, the editor of a stored report and
    // the editor of a posted one. The whole pages are searched here, frame included.
    std::string pages[] = {site.page("/reports"), site.page("/reports/custom?id=" + enc(id)),
                           site.press(newForm({{"name", name}})).body};
    for (const auto& page : pages) {
        EXPECT_FALSE(has(page, name));
        EXPECT_FALSE(has(page, "<img src=x"));
        EXPECT_TRUE(has(page, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    }
    EXPECT_TRUE(has(pages[0], "/reports/custom?id=%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E"));
}
