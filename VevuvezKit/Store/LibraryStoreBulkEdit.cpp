/*
 * Sets one detail of many students or books to the same value, with a preview beforehand and one
 * undo entry for the whole change. bulkValue first turns the typed text into its stored form or
 * refuses it. The preview then reads a single column to count and sample what would change, while
 * bulkPlan loads whole records and puts the new value in them. bulkApply plans once to fix the
 * undo scopes, then again inside the transaction that writes. Preview and plan judge records by
 * the same rules in separate code, so a change to one needs the same change in the other. On a
 * remote store the public methods just pass the request on.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/StudentAddresses.hpp"
#include "VevuvezKit/Store/Calls/CatalogueTools.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

using Kind = BulkField::Kind;

// Every student column but the photo, which would only be read to be dropped.
const std::string& studentColumns() {
    // Built on the first call and kept for the life of the program, so the reference handed back
    // stays good.
    static const std::string columns = recordColumns::columnList<Student>();
    return columns;
}

// bulkValue refuses a kind that isn't listed here for the target, whatever the caller sends: a
// publisher for students is turned away. The sets have to match what bulkFields lists, or a field
// on offer would be refused when used.
bool offeredFor(BulkTarget target, Kind kind) {
    static const std::unordered_set<Kind> students{Kind::yearGroup,   Kind::form,  Kind::readingLevel, Kind::readingAge,
                                                   Kind::parentEmail, Kind::notes, Kind::custom};
    static const std::unordered_set<Kind> books{Kind::readingLevel, Kind::ageFrom,   Kind::ageTo, Kind::subjects,
                                                Kind::dewey,        Kind::publisher, Kind::notes, Kind::custom};
    return (target == BulkTarget::students ? students : books).contains(kind);
}

// A number as the details show it: 0 is no value.
std::string numberText(int64_t n) { return n == 0 ? "" : std::to_string(n); }

// A standard detail's value as text, and the record with a new one.
std::string detailOf(const Book& b, Kind kind) {
    switch (kind) {
        case Kind::readingLevel:
            return b.readingLevel;
        case Kind::ageFrom:
            return numberText(b.ageFrom);
        case Kind::ageTo:
            return numberText(b.ageTo);
        case Kind::subjects:
            return b.subjects;
        case Kind::dewey:
            return b.dewey;
        case Kind::publisher:
            return b.publisher;
        case Kind::notes:
            return b.notes;
        // A custom field ends up here too. Its value is kept in custom_values, so callers look it
        // up there instead of asking this function.
        default:
            return "";
    }
}

std::string detailOf(const Student& s, Kind kind) {
    switch (kind) {
        case Kind::yearGroup:
            return s.yearGroup;
        case Kind::form:
            return s.form;
        case Kind::readingLevel:
            return s.readingLevel;
        case Kind::readingAge:
            return numberText(s.readingAge);
        case Kind::parentEmail:
            return s.parentEmail;
        case Kind::notes:
            return s.notes;
        default:
            return "";
    }
}

// Expects a value that has been through bulkValue. An empty number is stored as 0, the reverse of
// numberText, so clearing an age writes 0 to the record.
void setDetail(Book& b, Kind kind, int64_t customFieldID, const std::string& value) {
    auto number = [&] { return value.empty() ? 0 : text::wholeNumber(value).value_or(0); };
    switch (kind) {
        case Kind::readingLevel:
            b.readingLevel = value;
            break;
        case Kind::ageFrom:
            b.ageFrom = number();
            break;
        case Kind::ageTo:
            b.ageTo = number();
            break;
        case Kind::subjects:
            b.subjects = value;
            break;
        case Kind::dewey:
            b.dewey = value;
            break;
        case Kind::publisher:
            b.publisher = value;
            break;
        case Kind::notes:
            b.notes = value;
            break;
        case Kind::custom:
            // Replaces or adds this one field's entry; the record's other custom entries are left
            // as they are.
            b.custom[customFieldID] = value;
            break;
        default:
            break;
    }
}

void setDetail(Student& s, Kind kind, int64_t customFieldID, const std::string& value) {
    switch (kind) {
        case Kind::yearGroup:
            s.yearGroup = value;
            break;
        case Kind::form:
            s.form = value;
            break;
        case Kind::readingLevel:
            s.readingLevel = value;
            break;
        case Kind::readingAge:
            s.readingAge = value.empty() ? 0 : text::wholeNumber(value).value_or(0);
            break;
        case Kind::parentEmail:
            s.parentEmail = value;
            break;
        case Kind::notes:
            s.notes = value;
            break;
        case Kind::custom:
            s.custom[customFieldID] = value;
            break;
        default:
            break;
    }
}

// A built-in field's name in English, as the undo list keeps it; a school's own field has none.
const char* englishTitle(Kind kind) {
    // These texts serve twice: bulkFields passes them to tr for the title on screen, and bulkApply
    // puts them untranslated in the undo title. Rewording one changes both the text looked up for
    // translation and what new undo entries say.
    switch (kind) {
        case Kind::yearGroup:
            return "Year group";
        case Kind::form:
            return "Form / class";
        case Kind::readingLevel:
            return "Reading level";
        case Kind::readingAge:
            return "Reading age";
        case Kind::parentEmail:
            return "Parent or carer's email";
        case Kind::notes:
            return "Notes";
        case Kind::publisher:
            return "Publisher";
        case Kind::dewey:
            return "Dewey";
        case Kind::subjects:
            return "Subjects";
        case Kind::ageFrom:
            return "Age from";
        case Kind::ageTo:
            return "Age to";
        case Kind::custom:
            break;
    }
    return "";
}

}  // namespace

std::vector<BulkField> LibraryStore::bulkFields(BulkTarget target) {
    if (remote_) return remoteCall(calls::bulkFields, target);
    std::vector<BulkField> fields;
    // Copies the translated title into the field, so a list made earlier keeps the language it was
    // made in.
    auto add = [&](Kind kind) { fields.push_back({.kind = kind, .title = tr(englishTitle(kind))}); };
    if (target == BulkTarget::students)
        for (Kind kind :
             {Kind::yearGroup, Kind::form, Kind::readingLevel, Kind::readingAge, Kind::parentEmail, Kind::notes})
            add(kind);
    else
        for (Kind kind : {Kind::readingLevel, Kind::ageFrom, Kind::ageTo, Kind::subjects, Kind::dewey, Kind::publisher,
                          Kind::notes})
            add(kind);
    // The school's own fields follow the built-in ones under the names the school gave them,
    // untranslated. Choices are filled in just for a choice field; any other kind gets an empty
    // list.
    auto entity = target == BulkTarget::students ? CustomFieldEntity::student : CustomFieldEntity::book;
    for (const auto& custom : customFields(entity))
        fields.push_back(
            {.kind = Kind::custom,
             .customFieldID = custom.id,
             .title = custom.name,
             .choices = custom.kind == CustomFieldKind::choice ? custom.choices : std::vector<std::string>{}});
    return fields;
}

namespace {

// The ids once each, in their order.
std::vector<int64_t> onceEach(const std::vector<int64_t>& ids) {
    std::unordered_set<int64_t> unique;
    std::vector<int64_t> wanted;
    // insert reports true the first time an id is seen, so 5, 3, 5 gives 5, 3.
    for (int64_t id : ids)
        if (unique.insert(id).second) wanted.push_back(id);
    return wanted;
}

// The column a standard detail is kept in, and whether it holds a number.
std::pair<const char*, bool> detailColumn(Kind kind) {
    // The names go straight into SQL text, which is why they are fixed literals. A custom kind
    // falls to the default and gets the notes column, so a caller must put that aside for custom
    // fields, as bulkPreview does by reading NULL in its place.
    switch (kind) {
        case Kind::yearGroup:
            return {"year_group", false};
        case Kind::form:
            return {"form", false};
        case Kind::readingLevel:
            return {"reading_level", false};
        case Kind::readingAge:
            return {"reading_age", true};
        case Kind::parentEmail:
            return {"parent_email", false};
        case Kind::ageFrom:
            return {"age_from", true};
        case Kind::ageTo:
            return {"age_to", true};
        case Kind::subjects:
            return {"subjects", false};
        case Kind::dewey:
            return {"dewey", false};
        case Kind::publisher:
            return {"publisher", false};
        default:
            return {"notes", false};
    }
}

}  // namespace

std::string LibraryStore::Internals::bulkValue(BulkTarget target, const BulkField& field, const std::string& value) {
    auto entity = target == BulkTarget::students ? CustomFieldEntity::student : CustomFieldEntity::book;
    // Trimmed before any check, so a box holding just spaces counts as empty and clears the
    // detail.
    std::string given = text::trimmed(value);
    auto refuse = [&] { return LibraryError::invalidCustomValue(field.title, given); };
    if (!offeredFor(target, field.kind)) throw refuse();
    if (field.kind == Kind::custom) {
        // The field is looked up again by its id among those of the target's entity, and the
        // stored definition does the checking, not the copy the caller sent. A field since
        // deleted, or one belonging to the other entity, is refused.
        auto fields = store.customFields(entity);
        auto custom = std::find_if(fields.begin(), fields.end(),
                                   [&](const CustomField& f) { return f.id == field.customFieldID; });
        if (custom == fields.end()) throw refuse();
        auto normalised = custom->normalisedValue(given);
        if (!normalised) throw refuse();
        return *normalised;
    }
    // As a single save of the box checks it: an address or nothing.
    if (field.kind == Kind::parentEmail && !given.empty() && !looksLikeEmailAddress(given))
        throw LibraryError::invalidCustomValue(tr("Parent or carer's email"), given);
    // Accepts 0 to 19, and nothing at all counts as 0. Both 0 and an empty box come back as empty
    // text, the same form numberText gives a stored 0, so clearing an age that isn't set is seen
    // as no change. 20 and -1 are refused.
    if (field.isNumeric()) {
        auto number = given.empty() ? std::optional<int64_t>(0) : text::wholeNumber(given);
        if (!number || *number < 0 || *number > 19) throw refuse();
        return numberText(*number);
    }
    return given;
}

std::unordered_map<int64_t, std::string> LibraryStore::Internals::bulkCustomValues(const BulkField& field,
                                                                                   const std::string& idList) {
    // Stays empty for a built-in field. A record with no stored value has no entry either, and
    // bulkPlan's lookup with [] then reads it as empty text.
    std::unordered_map<int64_t, std::string> customValues;
    if (field.kind == Kind::custom)
        db_.forEachRow(
            "SELECT record_id, value FROM custom_values WHERE field_id = ? AND record_id IN (" + idList + ")",
            {field.customFieldID},
            [&](const SQLiteDatabase::RowView& row) { customValues[row.int_(0)] = row.text(1); });
    return customValues;
}

namespace {

// The records asked for and how a statement finds them. Most of a span of ids (a whole list's
// change) is stepped through from its first id to its last and each row looked up here: an IN
// list of thousands of ids costs more to parse and sort than those rows.
struct AskedIds {
    // The largest size_t, which can't be a real place in wanted.
    static constexpr size_t none = size_t(-1);
    std::vector<int64_t> wanted;  // once each, in their order
    bool spanned = false;
    int64_t first = 0, last = 0;
    std::vector<int32_t> spanPlace;  // by id - first: the place in wanted, or -1
    std::unordered_map<int64_t, size_t> places;

    // Picks one of two lookups by how tightly the ids are packed. For 10, 12, 11, 12 the span is
    // 2, under 4 × 4, so spanPlace becomes 0, 2, 1 and wanted 10, 12, 11. For 1 and 1000 the span
    // is 999, not under 8, so the map is used.
    explicit AskedIds(const std::vector<int64_t>& ids) {
        if (ids.empty()) return;
        const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
        first = *low;
        last = *high;
        // Subtracted as unsigned, since the distance between a very low and a very high id may not
        // fit in int64_t. It is one less than the number of ids the range covers.
        const uint64_t span = uint64_t(last) - uint64_t(first);
        // This also bounds the memory: spanPlace gets at most four entries for each id passed in.
        spanned = span < 4 * uint64_t(ids.size());
        wanted.reserve(ids.size());
        if (spanned) {
            spanPlace.assign(size_t(span) + 1, -1);
            for (int64_t id : ids) {
                // A reference into the table, so setting it below marks the id as seen and a
                // repeat is skipped.
                int32_t& at = spanPlace[size_t(uint64_t(id) - uint64_t(first))];
                if (at >= 0) continue;
                at = int32_t(wanted.size());
                wanted.push_back(id);
            }
        } else {
            for (int64_t id : ids)
                if (places.emplace(id, wanted.size()).second) wanted.push_back(id);
        }
    }
    // The condition on an id column that finds them (and, spanned, the ids between).
    std::string condition(const char* column) const {
        // A condition that is false for every row, so an empty request still makes a complete
        // statement and finds nothing.
        if (wanted.empty()) return "0";
        if (spanned) return std::string(column) + " BETWEEN " + std::to_string(first) + " AND " + std::to_string(last);
        return std::string(column) + " IN (" + UndoScope::idList(wanted) + ")";
    }
    size_t placeOf(int64_t id) const {
        if (spanned) {
            // The range check has to come before the subtraction, which would otherwise index
            // outside spanPlace. An id within the range that wasn't asked for holds -1 and gives
            // none as well.
            if (id < first || id > last) return none;
            const int32_t at = spanPlace[size_t(uint64_t(id) - uint64_t(first))];
            return at < 0 ? none : size_t(at);
        }
        auto it = places.find(id);
        return it == places.end() ? none : it->second;
    }
};

}  // namespace

BulkEditPreview LibraryStore::Internals::bulkPreview(BulkTarget target, const BulkField& field,
                                                     const std::string& value, const std::vector<int64_t>& ids) {
    const bool students = target == BulkTarget::students;
    // Refuses a bad value before any record is read, and gives the stored form that the old values
    // are compared with.
    const std::string newValue = bulkValue(target, field, value);
    const AskedIds asked(ids);
    const size_t n = asked.wanted.size();
    const bool custom = field.kind == Kind::custom;
    // One slot for each place in wanted, or no slots for a built-in field. A record without a
    // custom_values row keeps its empty text.
    std::vector<std::string> customValues(custom ? n : 0);
    if (custom)
        db_.forEachRow(
            "SELECT record_id, value FROM custom_values WHERE field_id = ? AND " + asked.condition("record_id"),
            {field.customFieldID}, [&](const SQLiteDatabase::RowView& row) {
                // A spanned condition also brings back values of records nobody asked for; placeOf
                // weeds them out.
                if (size_t at = asked.placeOf(row.int_(0)); at != AskedIds::none) customValues[at] = row.text(1);
            });

    // Each record's one detail (with the school system's id, where that locks it), read in one pass;
    // only a changing record's old value is kept.
    const bool syncLocks =
        students && (field.kind == Kind::yearGroup || field.kind == Kind::form) && store.settings().syncLocksFields;
    const auto [column, numeric] = detailColumn(field.kind);
    enum State : char { absent, locked, kept, changing };
    // Each record starts as absent, and one with no row in the table stays so: it counts in the
    // total but neither as locked nor as changing.
    std::vector<State> states(n, absent);
    std::vector<std::string> olds(n);
    // A span of books is read down the listing index, which holds every detail a change can touch:
    // the table's rows are wide with their covers.
    const bool listed = asked.spanned && !students;
    // The NULLs keep the positions fixed: 0 is the id, 1 the detail, 2 the external id. In SQLite
    // a unary plus stops the condition on id from being used to pick an index, which leaves the
    // planner free to follow the listing order. That order doesn't affect the result, as each row
    // is filed under its place in wanted.
    const std::string read = "SELECT id, " + std::string(custom ? "NULL" : column) + ", " +
                             (syncLocks ? "external_id" : "NULL") + " FROM " + (students ? "students" : "books") +
                             " WHERE " + (listed ? "+" : "") + asked.condition("id") +
                             (listed ? " ORDER BY title COLLATE NOCASE, id" : "");
    db_.forEachRow(read, {}, [&](const SQLiteDatabase::RowView& row) {
        const size_t at = asked.placeOf(row.int_(0));
        if (at == AskedIds::none) return;
        // Tested before the values are compared, so a locked record counts as locked even when it
        // already holds the new value. bulkPlan keeps the same order.
        if (syncLocks && !row.textView(2).empty()) {
            states[at] = locked;
            return;
        }
        // Declared outside the expression below because old is only a view: for a numeric detail
        // it points into this string, which must live until the copy into olds.
        std::string number;
        if (numeric && !custom) number = numberText(row.int_(1));
        const std::string_view old = custom ? std::string_view(customValues[at]) : numeric ? number : row.textView(1);
        if (text::canonicallyEqual(old, newValue)) {
            states[at] = kept;
            return;
        }
        states[at] = changing;
        olds[at] = old;
    });

    BulkEditPreview preview;
    // Counts the ids as they were passed, repeats and unknown ones included: 5, 5, 9 gives a total
    // of 3 though two records are looked at.
    preview.total = int64_t(ids.size());
    std::vector<size_t> sampled;  // places in wanted
    // Goes by place rather than by row read, so the samples are the first changing records in the
    // order the caller gave. Changing records beyond the sample limit are still counted.
    for (size_t at = 0; at < n; ++at) {
        if (states[at] == locked) ++preview.locked;
        if (states[at] != changing) continue;
        if (sampled.size() < bulkSamples) sampled.push_back(at);
        ++preview.changing;
    }
    // Only the records shown are read whole, for their names.
    for (size_t at : sampled) {
        const int64_t id = asked.wanted[at];
        std::string name;
        if (students) {
            if (auto s = store.student(id)) name = s->fullName();
        } else {
            // The title alone: a whole book is read with its cover.
            db_.forEachRow("SELECT title FROM books WHERE id = ?", {id},
                           [&](const SQLiteDatabase::RowView& row) { name = row.text(0); });
        }
        // The old text can be moved out, since a place is sampled at most once and olds isn't read
        // again.
        preview.samples.push_back({std::move(name), std::move(olds[at]), newValue});
    }
    return preview;
}

LibraryStore::Internals::BulkPlan LibraryStore::Internals::bulkPlan(BulkTarget target, const BulkField& field,
                                                                    const std::string& value,
                                                                    const std::vector<int64_t>& ids) {
    bool students = target == BulkTarget::students;
    // Run again here, not taken over from an earlier preview, so a value that is no longer allowed
    // throws before a record is loaded.
    const std::string newValue = bulkValue(target, field, value);
    const std::vector<int64_t> wanted = onceEach(ids);
    std::string idList = UndoScope::idList(wanted);
    std::unordered_map<int64_t, std::string> customValues = bulkCustomValues(field, idList);

    BulkPlan plan;
    plan.preview.total = int64_t(ids.size());
    // Compares one record's value with the new one; true when it changes.
    auto judge = [&](const std::string& name, const std::string& old) {
        // Also adds to the count and the samples, so it must run once for each record, and after
        // the lock test, or locked records would be counted as changing.
        if (text::canonicallyEqual(old, newValue)) return false;
        if (plan.preview.samples.size() < bulkSamples) plan.preview.samples.push_back({name, old, newValue});
        ++plan.preview.changing;
        return true;
    };
    if (students) {
        bool syncLocks =
            store.settings().syncLocksFields && (field.kind == Kind::yearGroup || field.kind == Kind::form);
        // The query promises no order, so rows are gathered by id first and then taken in the
        // order of wanted. That gives the same samples as bulkPreview. An id without a row is
        // passed over.
        std::unordered_map<int64_t, Student> found;
        for (const auto& row :
             db_.query("SELECT " + studentColumns() + " FROM students WHERE id IN (" + idList + ")")) {
            Student s = studentFromRow(row);
            found.emplace(s.id, std::move(s));
        }
        for (int64_t id : wanted) {
            auto it = found.find(id);
            if (it == found.end()) continue;
            Student& s = it->second;
            if (syncLocks && !s.externalID.empty()) {
                ++plan.preview.locked;
                continue;
            }
            // The old value has to be read before setDetail overwrites it on the same record.
            if (!judge(s.fullName(), field.kind == Kind::custom ? customValues[id] : detailOf(s, field.kind))) continue;
            setDetail(s, field.kind, field.customFieldID, newValue);
            plan.students.push_back(std::move(s));
        }
    } else {
        std::unordered_map<int64_t, Book> found;
        for (const auto& row : db_.query("SELECT " + bookListColumns() + " FROM books WHERE id IN (" + idList + ")")) {
            // Built from the row and then moved into the map under its own id, to be moved on into
            // the plan if it changes.
            Book b = bookFromRow(row);
            found.emplace(b.id, std::move(b));
        }
        for (int64_t id : wanted) {
            auto it = found.find(id);
            if (it == found.end()) continue;
            Book& b = it->second;
            if (!judge(b.title, field.kind == Kind::custom ? customValues[id] : detailOf(b, field.kind))) continue;
            setDetail(b, field.kind, field.customFieldID, newValue);
            plan.books.push_back(std::move(b));
        }
    }
    return plan;
}

BulkEditPreview LibraryStore::bulkPreview(BulkTarget target, const BulkField& field, const std::string& value,
                                          const std::vector<int64_t>& ids) {
    if (remote_) return remoteCall(calls::bulkPreview, target, ids, field, value);
    return internals().bulkPreview(target, field, value, ids);
}

int64_t LibraryStore::bulkApply(BulkTarget target, const BulkField& field, const std::string& value,
                                const std::vector<int64_t>& ids, Date now) {
    // The call carries no time: now is used just when the change is made here.
    if (remote_) return remoteCall(calls::bulkApply, target, ids, field, value);
    bool students = target == BulkTarget::students;
    // This first plan fixes the undo title's count and the set of records the undo entry covers. A
    // refused value throws here, before the journal is involved.
    Internals::BulkPlan planned = internals().bulkPlan(target, field, value, ids);
    // The rows the change may touch, so one undo puts every record back.
    std::unordered_set<int64_t> changing;
    // One of the two lists is empty, depending on the target, so the set holds ids of a single
    // kind.
    for (const auto& b : planned.books) changing.insert(b.id);
    for (const auto& s : planned.students) changing.insert(s.id);
    std::string list = UndoScope::idList(std::vector<int64_t>(changing.begin(), changing.end()));
    std::string kind = students ? "student" : "book";
    // Three tables are covered: the records, their custom values and their history. A student and
    // a book may share an id, so custom values are narrowed by the field's entity and history by
    // kind; without that, undoing a change to student 7 would take in book 7's rows too.
    std::vector<UndoScope> scopes{
        {students ? "students" : "books", "id IN (" + list + ")", {}},
        {"custom_values",
         "record_id IN (" + list + ") AND field_id IN (SELECT id FROM custom_fields WHERE entity = '" + kind + "')",
         {}},
        {"record_history", "kind = '" + kind + "' AND record_id IN (" + list + ")", {}},
    };
    // A built-in field by its English name, so the title reads in the language of whoever looks.
    std::string fieldName = field.kind == Kind::custom ? field.title : englishTitle(field.kind);
    // The number shown is the first plan's count, taken before the transaction begins.
    auto title = [&] { return storedTexts::english("Change %@ for %@", {fieldName, planned.preview.changing}); };
    return internals().journaled(
        title, [&] { return scopes; },
        [&] {
            return transaction([&] {
                // Judged again inside the transaction; only records the entry's scopes hold are written.
                Internals::BulkPlan plan = internals().bulkPlan(target, field, value, ids);
                // Counts the records written, which can be fewer than planned. If the first plan
                // held 4 and 9 and this one holds 4 and 12, just 4 is written and the result is 1.
                int64_t written = 0;
                for (const auto& b : plan.books)
                    if (changing.contains(b.id)) internals().writeBook(b, now), ++written;
                for (const auto& s : plan.students)
                    if (changing.contains(s.id)) internals().writeStudent(s, now), ++written;
                return written;
            });
        });
}

}  // namespace vevuvez
