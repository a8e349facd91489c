/*
 * Judges a sheet row by row against the library and collects one ImportRecord for each row with
 * content; nothing is saved here. preview() turns a row into a map of field id to cell with
 * rowValues, then hands it to studentRow or bookRow, which look for a match in the store, lay the
 * cells over the stored or a new record and settle the action. A row that cannot be imported
 * throws, and preview() turns the exception into a failed record, so one bad row does not end the
 * run. Seen carries what earlier rows claimed from row to row, which makes the order of the rows
 * matter.
 */
#include "VevuvezKit/Import/ImportPreview.hpp"

#include <limits>
#include <set>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/StudentAddresses.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

int64_t ImportPreview::count(ImportAction action) const {
    return std::count_if(records.begin(), records.end(), [&](const ImportRecord& r) { return r.action == action; });
}

int64_t ImportPreview::importableCount() const { return count(ImportAction::create) + count(ImportAction::update); }

std::string importCheckSummary(const ImportPreview& preview) {
    using VevuvezLocalisation::plural;
    return plural(preview.count(ImportAction::create), "one|%@ new", "%@ new") + " · " +
           plural(preview.count(ImportAction::update), "one|%@ to update", "%@ to update") + " · " +
           plural(preview.count(ImportAction::skip), "one|%@ skipped", "%@ skipped") + " · " +
           plural(preview.count(ImportAction::failed), "one|%@ with problems", "%@ with problems");
}

namespace Importer {

namespace {

using Values = std::map<std::string, std::string>;

// What one run remembers of the file so far.
struct Seen {
    // Keyed by field id, as applyCustomValues looks them up. Stays empty when the store could not
    // list the fields, and custom columns are then passed over.
    std::map<int64_t, CustomField> customFields;
    // Claimed as soon as a row names it, so a row that fails later still holds its barcode against
    // the rows below.
    std::set<std::string> barcodes;    // lower-cased
    // Added only once a book row has a title and is about to become a record; failed and skipped
    // rows leave no trace here.
    std::set<std::string> isbns;       // normalised
    // Holds typed IDs and the ones made for rows without any.
    std::set<std::string> studentIDs;  // lower-cased
    // The library's titles and names, folded, read once when first needed: the look-alike checks
    // read every book or student, so they run only for a row that can have one.
    std::optional<std::set<std::string>> titles, names;
};

std::string folded(const std::string& text) { return text::caseFolded(text::trimmed(text)); }

// The line break keeps the parts apart: "Ann" + "Abel" and "AnnA" + "bel" would otherwise give one
// key.
std::string nameKey(const std::string& first, const std::string& last) { return folded(first) + "\n" + folded(last); }

// A cheap filter before the costlier possibleBookDuplicates: false means no library title equals
// this one after folding. Only library titles are in the set, so two new rows of one sheet sharing
// a title do not flag each other here.
bool mayHaveLookAlike(LibraryStore& store, const Book& book, Seen& seen) {
    if (!seen.titles) {
        seen.titles.emplace();
        for (const auto& other : store.searchBooks("")) seen.titles->insert(folded(other.title));
    }
    return seen.titles->count(folded(book.title)) > 0;
}

bool mayHaveLookAlike(LibraryStore& store, const Student& student, Seen& seen) {
    if (!seen.names) {
        seen.names.emplace();
        for (const auto& other : store.searchStudents("", std::nullopt, true))
            seen.names->insert(nameKey(other.firstName, other.lastName));
    }
    return seen.names->count(nameKey(student.firstName, student.lastName)) > 0;
}

// Empty stands for a missing column and a blank cell alike, since rowValues stores no empty cells.
std::string value(const Values& values, const std::string& id) {
    auto found = values.find(id);
    return found == values.end() ? std::string() : found->second;
}

// True also means the cell has content, so a blank cell in an update leaves the stored value as it
// was.
bool has(const Values& values, const std::string& id) { return values.count(id) > 0; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest leading run of ASCII digits as a number, groups of three after a comma, full stop
// or space read on ("99,999,999" is 99999999); none without one or beyond 64 bits.
std::optional<int64_t> leadingNumber(const std::string& text) {
    std::string digits;
    size_t at = 0;
    while (at < text.size() && isDigit(text[at])) digits += text[at++];
    // A sign or a letter in front ends here too: "-5" gives none, not 5.
    if (digits.empty()) return std::nullopt;
    while (at < text.size() && (text[at] == ',' || text[at] == '.' || text[at] == ' ')) {
        size_t end = at + 1;
        while (end < text.size() && isDigit(text[end])) ++end;
        // Only a run of exactly three digits counts as a group. "1,234 pages" takes 234, then
        // stops at the space because no digit follows, giving 1234; "12.5" stops at once and gives
        // 12.
        if (end - at - 1 != 3) break;
        digits.append(text, at + 1, 3);
        at = end;
    }
    return text::wholeNumber(digits);
}

// No printed book is longer; a larger count is a slip of the keyboard or another column's number.
constexpr int64_t mostPages = 100'000;
// Schools count their years up to 13 (14 in some); "Year 99" is a typing slip.
constexpr int64_t lastSchoolYear = 14;

// A year group named "Year", "Yr", "Y" or "Grade" and a number past the last school year; other
// names ("Reception", "7 (2024)") are the school's own.
bool pastTheLastSchoolYear(const std::string& yearGroup) {
    std::string text = text::lowercased(yearGroup);
    size_t digits = text.find_first_of("0123456789");
    if (digits == std::string::npos) return false;
    // What stands before the first digit decides: "year 99" leaves "year" and is checked, "7
    // (2024)" leaves nothing and is accepted as the school's own name.
    std::string word = text::trimmed(text.substr(0, digits));
    if (word != "year" && word != "yr" && word != "y" && word != "grade") return false;
    auto number = leadingNumber(text.substr(digits));
    // Digits were found above, so no number here means one too large for 64 bits, which is past
    // the last year as well.
    return !number || *number > lastSchoolYear;
}

ImportRecord skipped(int64_t row, std::string message, std::string summary) {
    return {row, ImportAction::skip, std::move(message), std::move(summary), std::nullopt, std::nullopt};
}

// Throws when the row cannot be imported. The order matters: the name is settled first because
// matching without an ID needs it, and the ID before the store is asked for an existing student.
ImportRecord studentRow(const Values& values, int64_t rowNumber, const ImportOptions& options, LibraryStore& store,
                        Seen& seen) {
    std::string id = value(values, "student.admissionNumber"), first = value(values, "student.firstName"),
                last = value(values, "student.lastName");
    // The full name is read only when there is no first name, and a last name from its own column
    // wins over the one split off.
    if (first.empty() && has(values, "student.fullName")) {
        auto [splitFirst, splitLast] = splitFullName(value(values, "student.fullName"));
        first = splitFirst;
        if (last.empty()) last = splitLast;
    }
    std::string name = first.empty() ? last : last.empty() ? first : first + " " + last;

    // Without an ID the name is the only way to recognise a student, narrowed by the form if the
    // row has one. Such a match is skipped whatever options.existing says, so a row is never
    // merged into a student on the strength of a name.
    if (id.empty()) {
        if (first.empty()) throw LibraryError::missingField(tr("Student ID"));
        std::string form = text::lowercased(value(values, "student.form"));
        // The search only supplies candidates; the comparison of both names, ignoring case,
        // decides.
        for (const auto& found : store.searchStudents(name, 50, true)) {
            if (text::lowercased(found.firstName) == text::lowercased(first) &&
                text::lowercased(found.lastName) == text::lowercased(last) &&
                (form.empty() || text::lowercased(found.form) == form))
                return skipped(rowNumber, tr("Already in the library."), found.fullName());
        }
        // Nothing is saved during a preview, so the store is told which IDs earlier rows have
        // claimed.
        id = store.nextStudentID(seen.studentIDs);
    }
    // insert both tests and claims the ID. It runs before the library is asked, so the second of
    // two rows with "S12" and "s12" is skipped even if the first one fails further down.
    if (!seen.studentIDs.insert(text::lowercased(id)).second)
        return skipped(rowNumber, tr("Same student ID as an earlier row."), name);

    std::optional<Student> existing = store.studentScanned(id);
    // Students have no copies, so addCopy acts like skip here.
    if (existing && options.existing != ExistingPolicy::update)
        return skipped(rowNumber, tr("Already in the library."), existing->fullName());
    if (existing) existing = store.student(existing->id).value_or(*existing);  // with its custom values

    ImportAction action = existing ? ImportAction::update : ImportAction::create;
    // Starting from the stored student keeps its id and every field the sheet has no cell for.
    Student student = existing.value_or(Student{});
    student.admissionNumber = id;
    // Names are replaced only by non-empty ones, so a sheet of IDs and emails can update students
    // without clearing their names.
    if (!first.empty()) student.firstName = first;
    if (!last.empty()) student.lastName = last;
    if (has(values, "student.yearGroup")) {
        student.yearGroup = value(values, "student.yearGroup");
        // Checked only when the row brings a year group; one already stored does not fail an
        // unrelated update.
        if (pastTheLastSchoolYear(student.yearGroup))
            throw LibraryError::invalidCustomValue(tr("Year group"), student.yearGroup);
    }
    if (has(values, "student.form")) student.form = value(values, "student.form");
    if (has(values, "student.email")) student.email = value(values, "student.email");
    // Needs the new email in `student` and the untouched stored student in `existing`, so it has
    // to follow the line above.
    checkTypedAddresses(student, existing);
    if (has(values, "student.notes")) student.notes = value(values, "student.notes");
    applyCustomValues(values, student.custom, seen.customFields);
    // Tested after merging: an update may rely on the stored first name, while a new student with
    // only an ID and a last name fails.
    if (student.firstName.empty()) throw LibraryError::missingField(tr("First name"));

    std::string message;
    // A look-alike only adds a warning; the action stays create.
    if (action == ImportAction::create && mayHaveLookAlike(store, student, seen)) {
        auto duplicates = store.possibleStudentDuplicates(student);
        if (!duplicates.empty())
            message = tr("Possible duplicate of %@ (%@).", {duplicates.front().title, duplicates.front().detail});
    }
    return {rowNumber, action, message, student.fullName(), std::nullopt, student};
}

// Throws when the row cannot be imported. A barcode, if given, decides the match alone; the ISBN
// is used for matching only in rows without one.
ImportRecord bookRow(const Values& values, int64_t rowNumber, const ImportOptions& options, LibraryStore& store,
                     const BookLookup* lookup, Seen& seen) {
    std::string barcode = value(values, "book.barcode");
    std::string isbn = ISBN::normalised(value(values, "book.isbn"));
    // An old nine-digit book number.
    if (isbn.size() == 9 && ISBN::isValid("0" + isbn)) isbn = "0" + isbn;
    // The error quotes the cell as typed, not the normalised form, so the user can find it in the
    // sheet.
    if (!isbn.empty() && !ISBN::isValid(isbn))
        throw LibraryError::invalidCustomValue(tr("ISBN"), value(values, "book.isbn"));
    // Names the row in skipped records, where no book has been filled in yet.
    std::string label = has(values, "book.title") ? value(values, "book.title") : !isbn.empty() ? isbn : barcode;

    std::optional<Book> existing;
    bool byBarcode = false, anotherCopy = false;
    if (!barcode.empty()) {
        // A barcode repeated within the sheet is a failure, unlike a repeated ISBN, which is
        // skipped or becomes another copy.
        if (!seen.barcodes.insert(text::lowercased(barcode)).second) throw LibraryError::duplicateBarcode(barcode);
        existing = store.bookByBarcode(barcode);
        byBarcode = existing.has_value();
    } else if (!isbn.empty()) {
        // The earlier row may have had a barcode of its own; its ISBN counts all the same. With
        // addCopy the library is not asked, and the row goes on as a new book.
        if (seen.isbns.count(isbn)) {
            if (options.existing != ExistingPolicy::addCopy)
                return skipped(rowNumber, tr("Same ISBN as an earlier row."), label);
            anotherCopy = true;
        } else {
            existing = store.bookByISBN(isbn);
        }
    }

    Book book;
    ImportAction action = ImportAction::create;
    if (existing && !anotherCopy) {
        switch (options.existing) {
            case ExistingPolicy::skip:
                return skipped(rowNumber, tr("Already in the library."), label);
            case ExistingPolicy::update:
                // Falls back to the record already found if the second read returns none.
                book = store.book(existing->id).value_or(*existing);  // with its cover and custom values
                action = ImportAction::update;
                break;
            case ExistingPolicy::addCopy:
                if (byBarcode) return skipped(rowNumber, tr("That barcode is already in the library."), label);
                // Matched by ISBN: `book` stays new and the action create. Nothing is taken over
                // from the existing book, so the title must come from the row or the lookup.
                break;
        }
    }

    auto text = [&](const char* id, std::string& into) {
        if (has(values, id)) into = value(values, id);
    };
    text("book.barcode", book.barcode);
    // Stores the normalised ISBN, with the leading zero added above, rather than the cell's text.
    if (!isbn.empty()) book.isbn = isbn;
    text("book.title", book.title);
    text("book.authors", book.authors);
    text("book.publisher", book.publisher);
    text("book.publishDate", book.publishDate);
    text("book.dewey", book.dewey);
    text("book.subjects", book.subjects);
    text("book.price", book.price);
    text("book.notes", book.notes);
    text("book.readingLevel", book.readingLevel);
    // "240 pages" reads as 240; a cell with no number at its start is the row's problem.
    auto number = [&](const char* id, std::string_view label, int64_t& into, int64_t most) {
        if (!has(values, id)) return;
        auto read = leadingNumber(value(values, id));
        // The limit itself is allowed: 100,000 pages pass, 100,001 fail the row.
        if (!read || *read > most) throw LibraryError::invalidCustomValue(tr(label), value(values, id));
        into = *read;
    };
    constexpr int64_t any = std::numeric_limits<int64_t>::max();
    number("book.pageCount", "Pages", book.pageCount, mostPages);
    number("book.ageFrom", "Age from", book.ageFrom, any);
    number("book.ageTo", "Age to", book.ageTo, any);
    applyCustomValues(values, book.custom, seen.customFields);

    // Runs after the cells are in place, so fillEmptyFields finds them already set. An update
    // whose stored book has a title is not looked up.
    if (options.lookupMissingBooks && lookup && book.title.empty() && !isbn.empty()) {
        try {
            if (auto found = lookup->lookup(isbn)) book.fillEmptyFields(*found);
        } catch (...) {
            // A failed lookup found nothing.
        }
    }
    if (book.title.empty())
        throw LibraryError::missingField(isbn.empty() ? tr("Title")
                                                      : tr("Title (and the lookup found nothing for this ISBN)"));
    // Recorded only now, so a row that failed for want of a title does not turn a later, complete
    // row with the same ISBN into a repeat.
    if (!isbn.empty()) seen.isbns.insert(isbn);

    std::string message;
    if (action == ImportAction::create && mayHaveLookAlike(store, book, seen)) {
        auto duplicates = store.possibleBookDuplicates(book);
        if (!duplicates.empty())
            message = tr("Possible duplicate of “%@” (%@).", {duplicates.front().title, duplicates.front().detail});
    }
    return {rowNumber, action, message, book.title, book, std::nullopt};
}

std::string descriptionOf(const std::exception_ptr& failure) {
    return describedFailure(failure, tr("Something went wrong."));
}

}  // namespace

Values rowValues(const std::vector<std::string>& row, const std::vector<ImportField>& mapping) {
    Values values;
    // Stops at the shorter of the two: cells beyond the mapping are ignored, and a short row
    // simply lacks its last fields.
    for (size_t c = 0; c < mapping.size() && c < row.size(); ++c) {
        if (mapping[c].id == "skip") continue;
        std::string cell = text::trimmed(row[c]);
        // emplace does not overwrite, which lets the leftmost filled column win when two map to
        // one field.
        if (!cell.empty()) values.emplace(mapping[c].id, std::move(cell));
    }
    return values;
}

// Ids that are no number or match no known field are passed over; only a value its field refuses
// throws. Entries of `values` the row does not mention stay. A throw may leave earlier values
// already written, which does no harm to callers that drop the record.
void applyCustomValues(const Values& row, CustomValues& values, const std::map<int64_t, CustomField>& fields) {
    constexpr std::string_view prefix = "custom.";
    for (const auto& [id, cell] : row) {
        if (id.compare(0, prefix.size(), prefix) != 0) continue;
        // "custom.12" gives 12, the key into `fields`.
        auto number = text::wholeNumber(std::string_view(id).substr(prefix.size()));
        if (!number) continue;
        auto field = fields.find(*number);
        if (field == fields.end()) continue;
        auto normalised = field->second.normalisedValue(cell);
        if (!normalised) {
            std::string name = field->second.name;
            if (field->second.kind == CustomFieldKind::choice) {
                std::string listed;
                for (const auto& choice : field->second.choices) listed += (listed.empty() ? "" : ", ") + choice;
                name += tr(" (choose from %@)", {listed});
            }
            throw LibraryError::invalidCustomValue(name, cell);
        }
        values[*number] = *normalised;
    }
}

std::pair<std::string, std::string> splitFullName(const std::string& fullName) {
    // Only the first comma splits: "Okafor, Amara, Joy" gives the first name "Amara, Joy" and the
    // last name "Okafor".
    if (auto comma = fullName.find(','); comma != std::string::npos)
        return {text::trimmedSpacesAndTabs(fullName.substr(comma + 1)),
                text::trimmedSpacesAndTabs(fullName.substr(0, comma))};
    std::vector<std::string> pieces;
    size_t start = 0;
    // The end of the text counts as a last space, so the final word is collected too; start then
    // passes size() and ends the loop. Empty pieces between double spaces are dropped.
    while (start <= fullName.size()) {
        size_t space = fullName.find(' ', start);
        if (space == std::string::npos) space = fullName.size();
        if (space > start) pieces.push_back(fullName.substr(start, space - start));
        start = space + 1;
    }
    // A single word becomes the first name, the one a student cannot do without.
    if (pieces.size() < 2) return {fullName, ""};
    std::string first;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) first += (i ? " " : "") + pieces[i];
    return {first, pieces.back()};
}

ImportPreview preview(const Rows& rows, const ImportOptions& options, LibraryStore& store, const BookLookup* lookup,
                      const Progress& progress, const std::function<bool()>& cancelled) {
    ImportPreview result;
    result.target = options.target;
    // Made afresh for each run, so one preview does not see what another claimed.
    Seen seen;
    try {
        auto entity = options.target == ImportTarget::books ? CustomFieldEntity::book : CustomFieldEntity::student;
        for (const auto& field : store.customFields(entity)) seen.customFields.emplace(field.id, field);
    } catch (...) {
        // Custom columns are then not imported.
    }
    // The test for empty rows also keeps the subtraction below from wrapping round when a header
    // is expected but there are no rows.
    size_t first = options.hasHeaderRow && !rows.empty() ? 1 : 0;
    int64_t total = int64_t(rows.size() - first);
    for (size_t r = first; r < rows.size(); ++r) {
        int64_t i = int64_t(r - first);
        // Leaves the loop only, so a cancelled run still reports (total, total) and returns its
        // records.
        if (cancelled && cancelled()) break;
        if (progress) progress(i, total);
        const auto& row = rows[r];
        // Also true for a row with no cells at all. Blank rows count towards progress but make no
        // record.
        bool blank =
            std::all_of(row.begin(), row.end(), [](const std::string& cell) { return text::trimmed(cell).empty(); });
        if (blank) continue;
        Values values = rowValues(row, options.mapping);
        // rowLines is indexed like `rows`, header included. Without an entry the position is used:
        // the first row after a header has r = 1 and becomes row 2.
        int64_t rowNumber = r < options.rowLines.size() ? options.rowLines[r] : int64_t(r) + 1;
        try {
            result.records.push_back(options.target == ImportTarget::students
                                         ? studentRow(values, rowNumber, options, store, seen)
                                         : bookRow(values, rowNumber, options, store, lookup, seen));
        } catch (...) {
            // The record never got its title or name, so the first value in field id order stands
            // in, which may be the authors rather than the title. Empty when only unmapped columns
            // had content.
            std::string summary = values.empty() ? std::string() : values.begin()->second;
            result.records.push_back({rowNumber, ImportAction::failed, descriptionOf(std::current_exception()), summary,
                                      std::nullopt, std::nullopt});
        }
    }
    if (progress) progress(total, total);
    return result;
}

}  // namespace Importer

}  // namespace vevuvez
