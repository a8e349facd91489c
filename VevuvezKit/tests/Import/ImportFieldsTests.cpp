/*
 * Pins down how a sheet's columns are tied to book and student fields and what the blank templates
 * look like. Headers go through guessMapping, while suggestedMapping also handles sheets without a
 * header row by looking at the cells themselves. Results come back as one field per column, with
 * "skip" for a column that is left out, so the tests boil a mapping down to its ids and compare
 * those with plain strings. Nothing here opens a library: custom fields are built in memory with
 * made-up ids and handed in.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Import/ImportFields.hpp"

using namespace vevuvez;

namespace {

std::vector<std::string> ids(const std::vector<ImportField>& mapping) {
    std::vector<std::string> out;
    for (const auto& field : mapping) out.push_back(field.id);
    return out;
}

CustomField custom(int64_t id, CustomFieldEntity entity, const std::string& name) {
    return CustomField{.id = id, .entity = entity, .name = name};
}

}  // namespace

TEST(ImportFields, HeadersFindTheirFieldsByTitleOrAliasEachFieldOnce) {
    const std::vector<CustomField> customs = {custom(7, CustomFieldEntity::book, "notes"),
                                              custom(8, CustomFieldEntity::book, "Shelf"),
                                              custom(9, CustomFieldEntity::student, "House")};
    struct Case {
        const char* what;
        ImportTarget target;
        std::vector<std::string> headers;
        std::vector<std::string> expected;
    };
    // Headers are served from left to right and a field goes to the first that asks for it:
    // "Barcode" takes student.admissionNumber, so "Student ID" after it gets "skip". The target
    // decides what a word means: "Name" is student.fullName in one file and book.title in the
    // other.
    const Case cases[] = {
        {"a school's students file",
         ImportTarget::students,
         {"ID", "Surname", "Forename", "Class", "Year"},
         {"student.admissionNumber", "student.lastName", "student.firstName", "student.form", "student.yearGroup"}},
        {"a name alone",
         ImportTarget::students,
         {"Name", "E-mail address", "House"},
         {"student.fullName", "student.email", "custom.9"}},
        {"a barcode in a students file",
         ImportTarget::students,
         {"Barcode", "Student ID"},
         {"student.admissionNumber", "skip"}},
        {"two columns headed Title",
         ImportTarget::books,
         {"Title", "Title", "Reading age"},
         {"book.title", "skip", "book.readingLevel"}},
        {"own fields beside standard ones",
         ImportTarget::books,
         {"Notes", "notes (own field)", "SHELF", "#", ""},
         {"book.notes", "custom.7", "custom.8", "skip", "skip"}},
        {"title words and aliases",
         ImportTarget::books,
         {"Author(s)", "ISBN-13", "Accession No.", "Name", "No. of pages"},
         {"book.authors", "book.isbn", "book.barcode", "book.title", "skip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(Importer::guessMapping(c.headers, c.target, customs)), c.expected);
    }
    // The picker's list for books starts with the entry for not importing and ends with the custom
    // book fields. Field 9 belongs to students, so 7 and 8 are the last two. Field 7 is called
    // "notes" like a standard field, hence the "(own field)" after it; "Shelf" clashes with
    // nothing and stays bare.
    auto fields = Importer::fields(ImportTarget::books, customs);
    EXPECT_EQ(fields.front(), ImportField::dontImport());
    EXPECT_EQ(fields[fields.size() - 2], (ImportField{"custom.7", "notes (own field)"}));
    EXPECT_EQ(fields.back(), (ImportField{"custom.8", "Shelf"}));
    EXPECT_EQ(Importer::normalizedHeader("Form / class"), "formclass");
    // Letters outside ASCII are lowercased and keep their accents, while spaces and signs such as
    // ° drop out.
    EXPECT_EQ(Importer::normalizedHeader("Élève N°"), "élèven");
}

TEST(ImportFields, AHeaderlessColumnIsTakenForISBNsWhenEightInTenAre) {
    const std::vector<std::string> valid = {"9780141036144", "0-14-103614-1", "9780747532743", "978 0 00 752544 7",
                                            "9780439023528", "0439023483",    "9780061120084", "9780316769488"};
    // Builds one column of good ISBNs and bad cells, then adds an empty row and a blank one. Those
    // two must stay out of the count: with them 8 good cells would be 8 of 12, below the eight in
    // ten needed. The space and tab around each ISBN have to be trimmed before it is checked.
    // There are 8 valid ISBNs, so good must not exceed 8.
    auto column = [&](int good, int bad) {
        Importer::Rows rows;
        for (int i = 0; i < good; ++i) rows.push_back({" " + valid[size_t(i)] + "\t"});
        for (int i = 0; i < bad; ++i) rows.push_back({"not an isbn " + std::to_string(i)});
        rows.push_back({});
        rows.push_back({"  "});
        return rows;
    };
    struct Case {
        const char* what;
        Importer::Rows rows;
        ImportTarget target;
        std::vector<std::string> expected;
    };
    auto eightOfTen = column(8, 2);
    auto withSecondCell = eightOfTen;
    // One extra cell in one row makes the sheet two columns wide, which is enough to stop the
    // guess for both columns.
    withSecondCell[3].push_back("x");
    const Case cases[] = {
        {"8 of 10", eightOfTen, ImportTarget::books, {"book.isbn"}},
        {"7 of 10", column(7, 3), ImportTarget::books, {"skip"}},
        {"a second cell anywhere", withSecondCell, ImportTarget::books, {"skip", "skip"}},
        {"a students file", eightOfTen, ImportTarget::students, {"skip"}},
        {"an empty sheet", {}, ImportTarget::books, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(Importer::suggestedMapping(c.rows, false, c.target, {})), c.expected);
    }
    // With headers: as wide as the widest of the first 200 rows.
    Importer::Rows rows = {{"Title"}, {"Owl Hill", "Ann Vole", "extra"}};
    // The header row has one cell and the row below it three, so the two columns without a header
    // are filled up with "skip".
    EXPECT_EQ(ids(Importer::suggestedMapping(rows, true, ImportTarget::books, {})),
              (std::vector<std::string>{"book.title", "skip", "skip"}));
    EXPECT_TRUE(Importer::suggestedMapping({}, true, ImportTarget::books, {}).empty());
}

TEST(ImportFields, TheTemplatesLinesExactly) {
    // The custom student field must not show up among the book columns. The sample line has four
    // filled cells and eleven empty ones, which matches the fifteen headers.
    EXPECT_EQ(Importer::templateCSV(ImportTarget::books, {custom(3, CustomFieldEntity::book, "Box, \"A\""),
                                                          custom(4, CustomFieldEntity::student, "House")}),
              "Barcode,ISBN,Title,Author(s),Publisher,Published,Pages,Dewey,Subjects,Price,Notes,Reading level,Age "
              "from,Age to,\"Box, \"\"A\"\"\"\n"
              "B0001,9780141036144,Nineteen Eighty-Four,George Orwell,,,,,,,,,,,\n");
    EXPECT_EQ(Importer::templateCSV(ImportTarget::students, {}),
              "Student ID,First name,Last name,Full name (first and last),Year group,Form / class,Email,Notes\n"
              "S1001,Amara,Okafor,,9,9R,,\n");
    // A line break inside a cell forces quotes, and an empty last cell still leaves its comma.
    // csvLine itself adds no line ending.
    EXPECT_EQ(Importer::csvLine({"a\nb", "plain", ""}), "\"a\nb\",plain,");
    // Adding a copy makes sense for books alone, so students are not offered that policy.
    EXPECT_EQ(Importer::choices(ImportTarget::students),
              (std::vector<ExistingPolicy>{ExistingPolicy::skip, ExistingPolicy::update}));
}
