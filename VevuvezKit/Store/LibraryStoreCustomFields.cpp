/*
 * Manages the extra fields a library defines for books or students, and the values that records
 * hold for them. Definitions live in custom_fields, with the choices packed into one
 * newline-separated column; values live in custom_values, keyed by field and record.
 * checkedCustomValues validates input against the definitions, and saveCustomValues writes what it
 * is handed without checking, so values need to pass through the former first.
 */
#include <map>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

CustomField fieldFromRow(const SQLiteRow& row) {
    CustomField field;
    field.id = row.int_("id");
    // Unrecognised text doesn't fail the read: an entity other than "student" becomes book, and an
    // unknown kind becomes text.
    field.entity = row.string("entity") == "student" ? CustomFieldEntity::student : CustomFieldEntity::book;
    field.name = row.string("name");
    field.kind = fromRawValue<CustomFieldKind>(row.string("kind")).value_or(CustomFieldKind::text);
    std::string choices = row.string("choices");
    size_t start = 0;
    // Splits at newlines and skips empty pieces. For "red\nblue" the first pass takes 0 to 3 and
    // the second 4 to 8; start then becomes 9, past the size of 8, which ends the loop.
    while (start <= choices.size()) {
        size_t end = choices.find('\n', start);
        if (end == std::string::npos) end = choices.size();
        if (end > start) field.choices.push_back(choices.substr(start, end - start));
        start = end + 1;
    }
    field.position = row.int_("position");
    return field;
}

std::string entityText(CustomFieldEntity entity) { return std::string(rawValue(entity)); }

}  // namespace

std::vector<CustomField> LibraryStore::customFields(std::optional<CustomFieldEntity> entity) {
    if (remote_) return remoteCall(calls::customFields, entity);
    // Ordering by id after position keeps the sequence stable when two fields share a position.
    auto rows = db_.query("SELECT * FROM custom_fields WHERE (?1 = '' OR entity = ?1) ORDER BY position, id",
                          {SQLiteValue(entity ? entityText(*entity) : std::string())});
    std::vector<CustomField> fields;
    fields.reserve(rows.size());
    for (const auto& row : rows) fields.push_back(fieldFromRow(row));
    return fields;
}

CustomField LibraryStore::saveCustomField(const CustomField& field) {
    if (remote_) return remoteCall(calls::saveCustomField, field);
    CustomField saved = field;
    saved.name = text::trimmed(field.name);
    if (saved.name.empty()) throw LibraryError::missingField(tr("Field name"));
    textBounds::check(saved.name, textBounds::name, "Field name", "name");
    // The choices are rebuilt trimmed and without blanks, so a choice field given only spaces
    // fails the check for at least one choice below.
    saved.choices.clear();
    for (const auto& choice : field.choices) {
        std::string trimmed = text::trimmed(choice);
        // A choice is a value the field takes.
        textBounds::check(trimmed, textBounds::line, "Choices", "choices");
        if (!trimmed.empty()) saved.choices.push_back(std::move(trimmed));
    }
    if (saved.kind == CustomFieldKind::choice && saved.choices.empty())
        throw LibraryError::missingField(tr("At least one choice"));
    std::string entity = entityText(saved.entity);
    // Names are compared within one entity, so books and students may each have a field called
    // "Group". NOCASE treats "group" as the same name, and excluding the field's own id lets it be
    // saved again under its present name.
    if (!db_.query("SELECT 1 FROM custom_fields WHERE entity = ? AND name = ? COLLATE NOCASE AND id != ?",
                   {SQLiteValue(entity), SQLiteValue(saved.name), SQLiteValue(saved.id)})
             .empty())
        throw LibraryError::duplicateFieldName(saved.name);
    // Must use the separator that fieldFromRow splits on.
    std::string joined;
    for (size_t i = 0; i < saved.choices.size(); ++i) joined += (i ? "\n" : "") + saved.choices[i];
    std::string kind(rawValue(saved.kind));
    // An id of 0 means a new field. An update leaves the stored entity and position alone, and
    // fails if no row has the id.
    if (saved.id != 0) {
        db_.query("UPDATE custom_fields SET name = ?, kind = ?, choices = ? WHERE id = ?",
                  {SQLiteValue(saved.name), SQLiteValue(kind), SQLiteValue(joined), SQLiteValue(saved.id)});
        if (db_.changes() == 0) throw RowNotFound("id", tr("That custom field isn't in the library."));
        return saved;
    }
    // New fields go to the end of their entity's list: positions 1, 2 and 5 give 6, and an entity
    // without fields starts at 1.
    auto next = db_.query("SELECT COALESCE(MAX(position), 0) + 1 AS next FROM custom_fields WHERE entity = ?",
                          {SQLiteValue(entity)});
    saved.position = next.empty() ? 1 : next.front().int_("next");
    db_.query("INSERT INTO custom_fields(entity, name, kind, choices, position) VALUES(?,?,?,?,?)",
              {SQLiteValue(entity), SQLiteValue(saved.name), SQLiteValue(kind), SQLiteValue(joined),
               SQLiteValue(saved.position)});
    // Has to be read straight after the INSERT, before another insert on this connection changes
    // it.
    saved.id = db_.lastInsertRowID();
    return saved;
}

void LibraryStore::deleteCustomField(int64_t id) {
    if (remote_) return remoteCall(calls::deleteCustomField, id);
    // Values and definition go together, so a failure between the two statements doesn't leave a
    // field stripped of its values. An id that matches nothing is no error.
    transaction([&] {
        db_.query("DELETE FROM custom_values WHERE field_id = ?", {SQLiteValue(id)});
        db_.query("DELETE FROM custom_fields WHERE id = ?", {SQLiteValue(id)});
    });
}

CustomValues LibraryStore::Internals::customValues(CustomFieldEntity entity, int64_t recordID) {
    // custom_values stores only a record id, and a book and a student can have the same one. The
    // join to the field's entity keeps their values apart.
    auto rows = db_.query(
        "SELECT v.field_id, v.value FROM custom_values v JOIN custom_fields f ON f.id = v.field_id\n"
        "WHERE f.entity = ? AND v.record_id = ?",
        {SQLiteValue(entityText(entity)), SQLiteValue(recordID)});
    CustomValues values;
    for (const auto& row : rows) values[row.int_("field_id")] = row.string("value");
    return values;
}

CustomValues LibraryStore::Internals::checkedCustomValues(const CustomValues& values, CustomFieldEntity entity) {
    if (values.empty()) return {};
    std::map<int64_t, CustomField> fields;
    for (auto& field : store.customFields(entity)) fields.emplace(field.id, std::move(field));
    CustomValues checked;
    for (const auto& [id, value] : values) {
        auto field = fields.find(id);
        // Only this entity's fields were loaded, so an id that is unknown or belongs to the other
        // entity is dropped silently, while a value that its own field rejects throws.
        if (field == fields.end()) continue;
        textBounds::checkNamed(value, textBounds::line, field->second.name, "custom");
        auto normalised = field->second.normalisedValue(value);
        if (!normalised) throw LibraryError::invalidCustomValue(field->second.name, value);
        // The normalised form is kept, not the text as entered, so callers must save the returned
        // map.
        checked[id] = std::move(*normalised);
    }
    return checked;
}

// An empty value deletes the stored row, and other values are inserted or overwrite the old one.
// Fields absent from the map keep what they have, so clearing one takes an explicit empty entry.
void LibraryStore::Internals::saveCustomValues(const CustomValues& values, int64_t recordID) {
    for (const auto& [fieldID, value] : values) {
        if (value.empty()) {
            db_.query("DELETE FROM custom_values WHERE field_id = ? AND record_id = ?",
                      {SQLiteValue(fieldID), SQLiteValue(recordID)});
        } else {
            db_.query(
                "INSERT INTO custom_values(field_id, record_id, value) VALUES(?,?,?)\n"
                "ON CONFLICT(field_id, record_id) DO UPDATE SET value = excluded.value",
                {SQLiteValue(fieldID), SQLiteValue(recordID), SQLiteValue(value)});
        }
    }
}

}  // namespace vevuvez
