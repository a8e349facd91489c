// Custom report definitions (their editing, JSON and storage) and the engine that runs them.

#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Reports/ReportDays.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;
using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;

namespace {

constexpr int64_t N = QueryLibrary::now, D = QueryLibrary::day;
const Date now = Date::fromDatabase(N);
std::string d(int64_t seconds) { return AppFormat::dateText(Date::fromDatabase(seconds)); }

std::string outcome(const std::function<void()>& run) {
    try {
        run();
        return "none";
    } catch (const Error& e) {
        return e.caseName() + ": " + e.description();
    }
}

CustomReportDefinition named(std::string name, ReportSubject subject = ReportSubject::loans) {
    auto def = CustomReportDefinition::make();
    def.name = std::move(name);
    def.setSubject(subject);
    return def;
}

// Three pupils (one who has left, one who never borrowed), four books (one never lent), loans
// due exactly now, a second ago and 36 hours ago, one returned late; fines owed and paid.
struct Shelf : QueryLibrary {
    int64_t ada, bob, cy, owls, eclairs, moths, dusty;
    Shelf() {
        auto pupil = [&](const std::string& id, const std::string& first, const std::string& last,
                         const std::string& year, const std::string& form, std::optional<int64_t> left) {
            int64_t s = addStudent(id, first, last, left);
            db->query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {year, form, s});
            return s;
        };
        ada = pupil("A1", "Ada", "Lovelace", "Year 7", "7B", std::nullopt);
        bob = pupil("B1", "Bob", "Brown", "Year 8", "8C", N - 5 * D);
        cy = pupil("C1", "Cy", "Young", "year 7", "7B", std::nullopt);
        auto book = [&](const std::string& barcode, const std::string& title, const std::string& authors,
                        int64_t addedDaysAgo) {
            return addBook(Book{.barcode = barcode,
                                .isbn = "97800000000" + barcode.substr(3),
                                .title = title,
                                .authors = authors,
                                .publisher = "Puffin",
                                .addedAt = Date::fromDatabase(N - addedDaysAgo * D)});
        };
        owls = book("B001", "Owls", "Ann Owl", 100);
        eclairs = book("B002", "Éclairs", "Zoë Baker", 90);
        moths = book("B003", "Moths", "", 80);
        dusty = book("B004", "Dusty", "", 70);
        lend(owls, ada, N - 10 * D, N);
        lend(eclairs, ada, N - 20 * D, N - 1);
        lend(moths, bob, N - 30 * D, N - 129'600);
        int64_t late = lend(owls, bob, N - 60 * D, N - 46 * D, N - 40 * D);
        db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,6,?,?)",
                  {late, bob, 30, N, "owed"});
        db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,6,?,?)",
                  {lend(moths, ada, N - 90 * D, N - 80 * D, N - 79 * D), ada, 250, N, "owed"});
    }
};

}  // namespace

TEST(CustomReportDefinitions, EditingADraft) {
    auto def = CustomReportDefinition::make();
    EXPECT_EQ(def.id.size(), 36u);
    EXPECT_NE(def.id, CustomReportDefinition::make().id);
    EXPECT_EQ(def.rules, (std::vector<ReportRule>{{"Status", ReportTest::equals, "Overdue"}}));
    EXPECT_EQ(def.shownColumns(), (Strings{"Student", "Form", "Book", "Out since", "Due", "Returned", "Status"}));
    EXPECT_EQ(def.sortingField().name, "Out since");

    // Hiding starts from the defaults; showing puts the name in the subject's order.
    def.setColumn("Form", false);
    EXPECT_EQ(def.columns, (Strings{"Student", "Book", "Out since", "Due", "Returned", "Status"}));
    def.setColumn("Barcode", true);
    EXPECT_EQ(def.columns, (Strings{"Student", "Book", "Barcode", "Out since", "Due", "Returned", "Status"}));
    def.setColumn("Barcode", true);
    EXPECT_EQ(def.columns.size(), 7u);

    def.addRule();
    EXPECT_EQ(def.rules.back(), (ReportRule{"Student", ReportTest::equals, ""}));
    def.rules.back().test = ReportTest::contains;
    def.rules.back().value = "ad";
    auto before = def;
    for (auto [index, field] : {std::pair{int64_t(2), "Status"}, {-1, "Status"}, {1, "Colour"}, {1, "Student"}}) {
        def.setRuleField(index, field);
        EXPECT_EQ(def, before) << index << " " << field;
    }
    def.setRuleField(1, "Status");
    EXPECT_EQ(def.rules[1], (ReportRule{"Status", ReportTest::equals, "Out"}));
    def.setRuleField(1, "Book");  // `equals` is allowed on text, so it stays; the value is reset
    EXPECT_EQ(def.rules[1], (ReportRule{"Book", ReportTest::equals, ""}));

    def.addRule();
    def.rules.back() = {"Due", ReportTest::before, "1/1/2026"};
    auto same = def;
    same.setSubject(ReportSubject::loans);
    EXPECT_EQ(same, def);
    def.setSubject(ReportSubject::books);
    EXPECT_EQ(def.rules, (std::vector<ReportRule>{{"Status", ReportTest::equals, "Overdue"}}));
    EXPECT_TRUE(def.columns.empty());
    EXPECT_EQ(def.sortField, "Title");
    EXPECT_FALSE(def.descending);
    def.sortField = "Nope";
    EXPECT_EQ(def.sortingField().name, "Title");
}

TEST(CustomReportDefinitions, JSONForm) {
    auto def = named("Late <things>");
    def.matchAll = false;
    def.rules.push_back({"Out since", ReportTest::inLast, "7"});
    def.columns = {"Student"};
    auto j = def.toJson();
    EXPECT_EQ(j["subject"], "Loans");
    EXPECT_EQ(j["rules"][1]["test"], "is in the last (days)");
    EXPECT_EQ(CustomReportDefinition::fromJson(Json::parse(j.dump())), def);
    auto missing = j;
    missing.erase("descending");
    EXPECT_THROW(CustomReportDefinition::fromJson(missing), DecodingError);
    auto badTest = j;
    badTest["rules"][0]["test"] = "equals";
    EXPECT_THROW(CustomReportDefinition::fromJson(badTest), DecodingError);
    auto badSubject = j;
    badSubject["subject"] = "loans";
    EXPECT_THROW(CustomReportDefinition::fromJson(badSubject), DecodingError);
}

TEST(CustomReportStorage, SavingNamesAndPlaces) {
    QueryLibrary lib;
    auto& s = *lib.store;
    EXPECT_TRUE(s.customReports().empty());
    auto first = named("  Overdue\n");
    s.saveCustomReport(first);
    auto second = named("Books", ReportSubject::books);
    s.saveCustomReport(second);
    ASSERT_EQ(s.customReports().size(), 2u);
    EXPECT_EQ(s.customReports()[0].name, "Overdue");

    auto clash = named("OVERDUE");
    EXPECT_EQ(outcome([&] { s.saveCustomReport(clash); }),
              "duplicateReportName: Another custom report is already called \u201cOverdue\u201d.");
    EXPECT_EQ(outcome([&] { s.saveCustomReport(named(" \n\t")); }), "missingField: Name is required.");
    // The same definition again, renamed in its case only, stays first.
    first.name = "OVERDUE";
    s.saveCustomReport(first);
    EXPECT_EQ(s.customReports()[0].name, "OVERDUE");
    EXPECT_EQ(s.customReports()[1].id, second.id);

    s.deleteCustomReport("no such id");
    EXPECT_EQ(s.customReports().size(), 2u);
    s.deleteCustomReport(first.id);
    EXPECT_EQ(s.customReports(), std::vector<CustomReportDefinition>{second});
}

// One entry that doesn't read leaves the others listed, and saving keeps it as it was stored.
TEST(CustomReportStorage, AnUnreadableEntryIsPassedOverAndKept) {
    QueryLibrary lib;
    auto& s = *lib.store;
    auto good = named("Good");
    auto noDescending = named("Broken").toJson();
    noDescending.erase("descending");
    auto badTest = named("Odd").toJson();
    badTest["rules"][0]["test"] = "is like";
    Json stored = Json::array({good.toJson(), noDescending, badTest});
    s.setSetting("customReports", stored.dump());
    EXPECT_EQ(s.customReports(), std::vector<CustomReportDefinition>{good});

    auto added = named("Added");
    s.saveCustomReport(added);
    EXPECT_EQ(s.customReports(), (std::vector<CustomReportDefinition>{good, added}));
    auto kept = Json::parse(*s.setting("customReports"));
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[2], noDescending);
    EXPECT_EQ(kept[3], badTest);
    // Deleting by id takes an unreadable entry that names it too.
    s.deleteCustomReport(badTest["id"].get<std::string>());
    EXPECT_EQ(Json::parse(*s.setting("customReports")).size(), 3u);

    // A value that isn't a list at all is set aside before the first save replaces it.
    s.setSetting("customReports", "{not json");
    EXPECT_TRUE(s.customReports().empty());
    s.saveCustomReport(good);
    EXPECT_EQ(s.customReports(), std::vector<CustomReportDefinition>{good});
    EXPECT_EQ(s.setting("customReportsUnreadable"), "{not json");
}

// The list is read inside the write transaction: another writer can't slip in between.
TEST(CustomReportStorage, SavingReadsAndWritesInOneWriteTransaction) {
    StatementTrace trace;
    QueryLibrary lib;
    SQLiteDatabase other(lib.path, QueryLibrary::fileKey);
    std::string otherWriter = "not tried";
    trace.clear();
    trace.onStatement = [&](const std::string& sql) {
        if (sql.find("FROM settings WHERE key") == std::string::npos || otherWriter != "not tried") return;
        other.execute("PRAGMA busy_timeout = 0");
        try {
            other.execute("BEGIN IMMEDIATE");
            other.execute("ROLLBACK");
            otherWriter = "got in";
        } catch (const SQLiteError& e) {
            otherWriter = "kept out";
        }
    };
    lib.store->saveCustomReport(named("One"));
    EXPECT_EQ(otherWriter, "kept out");
    auto statements = trace.statements();
    ASSERT_GE(statements.size(), 4u);
    EXPECT_EQ(statements.front(), "BEGIN IMMEDIATE");
    EXPECT_EQ(statements.back(), "COMMIT");
    trace.onStatement = nullptr;
    otherWriter = "not tried";
    lib.store->deleteCustomReport("x");
    EXPECT_EQ(trace.statements().back(), "COMMIT");
}

TEST(CustomReportEngine, SubjectsFieldsTestsAndOrder) {
    Shelf lib;
    auto& s = *lib.store;
    lib.store->updateSettings([](LibrarySettings& st) { st.currencySymbol = "£"; });
    struct Case {
        CustomReportDefinition def;
        std::string subtitle;
        Strings columns;
        Rows rows;
        std::string summary;
    };
    auto def = [](ReportSubject subject, std::vector<ReportRule> rules, Strings columns, std::string sortField = "",
                  bool descending = false, bool matchAll = true) {
        return CustomReportDefinition{.id = "x",
                                      .subject = subject,
                                      .matchAll = matchAll,
                                      .rules = std::move(rules),
                                      .columns = std::move(columns),
                                      .sortField = std::move(sortField),
                                      .descending = descending};
    };
    using enum ReportSubject;
    using enum ReportTest;
    auto draft = CustomReportDefinition::make();
    const Case cases[] = {
        // The new draft: out and past due (due exactly now is not), the latest loan first.
        {draft,
         "Status is Overdue",
         {"Student", "Form", "Book", "Out since", "Due", "Returned", "Status"},
         {{"Ada Lovelace", "7B", "Éclairs", d(N - 20 * D), d(N - 1), "", "Overdue"},
          {"Bob Brown", "8C", "Moths", d(N - 30 * D), d(N - 129'600), "", "Overdue"}},
         "2 loans"},
        {def(loans, {{"Days overdue", atLeast, "1"}}, {"Book", "Days overdue", "Status", "Colour"}, "Days overdue",
             true),
         "Days overdue is at least 1",
         {"Book", "Days overdue", "Status"},
         {{"Moths", "2", "Overdue"}, {"Éclairs", "1", "Overdue"}},
         "2 loans"},
        // Loans still out first when ordered by their return, in the order the query gave them.
        {def(loans, {}, {"Book", "Returned", "Status", "Days overdue"}, "Returned"),
         "No rules: everything",
         {"Book", "Returned", "Status", "Days overdue"},
         {{"Owls", "", "Out", "0"},
          {"Éclairs", "", "Overdue", "1"},
          {"Moths", "", "Overdue", "2"},
          {"Moths", d(N - 79 * D), "Returned", "0"},
          {"Owls", d(N - 40 * D), "Returned", "0"}},
         "5 loans"},
        {def(loans, {{"Returned", isNotEmpty, "ignored"}, {"Student", startsWith, " BO"}}, {"Student", "Book"}),
         "Returned is not empty and Student starts with  BO",
         {"Student", "Book"},
         {{"Bob Brown", "Owls"}},
         "1 loan"},
        {def(loans, {{"Out since", inLast, "15"}}, {"Book"}),
         "Out since is in the last (days) 15",
         {"Book"},
         {{"Owls"}},
         "1 loan"},
        {def(loans, {{"Out since", notInLast, "15"}, {"Year", equals, "YEAR 8"}}, {"Book", "Student ID"}, "Book"),
         "Out since is not in the last (days) 15 and Year is YEAR 8",
         {"Book", "Student ID"},
         {{"Moths", "B1"}, {"Owls", "B1"}},
         "2 loans"},
        // Diacritics and case aside for "contains"; the default columns and order of books.
        {def(books, {{"Title", contains, "ECLAIR"}}, {}),
         "Title contains ECLAIR",
         {"Title", "Author", "Barcode", "Added", "Status", "Times borrowed", "Last borrowed"},
         {{"Éclairs", "Zoë Baker", "B002", d(N - 90 * D), "On loan", "1", d(N - 20 * D)}},
         "1 book"},
        {def(books, {{"Status", notEquals, "On loan"}, {"Author", notContains, "zoe"}},
             {"Title", "Status", "Borrowed by", "Last borrowed"}),
         "Status is not On loan and Author doesn't contain zoe",
         {"Title", "Status", "Borrowed by", "Last borrowed"},
         {{"Dusty", "On the shelf", "", ""}},
         "1 book"},
        {def(books, {{"Times borrowed", moreThan, "1.5"}, {"ISBN", isNotEmpty, ""}},
             {"Title", "Borrowed by", "ISBN", "Publisher"}),
         "Times borrowed is more than 1.5 and ISBN is not empty",
         {"Title", "Borrowed by", "ISBN", "Publisher"},
         {{"Moths", "Bob Brown", "978000000003", "Puffin"}, {"Owls", "Ada Lovelace", "978000000001", "Puffin"}},
         "2 books"},
        {def(students, {{"Fines owed", atLeast, "£2.50"}}, {"Name", "Fines owed"}),
         "Fines owed is at least £2.50",
         {"Name", "Fines owed"},
         {{"Ada Lovelace", "£2.50"}},
         "1 student"},
        // Either rule; leavers are listed; ordered by the first field when none is named.
        {def(students, {{"Left school", equals, "Yes"}, {"Books out", moreThan, "1"}},
             {"Name", "Books out", "Overdue books", "Left school"}, "", false, false),
         "Left school is Yes or Books out is more than 1",
         {"Name", "Books out", "Overdue books", "Left school"},
         {{"Ada Lovelace", "2", "1", "No"}, {"Bob Brown", "1", "1", "Yes"}},
         "2 students"},
        {def(students, {}, {"Name", "Fines owed", "Times borrowed"}, "Fines owed", true),
         "No rules: everything",
         {"Name", "Fines owed", "Times borrowed"},
         {{"Ada Lovelace", "£2.50", "3"}, {"Bob Brown", "£0.30", "2"}, {"Cy Young", "£0.00", "0"}},
         "3 students"},
        // Never borrowed: empty, and no date test matches it.
        {def(students, {{"Last borrowed", isEmpty, ""}}, {"Name", "Last borrowed", "Year", "Form", "Student ID"}),
         "Last borrowed is empty",
         {"Name", "Last borrowed", "Year", "Form", "Student ID"},
         {{"Cy Young", "", "year 7", "7B", "C1"}},
         "1 student"},
        {def(students, {{"Last borrowed", before, "01/01/2099"}, {"Year", equals, "Year 7"}}, {"Name"}, "Name", true),
         "Last borrowed is before 01/01/2099 and Year is Year 7",
         {"Name"},
         {{"Ada Lovelace"}},
         "1 student"},
        // An unknown sort field orders by the first field, in the direction asked for.
        {def(students, {}, {"Student ID"}, "Shoe size", true),
         "No rules: everything",
         {"Student ID"},
         {{"C1"}, {"B1"}, {"A1"}},
         "3 students"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def.toJson().dump());
        auto report = s.customReport(c.def, now);
        EXPECT_EQ(report.title, c.def.name.empty() ? std::string(rawValue(c.def.subject)) : c.def.name);
        EXPECT_EQ(report.subtitle, c.subtitle);
        EXPECT_EQ(report.columns, c.columns);
        EXPECT_EQ(report.rows, c.rows);
        EXPECT_EQ(report.summary, c.summary);
        EXPECT_EQ(report.generatedAt, now);
    }
    auto titled = draft;
    titled.name = "Late books";
    EXPECT_EQ(s.customReport(titled, now).title, "Late books");
}

TEST(CustomReportEngine, RuleProblemsAndColumns) {
    Shelf lib;
    auto& s = *lib.store;
    auto run = [&](ReportSubject subject, ReportRule rule, Strings columns = {}) {
        CustomReportDefinition def{.id = "x", .subject = subject, .rules = {std::move(rule)}, .columns = columns};
        return outcome([&] { s.customReport(def, now); });
    };
    using enum ReportSubject;
    using enum ReportTest;
    struct Case {
        ReportSubject subject;
        ReportRule rule;
        std::string outcome;
    };
    const std::string rule = "invalidReportRule: ";
    const Case cases[] = {
        {loans, {"Colour", equals, "red"}, rule + "“Colour” isn't something this report can be filtered by."},
        {books, {"Due", equals, ""}, rule + "“Due” isn't something this report can be filtered by."},
        {loans, {"Due", contains, "1"}, rule + "“Due” can't be tested with “contains”."},
        {students, {"Books out", isEmpty, ""}, rule + "“Books out” can't be tested with “is empty”."},
        {loans, {"Days overdue", equals, "two"}, rule + "Days overdue needs a number."},
        {loans, {"Days overdue", equals, " 1e3 "}, "none"},
        {students, {"Fines owed", atMost, "2.555"}, rule + "Fines owed needs an amount like 2.50."},
        {loans, {"Out since", inLast, "-1"}, rule + "Out since needs a number of days."},
        {loans, {"Out since", inLast, "1.5"}, rule + "Out since needs a number of days."},
        {loans, {"Out since", on, "tomorrow"}, rule + "Type dates like 25/12/2026."},
        {loans, {"Out since", isEmpty, "tomorrow"}, "none"},
        {loans, {"Status", equals, "overdue"}, rule + "Status needs one of: Out, Overdue, Returned."},
        {students, {"Left school", notEquals, "No"}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.subject, c.rule), c.outcome) << c.rule.field << " " << c.rule.value;
    EXPECT_EQ(run(loans, {"Status", equals, "Out"}, {"Title", "ISBN"}),
              "missingField: at least one column is required.");
    EXPECT_EQ(run(loans, {"Status", equals, "Out"}, {"Title", "Book"}), "none");

    // Through the API, with the same words.
    auto unknown = CustomReportDefinition::make();
    unknown.rules = {{"Colour", ReportTest::equals, "red"}};
    auto reply = LibraryAPI::handle("customReport", Json{{"report", unknown.toJson()}}.dump(), s, std::nullopt);
    EXPECT_EQ(reply.status, 409);
    EXPECT_NE(reply.body.find("“Colour” isn't something this report can be filtered by."), std::string::npos)
        << reply.body;
    auto backend =
        std::make_shared<InProcessBackend>(std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), &s));
    LibraryStore remote(backend);
    EXPECT_EQ(outcome([&] { remote.customReport(unknown); }),
              rule + "“Colour” isn't something this report can be filtered by.");
    auto fine = remote.customReport(CustomReportDefinition::make());
    EXPECT_EQ(fine, s.customReport(CustomReportDefinition::make(), fine.generatedAt));
    auto saved = named("Saved remotely");
    remote.saveCustomReport(saved);
    EXPECT_EQ(remote.customReports(), std::vector<CustomReportDefinition>{saved});
    remote.deleteCustomReport(saved.id);
    EXPECT_TRUE(s.customReports().empty());
}

TEST(CustomReportEngine, DatesOnBeforeAfterAndTheLastDays) {
    using enum ReportTest;
    const auto& due = *CustomReports::field("Due", ReportSubject::loans);
    Date christmas = *localMidnight("2026-12-25");
    struct Case {
        ReportTest test;
        std::string value;
        std::optional<Date> cell;
        bool holds;
    };
    const Date at = christmas.adding(12 * 3600);  // "now" for the last-days tests
    const Case cases[] = {
        {after, "25/12/2026", christmas.adding(86'400), true},
        {after, "25/12/2026", christmas.adding(86'399), false},
        {before, "25/12/2026", christmas.adding(-1), true},
        {before, "25/12/2026", christmas, false},
        {on, "25/12/2026", christmas, true},
        {on, "25 Dec 2026", christmas.adding(86'399), true},
        {on, "25/12/2026", christmas.adding(86'400), false},
        {on, "25/12/2026", std::nullopt, false},
        {inLast, "7", at.adding(-7 * 86'400), true},
        {inLast, "7", at.adding(-7 * 86'400 - 1), false},
        {inLast, "7", at.adding(1), false},
        {notInLast, "7", at.adding(1), true},
        {inLast, "0", at, true},
        {inLast, "0", at.adding(-1), false},
        {isEmpty, "", std::nullopt, true},
        {isNotEmpty, "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        CustomReports::Row row{{"Due", CustomReports::Cell::date(c.cell)}};
        EXPECT_EQ(CustomReports::matches({"Due", c.test, c.value}, due, row, at), c.holds)
            << rawValue(c.test) << " " << c.value << " " << (c.cell ? c.cell->secondsSince(christmas) : -1);
    }
    // A cell of another kind, and a missing one, make the rule false.
    CustomReports::Row wrong{{"Due", CustomReports::Cell::text("25/12/2026")}};
    EXPECT_FALSE(CustomReports::matches({"Due", isEmpty, ""}, due, wrong, at));
    EXPECT_FALSE(CustomReports::matches({"Due", isNotEmpty, ""}, due, {}, at));
}

// Definitions full of SQL in every text they hold: none of it reaches a statement's text (a page
// binds the rules' values), and the library is whole afterwards.
TEST(CustomReportEngine, NothingOfADefinitionReachesSQL) {
    StatementTrace trace;
    Shelf lib;
    const std::string attack = "x'); DROP TABLE loans; --";
    trace.clear();
    for (auto subject : {ReportSubject::loans, ReportSubject::books, ReportSubject::students}) {
        const auto& fields = CustomReports::fields(subject);
        CustomReportDefinition def{.id = attack, .name = attack, .subject = subject, .matchAll = false};
        for (const auto& f : fields) {
            auto test = f.kind.tests().front();
            std::string value = f.kind.kind == ReportFieldKind::Kind::text ? attack + f.name : "";
            if (f.kind.isChoice()) value = f.kind.choices.front();
            if (f.kind.kind == ReportFieldKind::Kind::number || f.kind.kind == ReportFieldKind::Kind::money)
                value = "1";
            if (f.kind.kind == ReportFieldKind::Kind::date) test = ReportTest::isEmpty, value = attack;
            def.rules.push_back({f.name, test, value});
            def.columns.push_back(f.name);
        }
        def.columns.push_back(attack);
        def.sortField = attack;
        auto report = lib.store->customReport(def, now);
        EXPECT_EQ(lib.store->customReportPage(def, 0, 2, now).allRows, int64_t(report.rows.size()));
        EXPECT_EQ(report.columns.size(), fields.size());
        EXPECT_EQ(report.title, attack);
        // A rule field of SQL is refused by the rule check, before anything is read.
        auto hostileField = def;
        hostileField.rules.push_back({attack, ReportTest::equals, attack});
        EXPECT_THROW(lib.store->customReport(hostileField, now), LibraryError);
    }
    for (const auto& sql : trace.statements()) {
        EXPECT_EQ(sql.find("DROP"), std::string::npos) << sql;
        EXPECT_EQ(sql.find(attack), std::string::npos) << sql;
    }
    EXPECT_EQ(lib.count("loans"), 5);
}

namespace {

// Every test of every field with values that match some rows and not others, and the edges
// between them: case and accents, a day's first second, the last days' ends.
std::vector<ReportRule> everyRule(ReportSubject subject, int64_t midnight) {
    using enum ReportTest;
    using Kind = ReportFieldKind::Kind;
    const std::string today = AppFormat::dateText(now);
    std::vector<ReportRule> rules;
    for (const auto& f : CustomReports::fields(subject))
        for (ReportTest test : f.kind.tests()) {
            std::vector<std::string> values;
            switch (f.kind.kind) {
                case Kind::text:
                    values = {"o", "ECLA", "year 7", "ada lovelace", "STRASSE", "", "  Owls\t"};
                    break;
                case Kind::number:
                    values = {"0", "1", "2.5"};
                    break;
                case Kind::money:
                    values = {"0", "0.30", "2.50"};
                    break;
                case Kind::date:
                    if (test == inLast || test == notInLast)
                        values = {"0", "7", "40"};
                    else
                        values = {today, d(N - 3 * D), d(N - 20 * D), d(N - 60 * D), d(midnight)};
                    break;
                case Kind::choice:
                    values = f.kind.choices;
                    break;
            }
            if (!CustomReports::needsValue(test)) values = {""};
            for (const auto& value : values) rules.push_back({f.name, test, value});
        }
    return rules;
}

}  // namespace

// The page counted and read in SQL is the whole report's slice from its offset, and its count the
// whole report's, for every rule of every report kind, both ways of joining rules, and every order.
TEST(CustomReportEngine, APageIsTheWholeReportCutShort) {
    using enum ReportTest;
    StatementTrace trace;
    Shelf lib;
    // Ties on every order: loans out at the same moment, returned together, open and overdue alike.
    lib.lend(lib.dusty, lib.cy, N - 10 * D, N - 2 * D);
    for (int i = 0; i < 3; ++i) lib.lend(lib.owls, lib.cy, N - 60 * D, N - 50 * D, N - 40 * D);
    lib.lend(lib.eclairs, lib.bob, N - 20 * D, N - 10 * D, N - 7 * D);
    // Given back exactly as a day begins: on the edge of "after" the day before and "before" that day.
    const int64_t midnight = CustomReports::parseDate(d(N - 3 * D))->adding(86'400).databaseValue();
    lib.lend(lib.moths, lib.cy, N - 9 * D, N - 4 * D, midnight);
    // Text the fold matches and plain lowercasing doesn't, titles equal but for case, a pupil whose
    // name has no last part, and a book added as a day begins.
    const int64_t strasse = lib.addBook(Book{.barcode = "B005",
                                             .title = "Straße",
                                             .authors = "owls",
                                             .publisher = "",
                                             .addedAt = Date::fromDatabase(midnight)});
    const int64_t owlsAgain =
        lib.addBook(Book{.barcode = "B006", .title = "OWLS", .authors = "Ann Owl", .addedAt = Date::fromDatabase(N)});
    const int64_t dee = lib.addStudent("D1", "Dee", "", std::nullopt);
    lib.lend(strasse, dee, N - 3 * D, N + 4 * D);
    // Out since a day's last second, and 30 hours overdue: two days, not one.
    lib.lend(owlsAgain, lib.ada, midnight - 1, N - 30 * 3600);
    // A third copy of the same title, lent and given back only: on the shelf, though it has loans,
    // and tied on its title with two copies out.
    const int64_t owlsBack =
        lib.addBook(Book{.barcode = "B007", .title = "owls", .addedAt = Date::fromDatabase(N - 5 * D)});
    lib.lend(owlsBack, dee, N - 8 * D, N - 1 * D, N - 2 * D);

    for (auto subject : {ReportSubject::loans, ReportSubject::books, ReportSubject::students}) {
        const auto& fields = CustomReports::fields(subject);
        struct Case {
            std::vector<ReportRule> rules;
            bool matchAll = true;
            std::string sortField;
            bool descending = false;
        };
        std::vector<Case> cases;
        const auto rules = everyRule(subject, midnight);
        for (const auto& rule : rules) cases.push_back({{rule}});
        for (const auto& f : fields)
            for (bool descending : {false, true}) cases.push_back({{}, true, f.name, descending});
        // Two rules, both and either, over fields of different kinds.
        for (size_t i = 0; i + 7 < rules.size(); i += 7)
            for (bool all : {true, false})
                cases.push_back({{rules[i], rules[rules.size() - 1 - i]}, all, fields[i % fields.size()].name, !all});

        for (const auto& c : cases) {
            auto def = named("Paged", subject);
            def.rules = c.rules;
            def.matchAll = c.matchAll;
            def.sortField = c.sortField;
            def.descending = c.descending;
            def.columns.clear();
            for (const auto& f : fields) def.columns.push_back(f.name);
            const auto whole = lib.store->customReport(def, now);
            for (auto [offset, limit] :
                 {std::pair<int64_t, int64_t>{0, 0}, {0, 1}, {0, 100}, {1, 3}, {4, 2}, {50, 5}}) {
                std::string rule;
                for (const auto& r : c.rules) rule += CustomReports::ruleText(r, fields) + (c.matchAll ? " & " : " | ");
                SCOPED_TRACE(std::string(rawValue(subject)) + ": " + rule + " by " + c.sortField +
                             (c.descending ? " desc" : "") + " from " + std::to_string(offset) + " limit " +
                             std::to_string(limit));
                trace.clear();
                auto page = lib.store->customReportPage(def, offset, limit, now);
                auto expected = whole;
                expected.rows.clear();
                for (int64_t i = offset; i < std::min<int64_t>(offset + limit, int64_t(whole.rows.size())); ++i)
                    expected.rows.push_back(whole.rows[size_t(i)]);
                expected.firstRow = offset;
                expected.allRows = int64_t(whole.rows.size());
                EXPECT_EQ(page.rows, expected.rows);
                EXPECT_EQ(page.allRows, expected.allRows);
                EXPECT_EQ(page, expected);
                // Counted and paged by the statements, not by reading the whole report.
                auto statements = trace.statements();
                EXPECT_TRUE(std::any_of(statements.begin(), statements.end(), [](const std::string& sql) {
                    return sql.find("count(*)") != std::string::npos;
                }));
                EXPECT_TRUE(std::all_of(statements.begin(), statements.end(), [](const std::string& sql) {
                    return sql.find("FROM") == std::string::npos || sql.find("count(*)") != std::string::npos ||
                           sql.find("LIMIT") != std::string::npos || sql.find("settings") != std::string::npos;
                })) << ::testing::PrintToString(statements);
            }
        }
    }
}

// A desk on a server asks for the page and gets it made there: the same rows as the library's own.
TEST(CustomReportEngine, APageOverAServerIsMadeThere) {
    Shelf lib;
    auto backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), lib.store.get()));
    LibraryStore remote(backend);
    auto def = named("Everything");
    def.rules.clear();
    auto page = remote.customReportPage(def, 1, 2);
    EXPECT_EQ(page, lib.store->customReportPage(def, 1, 2, page.generatedAt));
    EXPECT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.firstRow, 1);
    EXPECT_EQ(page.allRows, 5);
    // A negative place or length is the first rows, or none.
    EXPECT_EQ(remote.customReportPage(def, -3, 1).firstRow, 0);
    EXPECT_TRUE(remote.customReportPage(def, 0, -1).rows.empty());
}

// The books out now by title, a page at a time: the rows, order and figures of the plain statement
// that works out every open copy's loans before its LIMIT (ties in title broken by the copy), and
// the open loans found through their own index, so that a page reads no more pages of the file for
// a longer history of copies it doesn't show.
TEST(CustomReportEngine, BooksOnLoanArePagedFromTheOpenLoansAlone) {
    StatementTrace trace;
    QueryLibrary lib;
    const int64_t ada = lib.addStudent("A1", "Ada", "Lovelace"), bob = lib.addStudent("B1", "Bob", "");
    std::vector<int64_t> copies;
    for (const char* title : {"Owls", "owls", "Moths", "OWLS", "Éclairs", "moths", "Owls", "Zebras"})
        copies.push_back(lib.addBook("C" + std::to_string(copies.size() + 1), title));
    // Copy i lent i times before and given back; all but Moths and Zebras out now, to each pupil in turn.
    for (size_t i = 0; i < copies.size(); ++i)
        for (size_t n = 0; n < i; ++n)
            lib.lend(copies[i], n % 2 ? ada : bob, N - int64_t(40 + 5 * n + i) * D, N - int64_t(30 + 5 * n) * D,
                     N - int64_t(31 + 5 * n) * D);
    for (size_t i : {0, 1, 3, 4, 5, 6}) lib.lend(copies[i], i % 2 ? ada : bob, N - int64_t(i + 1) * D, N + 7 * D);

    auto def = named("Books on loan", ReportSubject::books);
    def.rules = {{"Status", ReportTest::equals, "On loan"}};
    def.columns = {"Title", "Barcode", "Borrowed by", "Times borrowed", "Last borrowed"};
    const std::string plain =
        "SELECT books.title, books.barcode, (SELECT TRIM(s.first_name || ' ' || s.last_name) FROM loans l JOIN "
        "students s ON s.id = l.student_id WHERE l.book_id = books.id AND l.returned_at IS NULL), (SELECT COUNT(*) "
        "FROM loans WHERE loans.book_id = books.id), (SELECT MAX(loaned_at) FROM loans WHERE loans.book_id = "
        "books.id) FROM books WHERE books.id IN (SELECT book_id FROM loans WHERE returned_at IS NULL) "
        "ORDER BY vv_lowercased(books.title), books.id LIMIT ? OFFSET ?";
    auto expected = [&](int64_t offset, int64_t limit) {
        Rows rows;
        lib.db->forEachRow(plain, {limit, offset}, [&](const SQLiteDatabase::RowView& r) {
            rows.push_back({r.text(0), r.text(1), r.text(2), std::to_string(r.int_(3)), d(r.int_(4))});
        });
        return rows;
    };
    ASSERT_EQ(expected(0, 2),
              (Rows{{"moths", "C6", "Ada Lovelace", "6", d(N - 6 * D)}, {"Owls", "C1", "Bob", "1", d(N - 1 * D)}}));
    for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 100}, {0, 2}, {2, 2}, {3, 3}, {5, 1}, {6, 4}}) {
        SCOPED_TRACE(std::to_string(offset) + " limit " + std::to_string(limit));
        const Report page = lib.store->customReportPage(def, offset, limit, now);
        EXPECT_EQ(page.rows, expected(offset, limit));
        EXPECT_EQ(page.allRows, 6);
    }

    // Pages of the file read for the first page, before and after a long history of a copy on the
    // shelf: the open loans' list walks none of it. The shown copies' look-ups go a level deeper in
    // the larger file (about 15 pages more); walking the copies' index over the history reads 170.
    auto pagesRead = [&] {
        int hits = 0, misses = 0, highest = 0;
        sqlite3_db_status(trace.connection(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 1);
        sqlite3_db_status(trace.connection(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 1);
        (void)lib.store->customReportPage(def, 0, 2, now);
        sqlite3_db_status(trace.connection(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 1);
        sqlite3_db_status(trace.connection(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 1);
        return hits + misses;
    };
    (void)pagesRead();
    const int before = pagesRead();
    lib.db->transaction([&] {
        for (int n = 0; n < 20'000; ++n)
            lib.lend(copies[7], n % 2 ? ada : bob, N - 900 * D + n, N - 890 * D, N - 891 * D);
    });
    (void)pagesRead();
    EXPECT_LT(pagesRead() - before, 40);
    EXPECT_EQ(lib.store->customReportPage(def, 0, 100, now).rows, expected(0, 100));
}
