/*
 * Works out which field of a book or student each column of a sheet feeds, before anything is
 * imported. The standard tables and the school's own fields are merged by fields into one ordered
 * list, and both the guessing and the template are built on that list. suggestedMapping is the way
 * in for a whole sheet: with a header row it matches names through guessMapping, without one it
 * can only recognise a lone column of ISBNs. Field ids tie the tables together, so a key changed
 * in one place must change in the other.
 */
#include "VevuvezKit/Import/ImportFields.hpp"

#include <algorithm>
#include <set>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// The key, behind the target's prefix, becomes the field's id. The sample is used only for the
// template's second line.
struct Standard {
    const char* key;
    const char* title;  // before translation
    const char* sample;
};

// The order of the entries matters: it is the order of the choices shown, and guessMapping tries
// them in it. Titles are kept untranslated in these static tables and translated on each call of
// fields.
const std::vector<Standard>& standardFields(ImportTarget target) {
    static const std::vector<Standard> books = {
        {"barcode", "Barcode", "B0001"},
        {"isbn", "ISBN", "9780141036144"},
        {"title", "Title", "Nineteen Eighty-Four"},
        {"authors", "Author(s)", "George Orwell"},
        {"publisher", "Publisher", ""},
        {"publishDate", "Published", ""},
        {"pageCount", "Pages", ""},
        {"dewey", "Dewey", ""},
        {"subjects", "Subjects", ""},
        {"price", "Price", ""},
        {"notes", "Notes", ""},
        {"readingLevel", "Reading level", ""},
        {"ageFrom", "Age from", ""},
        {"ageTo", "Age to", ""},
    };
    static const std::vector<Standard> students = {
        {"admissionNumber", "Student ID", "S1001"},
        {"firstName", "First name", "Amara"},
        {"lastName", "Last name", "Okafor"},
        {"fullName", "Full name (first and last)", ""},
        {"yearGroup", "Year group", "9"},
        {"form", "Form / class", "9R"},
        {"email", "Email", ""},
        {"notes", "Notes", ""},
    };
    return target == ImportTarget::books ? books : students;
}

// Books and students share keys such as "notes", and the prefix keeps their ids apart. The keys of
// aliasTable are spelled with it too.
std::string prefix(ImportTarget target) { return target == ImportTarget::books ? "book." : "student."; }

CustomFieldEntity entityOf(ImportTarget target) {
    return target == ImportTarget::books ? CustomFieldEntity::book : CustomFieldEntity::student;
}

// Spaces and tabs (Unicode space separators and the tab), not line breaks.
std::string trimmedCell(const std::string& cell) { return text::trimmedSpacesAndTabs(cell); }

}  // namespace

ImportField ImportField::dontImport() { return {"skip", tr("Don't import")}; }

namespace Importer {

std::string title(ImportTarget target) { return target == ImportTarget::books ? tr("Books") : tr("Students"); }

std::string title(ExistingPolicy policy) {
    switch (policy) {
        case ExistingPolicy::skip:
            return tr("Skip it");
        case ExistingPolicy::update:
            return tr("Update it with the file's details");
        case ExistingPolicy::addCopy:
            break;
    }
    // addCopy leaves the switch to end here, so the function returns a title for any value.
    return tr("Add it as another copy");
}

std::vector<ExistingPolicy> choices(ImportTarget target) {
    if (target == ImportTarget::books) return {ExistingPolicy::skip, ExistingPolicy::update, ExistingPolicy::addCopy};
    return {ExistingPolicy::skip, ExistingPolicy::update};
}

std::vector<ImportField> fields(ImportTarget target, const std::vector<CustomField>& customFields) {
    // Must stay the first entry: guessMapping and templateCSV remove it by position, not by id.
    std::vector<ImportField> out{ImportField::dontImport()};
    // Holds the translated titles in lower case, so an own field called "title" is shown as "title
    // (own field)" in English. It has to be full before the own fields are looked at.
    std::set<std::string> titles;
    for (const auto& standard : standardFields(target)) {
        out.push_back({prefix(target) + standard.key, tr(standard.title)});
        titles.insert(text::lowercased(out.back().title));
    }
    for (const auto& field : customFields) {
        // The list may mix fields for books and students; those of the other kind are left out.
        if (field.entity != entityOf(target)) continue;
        std::string shown =
            titles.count(text::lowercased(field.name)) ? tr("%@ (own field)", {field.name}) : field.name;
        // Built from the number, not the name, so two own fields of the same name remain different
        // choices.
        out.push_back({"custom." + std::to_string(field.id), shown});
    }
    return out;
}

// "Accession No." becomes "accessionno", a word in the alias table. A header of punctuation alone
// becomes empty.
std::string normalizedHeader(std::string_view header) { return text::lettersAndNumbers(text::lowercased(header)); }

// Words are compared whole with a normalised header, so each must be written in that form:
// "classmark" can match, "Class mark" never would. "name" stands under both a book and a student
// field, which does no harm because only the chosen target's ids are looked up.
const std::map<std::string, std::vector<std::string>>& aliasTable() {
    // Built once, thread-safely, on first use.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"book.barcode",
         {"barcode", "accession", "accessionno", "accessionnumber", "accno", "copyid", "itembarcode", "bookbarcode"}},
        {"book.isbn", {"isbn", "isbn13", "isbn10", "ean", "isbnnumber"}},
        {"book.title", {"title", "booktitle", "name"}},
        {"book.authors", {"author", "authors", "authorname", "writer"}},
        {"book.publisher", {"publisher"}},
        {"book.publishDate", {"published", "publishdate", "publicationdate", "yearpublished", "publicationyear"}},
        {"book.pageCount", {"pages", "pagecount", "numberofpages"}},
        {"book.dewey", {"dewey", "deweydecimal", "ddc", "classmark"}},
        {"book.subjects", {"subjects", "subject", "genre", "genres", "category", "keywords", "topic"}},
        {"book.price", {"price", "cost", "value"}},
        {"book.notes", {"notes", "note", "comments", "comment"}},
        {"book.readingLevel", {"readinglevel", "level", "lexile", "bookband", "band", "arlevel", "readingage"}},
        {"book.ageFrom", {"agefrom", "minage", "agemin"}},
        {"book.ageTo", {"ageto", "maxage", "agemax"}},
        {"student.admissionNumber",
         {"studentid", "id", "admissionnumber", "admissionno", "admno", "adno", "upn", "pupilid", "studentnumber",
          "idnumber", "barcode", "reference"}},
        {"student.firstName", {"firstname", "forename", "forenames", "givenname", "first"}},
        {"student.lastName", {"lastname", "surname", "familyname", "last"}},
        {"student.fullName", {"name", "fullname", "studentname", "pupilname", "pupil", "student"}},
        {"student.yearGroup", {"yeargroup", "year", "yr", "yg", "ncyear", "grade"}},
        {"student.form",
         {"form", "formgroup", "class", "classname", "tutor", "tutorgroup", "registration", "regclass", "reggroup",
          "homeroom"}},
        {"student.email", {"email", "emailaddress", "mail", "studentemail"}},
        {"student.notes", {"notes", "note", "comments", "comment"}},
    };
    return table;
}

std::vector<ImportField> guessMapping(const std::vector<std::string>& headers, ImportTarget target,
                                      const std::vector<CustomField>& customFields) {
    std::vector<ImportField> candidates = fields(target, customFields);
    // Takes out "Don't import", so that a header of that wording can't claim it as a match.
    candidates.erase(candidates.begin());
    std::vector<std::string> normalisedTitles;
    for (const auto& candidate : candidates) normalisedTitles.push_back(normalizedHeader(candidate.title));
    // A field feeds one column at most. With the book headers "Title" and "Name", the first takes
    // the title field; the second, only an alias of it, becomes "Don't import" unless an own field
    // matches.
    std::set<std::string> used;
    std::vector<ImportField> mapping;
    for (const auto& header : headers) {
        std::string n = normalizedHeader(header);
        ImportField chosen = ImportField::dontImport();
        // A blank header matches nothing, not even a title that normalises to nothing.
        if (!n.empty()) {
            // The first match wins, be it by title or alias, and standard fields come before own
            // ones. A "Genre" column therefore feeds Subjects even if the school has an own field
            // "Genre"; a second such column would get the own field.
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (used.count(candidates[i].id)) continue;
                bool matches = normalisedTitles[i] == n;
                if (!matches) {
                    auto aliases = aliasTable().find(candidates[i].id);
                    matches = aliases != aliasTable().end() &&
                              std::find(aliases->second.begin(), aliases->second.end(), n) != aliases->second.end();
                }
                if (matches) {
                    chosen = candidates[i];
                    used.insert(chosen.id);
                    break;
                }
            }
        }
        // Added for every header, matched or not, so that entry i still belongs to column i.
        mapping.push_back(chosen);
    }
    return mapping;
}

bool looksLikeISBNColumn(const Rows& rows) {
    std::vector<std::string> values;
    for (const auto& row : rows) {
        if (row.empty()) continue;
        int filled = 0;
        for (const auto& cell : row) filled += !trimmedCell(cell).empty();
        // One row with two filled cells is enough to rule the sheet out, however many ISBNs it
        // holds.
        if (filled >= 2) return false;
        // The one filled cell may stand in a later column; the row then adds no value, as only the
        // first column is judged.
        std::string first = trimmedCell(row.front());
        if (!first.empty()) values.push_back(first);
    }
    // Needed because the test at the end would be true for no values at all: 0 >= 0.
    if (values.empty()) return false;
    size_t valid = 0;
    for (const auto& value : values) {
        std::string isbn = ISBN::normalised(value);
        // Adds 1 or 0. The length is checked after normalising, so characters removed there don't
        // count towards the ten.
        valid += isbn.size() >= 10 && ISBN::isValid(isbn);
    }
    // The 80 % in whole numbers, without rounding: 4 of 5 gives 40 >= 40 and passes, 3 of 4 gives
    // 30 >= 32 and fails.
    return valid * 10 >= values.size() * 8;
}

std::vector<ImportField> suggestedMapping(const Rows& rows, bool hasHeaderRow, ImportTarget target,
                                          const std::vector<CustomField>& customFields) {
    size_t width = 0;
    for (size_t i = 0; i < rows.size() && i < 200; ++i) width = std::max(width, rows[i].size());
    if (hasHeaderRow && !rows.empty()) {
        std::vector<std::string> headers = rows.front();
        // The header row is among the rows measured, so this can only lengthen it. Columns beyond
        // its end get a blank header and so "Don't import".
        headers.resize(width);
        return guessMapping(headers, target, customFields);
    }
    // Without headers there are no names to go by, so columns stay unimported until someone
    // chooses. For the ISBN column the id and the title are the same as in fields, because two
    // ImportField values are equal only if both agree.
    std::vector<ImportField> mapping(width, ImportField::dontImport());
    if (target == ImportTarget::books && width >= 1 && looksLikeISBNColumn(rows))
        mapping[0] = {"book.isbn", tr("ISBN")};
    return mapping;
}

// The first line uses the titles from fields, the same ones guessMapping compares headers with, so
// a filled-in template is recognised when the language and the own fields are unchanged.
std::string templateCSV(ImportTarget target, const std::vector<CustomField>& customFields) {
    std::vector<ImportField> all = fields(target, customFields);
    all.erase(all.begin());
    std::map<std::string, std::string> samples;
    for (const auto& standard : standardFields(target)) samples[prefix(target) + standard.key] = standard.sample;
    std::vector<std::string> titles, sampleCells;
    for (const auto& field : all) {
        titles.push_back(field.title);
        auto sample = samples.find(field.id);
        // Own fields have no sample, but still get an empty cell to keep both lines equally long.
        sampleCells.push_back(sample == samples.end() ? "" : sample->second);
    }
    return csvLine(titles) + "\n" + csvLine(sampleCells) + "\n";
}

std::string csvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Set before every cell but the first, so empty cells keep their place: a, nothing and b
        // give a,,b.
        if (i) line += ',';
        const std::string& cell = cells[i];
        // A cell without any of the three characters goes out as it is. Otherwise it is wrapped
        // and its quotes doubled: 6" ruler becomes "6"" ruler".
        if (cell.find_first_of(",\"\n") == std::string::npos) {
            line += cell;
            continue;
        }
        line += '"';
        for (char c : cell) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line;
}

}  // namespace Importer

}  // namespace vevuvez
