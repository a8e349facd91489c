#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

using Kind = BulkField::Kind;

// Every student column but the photo, which would only be read to be dropped.
constexpr std::string_view studentColumns =
    "id, admission_number, first_name, last_name, year_group, form, email, notes, added_at, left_at, "
    "external_source, external_id, parent_email, reading_level, reading_age";

bool offeredFor(BulkTarget target, Kind kind) {
    static const std::unordered_set<Kind> students{Kind::yearGroup,  Kind::form,        Kind::readingLevel,
                                                   Kind::readingAge, Kind::parentEmail, Kind::notes, Kind::custom};
    static const std::unordered_set<Kind> books{Kind::readingLevel, Kind::ageFrom,   Kind::ageTo, Kind::subjects,
                                                Kind::dewey,        Kind::publisher, Kind::notes, Kind::custom};
    return (target == BulkTarget::students ? students : books).contains(kind);
}

// A number as the details show it: 0 is no value.
std::string numberText(int64_t n) { return n == 0 ? "" : std::to_string(n); }

// A standard detail's value as text, and the record with a new one.
std::string detailOf(const Book& b, Kind kind) {
    switch (kind) {
        case Kind::readingLevel: return b.readingLevel;
        case Kind::ageFrom: return numberText(b.ageFrom);
        case Kind::ageTo: return numberText(b.ageTo);
        case Kind::subjects: return b.subjects;
        case Kind::dewey: return b.dewey;
        case Kind::publisher: return b.publisher;
        case Kind::notes: return b.notes;
        default: return "";
    }
}

std::string detailOf(const Student& s, Kind kind) {
    switch (kind) {
        case Kind::yearGroup: return s.yearGroup;
        case Kind::form: return s.form;
        case Kind::readingLevel: return s.readingLevel;
        case Kind::readingAge: return numberText(s.readingAge);
        case Kind::parentEmail: return s.parentEmail;
        case Kind::notes: return s.notes;
        default: return "";
    }
}

}  // namespace

std::vector<BulkField> LibraryStore::bulkFields(BulkTarget target) {
    if (remote_) return remoteCall<std::vector<BulkField>>("bulkFields", {{"target", target}});
    std::vector<BulkField> fields;
    auto add = [&](Kind kind, const char* title) { fields.push_back({.kind = kind, .title = tr(title)}); };
    if (target == BulkTarget::students) {
        add(Kind::yearGroup, "Year group");
        add(Kind::form, "Form / class");
        add(Kind::readingLevel, "Reading level");
        add(Kind::readingAge, "Reading age");
        add(Kind::parentEmail, "Parent or carer's email");
        add(Kind::notes, "Notes");
    } else {
        add(Kind::readingLevel, "Reading level");
        add(Kind::ageFrom, "Age from");
        add(Kind::ageTo, "Age to");
        add(Kind::subjects, "Subjects");
        add(Kind::dewey, "Dewey");
        add(Kind::publisher, "Publisher");
        add(Kind::notes, "Notes");
    }
    auto entity = target == BulkTarget::students ? CustomFieldEntity::student : CustomFieldEntity::book;
    for (const auto& custom : customFields(entity))
        fields.push_back({.kind = Kind::custom,
                          .customFieldID = custom.id,
                          .title = custom.name,
                          .choices = custom.kind == CustomFieldKind::choice ? custom.choices : std::vector<std::string>{}});
    return fields;
}

LibraryStore::BulkPlan LibraryStore::bulkPlan(BulkTarget target, const BulkField& field, const std::string& value,
                                              const std::vector<int64_t>& ids) {
    bool students = target == BulkTarget::students;
    auto entity = students ? CustomFieldEntity::student : CustomFieldEntity::book;
    std::string given = text::trimmed(value);
    auto refuse = [&] { return LibraryError::invalidCustomValue(field.title, given); };
    if (!offeredFor(target, field.kind)) throw refuse();

    BulkPlan plan;
    if (field.kind == Kind::custom) {
        auto fields = customFields(entity);
        auto custom = std::find_if(fields.begin(), fields.end(), [&](const CustomField& f) { return f.id == field.customFieldID; });
        if (custom == fields.end()) throw refuse();
        auto normalised = custom->normalisedValue(given);
        if (!normalised) throw refuse();
        plan.value = *normalised;
    } else if (field.isNumeric()) {
        auto number = given.empty() ? std::optional<int64_t>(0) : text::wholeNumber(given);
        if (!number || *number < 0 || *number > 19) throw refuse();
        plan.value = numberText(*number);
    } else {
        plan.value = given;
    }

    std::unordered_set<int64_t> unique;
    std::vector<int64_t> wanted;
    for (int64_t id : ids)
        if (unique.insert(id).second) wanted.push_back(id);
    std::string idList = UndoScope::idList(wanted);
    std::unordered_map<int64_t, std::string> customValues;
    if (field.kind == Kind::custom)
        for (const auto& row : db_.query("SELECT record_id, value FROM custom_values WHERE field_id = ? AND record_id IN (" +
                                             idList + ")",
                                         {field.customFieldID}))
            customValues[row.int_("record_id")] = row.string("value");

    // Each record's name, current value, and whether the school's system keeps this detail.
    struct Current {
        std::string name, value;
        bool locked = false;
    };
    std::unordered_map<int64_t, Current> current;
    if (students) {
        bool syncLocks = settings().syncLocksFields && (field.kind == Kind::yearGroup || field.kind == Kind::form);
        for (const auto& row : db_.query("SELECT " + std::string(studentColumns) + " FROM students WHERE id IN (" + idList + ")")) {
            Student s = studentFromRow(row);
            current[s.id] = {s.fullName(), field.kind == Kind::custom ? customValues[s.id] : detailOf(s, field.kind),
                             syncLocks && !s.externalID.empty()};
        }
    } else {
        for (const auto& row : db_.query("SELECT " + std::string(bookListColumns) + " FROM books WHERE id IN (" + idList + ")")) {
            Book b = bookFromRow(row);
            current[b.id] = {b.title, field.kind == Kind::custom ? customValues[b.id] : detailOf(b, field.kind)};
        }
    }

    plan.preview.total = int64_t(ids.size());
    for (int64_t id : wanted) {
        auto record = current.find(id);
        if (record == current.end()) continue;
        if (record->second.locked) {
            ++plan.preview.locked;
            continue;
        }
        if (text::canonicallyEqual(record->second.value, plan.value)) continue;
        plan.changing.push_back(id);
        if (plan.preview.samples.size() < bulkSamples)
            plan.preview.samples.push_back({record->second.name, record->second.value, plan.value});
    }
    plan.preview.changing = int64_t(plan.changing.size());
    return plan;
}

BulkEditPreview LibraryStore::bulkPreview(BulkTarget target, const BulkField& field, const std::string& value,
                                          const std::vector<int64_t>& ids) {
    if (remote_)
        return remoteCall<BulkEditPreview>("bulkPreview",
                                           {{"target", target}, {"ids", ids}, {"field", field}, {"value", value}});
    return bulkPlan(target, field, value, ids).preview;
}

}  // namespace vevuvez
